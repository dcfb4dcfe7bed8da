// Claude Desktop, Anthropic's desktop app (client id "claude"): configured by
// claude_desktop_config.json in the roaming application data folder ("env"), skills under
// ~/.claude/skills (the folder Claude Code loads skills from as well), started like the other
// desktop clients.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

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

// The Windows installer's (Squirrel) programs under `install_root` (%LOCALAPPDATA%\AnthropicClaude),
// best first: claude.exe of the newest app-<version> folder that has one (versions compared
// part by part, numbers as numbers), then the top-level claude.exe. Whether they exist is the
// caller's question; nothing for a relative root.
std::vector<std::filesystem::path> squirrel_programs(const std::filesystem::path& install_root);

const rooms::ClientRoom& room();

}  // namespace clients::claude_desktop
