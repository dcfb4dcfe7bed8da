// Console programs started the way a person starts them: in a terminal window of their own.
// Which terminal is chosen and how it is asked to run the program is decided here; the start
// itself goes through platform::os().
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace clients::terminal_launch {

namespace fs = std::filesystem;

// The first file named `name` in a folder of PATH (on Windows also with the extensions of
// PATHEXT's usual programs: .exe, .cmd, .bat); executable files only on POSIX.
std::optional<fs::path> find_on_path(std::string_view name);

// One way of opening a terminal: the program and its arguments before the command to run.
struct TerminalCommand {
  std::string program;
  std::vector<std::string> args;
};

// How `terminal` (a file name such as "gnome-terminal") is asked to run `program` with the
// working folder `folder`; the program is always one argument of its own, never shell text.
TerminalCommand terminal_command(std::string_view terminal, const fs::path& terminal_path, const std::string& program,
                                 const std::string& folder);

// Linux: the desktop's default terminal (x-terminal-emulator), then common terminals, in this order.
inline constexpr const char* kLinuxTerminals[] = {"x-terminal-emulator", "gnome-terminal", "konsole",
                                                   "xfce4-terminal",      "mate-terminal",  "tilix",
                                                   "kitty",               "alacritty",      "xterm"};

// Opens `program` in a terminal window whose working folder is `folder`. Windows: Windows
// Terminal (wt.exe) when present, else a console window of its own (a .cmd/.bat program runs
// through cmd.exe; a path cmd.exe would read as commands is refused). Linux: the first terminal
// found, or a clear error when there is none. Answers which terminal was used.
vornic::Result<std::string> open_in_terminal(const fs::path& program, const fs::path& folder);

}  // namespace clients::terminal_launch
