// Hermes Agent's desktop app: configured by ~/.hermes/config.yaml (and the JSON settings files
// of older versions where they exist), skills under ~/.hermes/skills, started like the other
// desktop clients.
#pragma once

#include "clients/client_room.h"

namespace clients::hermes {

inline constexpr const char* kId = "hermes";

const rooms::ClientRoom& room();

}  // namespace clients::hermes
