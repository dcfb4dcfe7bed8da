// OpenClaw ("clawbot", also answering to "openclaw"): a desktop agent configured by
// ~/.openclaw/openclaw.json (a provider under "models.providers" and the agents' default
// model), skills under ~/.openclaw/skills, started like the other desktop clients.
#pragma once

#include "clients/client_room.h"

namespace clients::clawbot {

inline constexpr const char* kId = "clawbot";

const rooms::ClientRoom& room();

}  // namespace clients::clawbot
