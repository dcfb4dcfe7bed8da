/*
 * Starts a console program in a terminal window and looks programs up in the folders of PATH. On
 * Windows the command line is built first, offered to Windows Terminal, and started as a console
 * of its own when that is absent or does not start. Elsewhere the names in kLinuxTerminals are
 * looked up in order, terminal_command shapes the arguments for the one found, and the first that
 * starts ends the search. Nothing is kept between calls.
 */
#include "clients/terminal_launch.h"

#include <system_error>

#include "clients/detector.h"
#include "platform/os.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace clients::terminal_launch {

namespace {

// On POSIX the file must also be executable for the calling user, so a plain data file that shares
// a terminal's name is passed over. A missing file or a file system error counts as not runnable
// instead of throwing.
bool is_runnable_file(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error) || error) return false;
#ifdef _WIN32
  return true;
#else
  return ::access(path.c_str(), X_OK) == 0;
#endif
}

// PATH split into its absolute folders, in their order; an unset PATH gives an empty list.
// Relative entries are dropped, since what they find would depend on the working folder.
std::vector<fs::path> path_folders() {
  std::vector<fs::path> folders;
  const auto value = platform::os().env("PATH");
  if (!value) return folders;
#ifdef _WIN32
  constexpr char kSeparator = ';';
#else
  constexpr char kSeparator = ':';
#endif
  std::size_t start = 0;
  // The bound is <= so that the text after the last separator is read and the loop still ends: for
  // "/usr/bin:/bin" (13 characters) start goes 0, 9, 14.
  while (start <= value->size()) {
    std::size_t end = value->find(kSeparator, start);
    if (end == std::string::npos) end = value->size();
    std::string part = value->substr(start, end - start);
    // Quotes around a Windows PATH entry are not part of the folder.
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = part.substr(1, part.size() - 2);
    // An empty entry would mean the working folder: never searched.
    if (!part.empty()) {
      fs::path folder = detector::path_from_text(part);
      if (folder.is_absolute()) folders.push_back(std::move(folder));
    }
    start = end + 1;
  }
  return folders;
}

#ifdef _WIN32
std::string lower(std::string_view text) { return detector::lower_ascii(text); }
#endif

}  // namespace

std::optional<fs::path> find_on_path(std::string_view name) {
  std::vector<std::string> names;
#ifdef _WIN32
  for (const char* extension : {".exe", ".cmd", ".bat"}) names.push_back(std::string(name) + extension);
#endif
  names.emplace_back(name);
  // Folders are the outer loop, so an earlier folder wins over a preferred extension in a later
  // one. Within one folder .exe is tried before .cmd, .bat and the bare name.
  for (const fs::path& folder : path_folders()) {
    for (const auto& candidate : names) {
      fs::path path = folder / detector::path_from_text(candidate);
      if (is_runnable_file(path)) return path;
    }
  }
  return std::nullopt;
}

TerminalCommand terminal_command(std::string_view terminal, const fs::path& terminal_path, const std::string& program,
                                 const std::string& folder) {
  TerminalCommand command{detector::path_to_text(terminal_path), {}};
  if (terminal == "gnome-terminal" || terminal == "mate-terminal") {
    command.args = {"--working-directory=" + folder, "--", program};
  } else if (terminal == "konsole") {
    command.args = {"--workdir", folder, "-e", program};
  } else if (terminal == "xfce4-terminal") {
    command.args = {"--working-directory=" + folder, "-x", program};
  } else if (terminal == "tilix") {
    command.args = {"--working-directory=" + folder, "-e", program};
  } else if (terminal == "kitty") {
    command.args = {"--directory", folder, program};
  } else if (terminal == "alacritty") {
    command.args = {"--working-directory", folder, "-e", program};
  } else {
    // x-terminal-emulator and xterm: "-e program" (the working folder is the started one's).
    command.args = {"-e", program};
  }
  return command;
}

vornic::Result<std::string> open_in_terminal(const fs::path& program, const fs::path& folder) {
  auto& os = platform::os();
  const std::string program_text = detector::path_to_text(program);
  const std::string folder_text = detector::path_to_text(folder);
#ifdef _WIN32
  const std::string extension = lower(detector::path_to_text(program.extension()));
  const bool script = extension == ".cmd" || extension == ".bat";
  // cmd.exe reads its arguments as shell text, so a script path with one of these characters is
  // refused before anything is started. Other programs are not run through cmd.exe and skip this
  // test.
  if (script && program_text.find_first_of("&|<>^%!\"()") != std::string::npos) {
    return vornic::fail("启动失败: 路径中含有命令解释器会当作命令的字符: " + program_text);
  }
  std::vector<std::string> command;
  if (script) command = {"cmd.exe", "/k", program_text};
  else command = {program_text};
  std::optional<fs::path> wt = find_on_path("wt");
  if (!wt) {
    if (auto local = os.env("LOCALAPPDATA"); local && !local->empty()) {
      fs::path apps = detector::path_from_text(*local) / "Microsoft" / "WindowsApps" / "wt.exe";
      std::error_code error;
      if (fs::exists(apps, error)) wt = apps;
    }
  }
  if (wt) {
    std::vector<std::string> args = {"-d", folder_text};
    args.insert(args.end(), command.begin(), command.end());
    auto started = os.start_program(detector::path_to_text(*wt), args, folder_text);
    // A failed start is not reported here; control falls through to the console window below.
    if (started) return std::string("Windows Terminal");
  }
  std::string console = command.front();
  std::vector<std::string> rest(command.begin() + 1, command.end());
  // For a script, command.front() is the bare "cmd.exe"; a non-empty ComSpec replaces it, while
  // rest keeps "/k" and the script's path.
  if (script) {
    auto comspec = os.env("ComSpec");
    console = comspec && !comspec->empty() ? *comspec : std::string("cmd.exe");
  }
  auto started = os.start_program(console, rest, folder_text);
  if (!started) return vornic::fail("启动失败 (" + program_text + "): " + started.error());
  return std::string("控制台窗口");
#else
  for (const char* terminal : kLinuxTerminals) {
    auto found = find_on_path(terminal);
    if (!found) continue;
    TerminalCommand command = terminal_command(terminal, *found, program_text, folder_text);
    auto started = os.start_program(command.program, command.args, folder_text);
    if (started) return std::string(terminal);
  }
  return vornic::fail("未找到可用的终端程序 (x-terminal-emulator、gnome-terminal、konsole、xterm 等)，请先安装一个终端");
#endif
}

}  // namespace clients::terminal_launch
