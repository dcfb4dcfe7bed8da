// Claude Desktop, Anthropic's desktop app (client id "claude"): configured by
// claude_desktop_config.json in the roaming application data folder ("env"), skills under
// ~/.claude/skills (the folder Claude Code loads skills from as well), started like the other
// desktop clients.
#pragma once

#include <filesystem>

#include "clients/client_room.h"

namespace clients::claude_desktop {

inline constexpr const char* kId = "claude";

// claude_desktop_config.json under APPDATA (relative when APPDATA is unset).
std::filesystem::path config_path();

const rooms::ClientRoom& room();

}  // namespace clients::claude_desktop
