// Desktop entries (*.desktop) as the Linux form of shortcuts: file name and the executable
// their Exec= line starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::posix {

// Splits an Exec= value into arguments by the desktop-entry rules (string escapes, then
// double-quoted arguments with \" \` \$ \\ escapes). Field codes stay as they are.
std::vector<std::string> split_exec(const std::string& exec);

// The program an Exec= value starts: the first argument after "env" and its assignments,
// resolved on `search_path` (colon-separated) when it has no slash. nullopt when it names no
// existing executable file.
std::optional<std::string> resolve_exec_program(const std::string& exec, const std::string& search_path);

// The value of `key` in the [Desktop Entry] group of a desktop file's text, or nullopt.
std::optional<std::string> desktop_entry_value(const std::string& text, const std::string& key);

// (lower-case file name, executable) for every application entry in these folders (up to two
// folder levels below each) whose program exists, in folder order.
std::vector<std::pair<std::string, std::string>> list_desktop_shortcuts(
    const std::vector<std::filesystem::path>& folders, const std::string& search_path);

}  // namespace platform::posix
