/*
 * Carries out the operations of the OS layer on Windows by turning each into calls on `system_`.
 * Queries run a program or script to its end through run_and_wait and read its output, while
 * launches use start or shell_open, which report only whether the launch worked. PowerShell work
 * that needs an answer goes through run_powershell with text from the script builders. Paths cross
 * into the system calls as UTF-8 strings through path_text and come back through text_path.
 */
#include "platform/windows/portable/windows_os.h"

#include <algorithm>
#include <cctype>

#include "build_settings.h"
#include "platform/windows/portable/scripts.h"

namespace platform::windows {
namespace {

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool names_existing_file(const std::string& text) {
  std::error_code error;
  // The error_code overload returns false for an unreadable or malformed path instead of throwing.
  return fs::is_regular_file(text_path(text), error);
}

// Trimmed output that names an existing file, else nullopt.
std::optional<std::string> existing_file_from_output(const std::string& output) {
  // PowerShell ends its output with a line break, which would otherwise become part of the file
  // name.
  std::string text = trim_text(lossy_utf8(output));
  if (text.empty() || !names_existing_file(text)) return std::nullopt;
  return text;
}

}  // namespace

// The script is appended last because PowerShell takes everything after -Command as the command,
// so `switches` has to end with "-Command".
RunResult WindowsOs::run_powershell(std::vector<std::string> switches, const std::string& script,
                                    std::uint32_t flags) {
  switches.push_back(script);
  return system_.run_and_wait(ProgramRun{"powershell", std::move(switches), flags, ""});
}

std::optional<std::string> WindowsOs::env(const std::string& name) const { return system_.env(name); }

std::optional<fs::path> WindowsOs::profile_dir() const {
  auto folder = system_.known_folder(KnownFolder::Profile);
  // An empty folder name is treated like a missing one, so callers never get an empty path.
  if (!folder || folder->empty()) return std::nullopt;
  return text_path(*folder);
}

std::optional<fs::path> WindowsOs::downloads_dir() const {
  auto folder = system_.known_folder(KnownFolder::Profile);
  if (!folder || folder->empty()) return std::nullopt;
  std::string text = *folder;
  // A separator is added only when missing: both `C:\Users\a` and `C:\Users\a\` give
  // `C:\Users\a\Downloads`.
  if (text.back() != '\\' && text.back() != '/') text += '\\';
  return text_path(text + "Downloads");
}

fs::path WindowsOs::temp_dir() const { return text_path(system_.temp_dir()); }

bool WindowsOs::is_process_running(const std::string& image_name) {
  RunResult result = system_.run_and_wait(
      ProgramRun{"tasklist", {"/FI", "IMAGENAME eq " + image_name, "/NH"}, kCreateNoWindow, ""});
  if (!result.started) return false;
  // When nothing matches, tasklist prints a notice instead of a table row, so the answer comes
  // from searching for the name. Both sides are lowered because Windows image names ignore case.
  return lower_ascii(lossy_utf8(result.output)).find(lower_ascii(image_name)) != std::string::npos;
}

DiscoverySnapshot WindowsOs::discovery_snapshot() {
  RunResult result = run_powershell({"-NoProfile", "-NonInteractive", "-Command"}, discovery_script());
  // A script that could not start gives an empty snapshot, which looks the same as finding
  // nothing. The exit code is not consulted, so output from a script that ended badly is still
  // parsed.
  if (!result.started) return {};
  return parse_discovery_output(result.output);
}

// /F ends the process by force and /T includes its child processes. The result is dropped, so
// callers cannot tell whether anything matched.
void WindowsOs::kill_image(const std::string& image_name) {
  (void)system_.run_and_wait(ProgramRun{"taskkill", {"/F", "/T", "/IM", image_name}, kCreateNoWindow, ""});
}

void WindowsOs::stop_matching(const std::string& pattern) {
  // The pattern enters the script unquoted, so one that fails the check is dropped silently and
  // nothing is stopped.
  if (!is_safe_stop_pattern(pattern)) return;
  (void)run_powershell({"-NoProfile", "-NonInteractive", "-Command"}, stop_matching_script(pattern));
}

std::vector<RunningProcess> WindowsOs::running_processes(const std::vector<std::string>& command_lines_of) {
  std::vector<RunningProcess> out;
  for (const auto& process : system_.list_processes()) {
    RunningProcess running{process.pid, process.image, process.path, ""};
    if (is_one_of_images(command_lines_of, process.image, process.path)) {
      // The command line is queried only for the images asked for, as each query is a separate
      // system call. One that cannot be read becomes "", the same value the other processes carry.
      running.command_line = system_.process_command_line(process.pid).value_or("");
    }
    out.push_back(std::move(running));
  }
  return out;
}

void WindowsOs::stop_processes(const std::vector<std::uint64_t>& pids) {
  // Without a /PID pair taskkill would have no target and only report an error.
  if (pids.empty()) return;
  std::vector<std::string> args = {"/F", "/T"};
  for (std::uint64_t pid : pids) {
    // One taskkill call takes all the ids: 12 and 34 become /F /T /PID 12 /PID 34.
    args.push_back("/PID");
    args.push_back(std::to_string(pid));
  }
  (void)system_.run_and_wait(ProgramRun{"taskkill", std::move(args), kCreateNoWindow, ""});
}

// There are three outcomes: a failure when PowerShell did not start, nullopt when its output names
// no existing file, and otherwise the path.
vornic::Result<std::optional<std::string>> WindowsOs::running_executable(const std::string& process_name) {
  RunResult result = run_powershell({"-NoProfile", "-Command"}, running_executable_script(process_name));
  if (!result.started) return vornic::fail(result.error);
  return existing_file_from_output(result.output);
}

vornic::Result<ProgramOutput> WindowsOs::run_program(const std::string& program,
                                                      const std::vector<std::string>& args) {
  RunResult result = system_.run_and_wait(ProgramRun{program, args, kCreateNoWindow, ""});
  if (!result.started) return vornic::fail(result.error);
  // A non-zero exit code still counts as success here; callers have to look at it themselves.
  return ProgramOutput{result.exit_code, lossy_utf8(result.output)};
}

void WindowsOs::start_app(const std::string& target) {
  (void)run_powershell({"-NoProfile", "-NonInteractive", "-Command"}, start_app_script(target));
}

void WindowsOs::open_link(const std::string& target) {
  (void)run_powershell({"-NoProfile", "-NonInteractive", "-Command"}, open_link_script(target));
}

bool WindowsOs::start_file(const std::string& path, const std::string& working_dir) {
  RunResult result =
      run_powershell({"-NoProfile", "-NonInteractive", "-Command"}, start_file_script(path, working_dir));
  // This reflects PowerShell's own exit code. Start-Process runs without -Wait, so the started
  // program's later exit code is not seen.
  return result.started && result.exit_code == 0;
}

vornic::Result<void> WindowsOs::shell_open(const std::string& path, const std::string& working_dir) {
  return system_.shell_open(path, working_dir);
}

vornic::Result<void> WindowsOs::spawn_detached(const std::string& path, const std::string& working_dir) {
  // The child gets no console, and its own process group keeps a Ctrl+C in our console from
  // reaching it.
  return system_.start(ProgramRun{path, {}, kDetachedProcess | kCreateNewProcessGroup, working_dir});
}

vornic::Result<void> WindowsOs::start_program(const std::string& path, const std::vector<std::string>& args,
                                              const std::string& working_dir) {
  // A console program gets a window of its own here, unlike in spawn_detached.
  return system_.start(ProgramRun{path, args, kCreateNewConsole, working_dir});
}

vornic::Result<void> WindowsOs::open_url(const std::string& url) { return system_.shell_open(url, ""); }

vornic::Result<void> WindowsOs::open_folder(const std::string& folder) {
  return system_.start(ProgramRun{"explorer", {folder}, kCreateNoWindow, ""});
}

vornic::Result<std::optional<std::string>> WindowsOs::pick_executable(const std::string& client_name) {
  // No CREATE_NO_WINDOW: PowerShell gets its own console while the dialog is open.
  RunResult result = run_powershell({"-NoProfile", "-Sta", "-Command"}, pick_executable_script(client_name), 0);
  if (!result.started) return vornic::fail(result.error);
  return existing_file_from_output(result.output);
}

vornic::Result<void> WindowsOs::verify_installer(const fs::path& file) {
  // The check receives the path as UTF-8 text, the same conversion start_installer uses for the
  // launch.
  auto checked = system_.verify_signature(path_text(file), vornic::build::kInstallerPublisher);
  if (!checked) return vornic::fail("安装包未通过签名校验，已阻止启动: " + checked.error());
  return {};
}

vornic::Result<void> WindowsOs::start_installer(const fs::path& file) {
  // The check runs on every start, and a failure returns before shell_open is reached.
  if (auto checked = verify_installer(file); !checked) return checked;
  return system_.shell_open(path_text(file), "");
}

vornic::Result<void> WindowsOs::download_and_start_installer(const std::string& url, const fs::path& target) {
  // No creation flag: the console shows the download's progress.
  std::string script = download_installer_script(url, path_text(target), vornic::build::kInstallerPublisher);
  // start does not wait, so success means only that PowerShell was launched. A failed download or
  // signature check shows up in its console, not in this result.
  return system_.start(ProgramRun{"powershell", {"-NoProfile", "-Command", script}, 0, ""});
}

void WindowsOs::pause(std::chrono::milliseconds duration) { system_.sleep(duration); }

void WindowsOs::exit_process(int code) { system_.exit_process(code); }

}  // namespace platform::windows
