// OpenCode, the open-source coding agent: configured by ~/.config/opencode/opencode.jsonc (or
// opencode.json), its credential files and the older-layout ~/.opencode/config.json; skills under
// ~/.opencode/skills and ~/.config/opencode/skills; started like the other desktop clients.
#pragma once

#include "clients/client_room.h"

namespace clients::opencode {

inline constexpr const char* kId = "opencode";

const rooms::ClientRoom& room();

}  // namespace clients::opencode
