// Claude Desktop, Anthropic's desktop app (client id "claude"): configured by
// claude_desktop_config.json in the roaming application data folder ("env"), skills under
// ~/.claude/skills (the folder Claude Code loads skills from as well), started like the other
// desktop clients.
#pragma once

#include <filesystem>
#include <optional>

#include "clients/client_room.h"

namespace clients::claude_desktop {

inline constexpr const char* kId = "claude";

// claude_desktop_config.json under APPDATA (relative when APPDATA is unset).
std::filesystem::path config_path();

// What the app's stop ends: every process whose executable lies under this folder or is this
// file. From the detected install path: the folder the app was installed into, the program's
// folder or the one above it whose name says "claude" (AnthropicClaude, Programs\Claude,
// /opt/Claude...), else the file alone (an AppImage, a program in a shared folder).
// None when the app is not detected.
std::optional<std::filesystem::path> process_scope();
std::optional<std::filesystem::path> process_scope_of(const std::filesystem::path& install_path);

const rooms::ClientRoom& room();

}  // namespace clients::claude_desktop
