// The Linux layer: the process table from /proc, desktop entries as shortcuts, the desktop's
// default handler for links and folders, XDG folders for the Windows folder variables.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/os.h"
#include "platform/posix/desktop_entries.h"
#include "platform/posix/file_picker.h"
#include "platform/posix/proc_table.h"
#include "platform/posix/spawn.h"
#include "platform/windows/portable/scripts.h"

namespace platform {
namespace {

using namespace platform::posix;

// How long terminate_processes is given as its grace period by each of the three stopping methods.
constexpr auto kStopGrace = std::chrono::milliseconds(1500);
// How long running checks and discovery share one look at the process table (see
// RecentProcessTable for what a kept table can miss). Stopping and the running executable
// always read the live table.
constexpr auto kTableLifetime = std::chrono::milliseconds(250);
// A complete display text, since callers of the installer methods may show it as it stands.
constexpr const char* kNoInstallers = "Linux 版本不运行 Windows 安装程序，请通过系统的软件包管理器更新";

// Keeps unset (nullopt) apart from set but empty (""). The value is copied because a later change
// of the environment may invalidate the pointer from getenv.
std::optional<std::string> raw_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// An XDG base folder variable: used when set to an absolute path, else HOME + fallback.
std::optional<fs::path> xdg_folder(const char* variable, const char* fallback, const std::optional<fs::path>& home) {
  auto value = raw_env(variable);
  // A relative or empty value is ignored as if unset. An absolute one works even when no home
  // folder is known.
  if (value && !value->empty() && value->front() == '/') return fs::path(*value);
  if (!home) return std::nullopt;
  return *home / fallback;
}

// XDG_DOWNLOAD_DIR from user-dirs.dirs: "$HOME/..." or an absolute path, quoted.
std::optional<fs::path> user_dirs_download(const fs::path& config_home, const fs::path& home) {
  // A missing file needs no check of its own: the first getline fails and the result is nullopt.
  std::ifstream in(config_home / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    // 17 is the length of "XDG_DOWNLOAD_DIR=". A commented-out line starts with '#' and so does
    // not match.
    if (start == std::string::npos || line.compare(start, 17, "XDG_DOWNLOAD_DIR=") != 0) continue;
    std::string value = line.substr(start + 17);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    // The size check comes first because a single quote character would pass as both the opening
    // and the closing one. The first matching line decides: a malformed value ends the search.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped += value[i];
    }
    if (unescaped.starts_with("$HOME")) {
      std::string rest = unescaped.substr(5);
      if (rest.empty() || rest == "/") return std::nullopt;  // "$HOME" alone: the folder is turned off
      if (rest.front() != '/') return std::nullopt;
      // The leading slash must go, since joining an absolute path would replace home altogether.
      // With home /home/u, "$HOME/Files" leaves rest "/Files" and gives /home/u/Files.
      return home / rest.substr(1);
    }
    if (!unescaped.empty() && unescaped.front() == '/') return fs::path(unescaped);
    return std::nullopt;
  }
  return std::nullopt;
}

// Implements Os on the /proc process table and the desktop's own tools. Running checks and
// discovery read through recent_, which may answer from a table up to kTableLifetime old or from
// the one of the current detection pass. Methods that stop processes, list them or look up an
// executable call list_processes for a fresh table. Those that stop something then invalidate
// recent_, so the next check does not report processes that are already gone.
class PosixOs final : public Os {
 public:
  std::optional<std::string> env(const std::string& name) const override {
    auto value = raw_env(name);
    // A variable that is really set wins over the folder mapping below, even when it is empty.
    if (value) return value;
    if (name == "APPDATA") {
      auto folder = xdg_folder("XDG_CONFIG_HOME", ".config", profile_dir());
      if (folder) return folder->string();
    } else if (name == "LOCALAPPDATA") {
      auto folder = xdg_folder("XDG_DATA_HOME", ".local/share", profile_dir());
      if (folder) return folder->string();
    }
    return std::nullopt;
  }

  std::optional<fs::path> profile_dir() const override {
    auto home = raw_env("HOME");
    if (home && !home->empty()) return fs::path(*home);
    struct passwd entry;
    struct passwd* found = nullptr;
    // getpwuid_r stores the strings of the entry in this buffer, so the folder is copied into a
    // path before the buffer goes. A return of 0 with found still null means that the user has no
    // entry.
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
      return fs::path(found->pw_dir);
    }
    return std::nullopt;
  }

  std::optional<fs::path> downloads_dir() const override {
    auto home = profile_dir();
    if (!home) return std::nullopt;
    auto config_home = xdg_folder("XDG_CONFIG_HOME", ".config", home);
    if (config_home) {
      // Any nullopt from user_dirs_download, whether from a missing file, a malformed value or a
      // folder turned off, ends in the default below.
      if (auto configured = user_dirs_download(*config_home, *home)) return configured;
    }
    return *home / "Downloads";
  }

  fs::path temp_dir() const override {
    std::error_code error;
    // The error_code form reports an unusable folder, such as a TMPDIR that is not a directory,
    // instead of throwing.
    fs::path folder = fs::temp_directory_path(error);
    return error ? fs::path("/tmp") : folder;
  }

  void begin_detection_pass() override { recent_.begin_pass(); }
  void end_detection_pass() override { recent_.end_pass(); }

  bool is_process_running(const std::string& image_name) override {
    const auto table = recent_.get();
    // Built once before the scan, so the image name is not prepared again for each process.
    const ImageMatcher matches(image_name);
    return std::any_of(table->begin(), table->end(), [&](const ProcessEntry& process) { return matches(process); });
  }

  DiscoverySnapshot discovery_snapshot() override {
    DiscoverySnapshot snapshot;
    // Several processes often run the same executable; each path is reported once, at its first
    // place in the table.
    std::set<std::string> seen;
    const auto table = recent_.get();  // held: the range must outlive the loop
    // Built on the first call and kept, since the names are fixed.
    static const std::vector<ImageMatcher> clients = [] {
      std::vector<ImageMatcher> out;
      for (const char* name : {"codex", "hermes", "claude", "opencode", "openclaw", "clawbot", "chatgpt"}) {
        out.emplace_back(name);
      }
      return out;
    }();
    for (const auto& process : *table) {
      // The path could not be read, and the snapshot promises full paths.
      if (process.executable.empty()) continue;
      for (const auto& client : clients) {
        if (client.executable(process)) {
          if (seen.insert(process.executable).second) snapshot.processes.push_back(process.executable);
          // One matching client is enough; the snapshot does not say which one it was.
          break;
        }
      }
    }
    auto home = profile_dir();
    // list_desktop_shortcuts keeps this order, so the user's own entries come before the system's
    // and the desktop folder comes last. The same file name in two folders appears twice.
    std::vector<fs::path> folders;
    if (auto data_home = xdg_folder("XDG_DATA_HOME", ".local/share", home)) folders.push_back(*data_home / "applications");
    folders.push_back("/usr/share/applications");
    if (home) folders.push_back(*home / "Desktop");
    // The default list applies only when PATH is unset. An empty PATH stays empty, and then only
    // Exec lines with a slash in the program can resolve.
    snapshot.shortcuts = list_desktop_shortcuts(folders, raw_env("PATH").value_or("/usr/local/bin:/usr/bin:/bin"));
    return snapshot;  // no Start-menu apps on Linux
  }

  void kill_image(const std::string& image_name) override {
    auto table = list_processes();
    std::vector<pid_t> roots;
    for (const auto& process : table) {
      if (owned_by_us(process) && matches_image(process, image_name)) roots.push_back(process.pid);
    }
    // Descendants are worked out from the table read before any signal is sent. Once a parent dies
    // its children get a new parent, and the link to them would be lost. The final true is passed
    // by this method and stop_processes, the two forced stops; stop_matching passes false.
    terminate_processes(with_descendants(table, roots), kStopGrace, true);
    recent_.invalidate();
  }

  void stop_matching(const std::string& pattern) override {
    // A refused pattern stops nothing at all, not even through its acceptable parts.
    if (!windows::is_safe_stop_pattern(pattern)) return;
    std::vector<pid_t> pids;
    for (const auto& process : list_processes()) {
      if (owned_by_us(process) && matches_pattern_list(process, pattern)) pids.push_back(process.pid);
    }
    // Only processes that match themselves are stopped; unlike kill_image, this does not add their
    // children.
    terminate_processes(pids, kStopGrace, false);
    recent_.invalidate();
  }

  std::vector<RunningProcess> running_processes(const std::vector<std::string>& command_lines_of = {}) override {
    // With the default empty list no matcher exists, so no command line is read and each one stays
    // "".
    std::vector<ImageMatcher> wanted;
    for (const auto& image : command_lines_of) wanted.emplace_back(image);
    std::vector<RunningProcess> out;
    for (const auto& process : list_processes()) {
      if (!owned_by_us(process)) continue;
      RunningProcess running{static_cast<std::uint64_t>(process.pid), process.comm, process.executable, ""};
      if (std::any_of(wanted.begin(), wanted.end(), [&](const ImageMatcher& matches) { return matches(process); })) {
        running.command_line = lossy_utf8(read_command_line(process.pid));
      }
      out.push_back(std::move(running));
    }
    return out;
  }

  void stop_processes(const std::vector<std::uint64_t>& pids) override {
    if (pids.empty()) return;
    std::vector<pid_t> roots;
    for (std::uint64_t pid : pids) roots.push_back(static_cast<pid_t>(pid));
    // The table is read now, so children started after the caller listed its processes are found
    // too.
    terminate_processes(with_descendants(list_processes(), roots), kStopGrace, true);
    recent_.invalidate();
  }

  vornic::Result<std::optional<std::string>> running_executable(const std::string& process_name) override {
    for (const auto& process : list_processes()) {
      if (!executable_matches(process, process_name)) continue;
      std::error_code error;
      // A match whose file no longer exists does not end the search, because another process of
      // the same name may still have a valid path. Finding none is a success holding nullopt, not
      // a failure.
      if (fs::is_regular_file(process.executable, error)) return std::optional<std::string>(lossy_utf8(process.executable));
    }
    return std::optional<std::string>{};
  }

  vornic::Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args) override {
    CapturedRun run = run_and_capture(program, args);
    // Only a program that could not be started is a failure. One that ran and ended with a
    // non-zero code is a success, and the caller must look at exit_code.
    if (!run.started) return vornic::fail(run.error);
    return ProgramOutput{run.exit_code, lossy_utf8(run.output)};
  }

  void start_app(const std::string&) override {}  // Linux has no Start-menu apps

  void open_link(const std::string& target) override { (void)open_with_default_handler(target); }

  bool start_file(const std::string& path, const std::string& working_dir) override {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    // An entry file is a description rather than a program, so gio launches it and it needs no
    // execute bit. This branch waits for gio and does not use working_dir.
    if (fs::path(path).extension() == ".desktop") {
      CapturedRun run = run_and_capture("gio", {"launch", path});
      return run.started && run.exit_code == 0;
    }
    if (::access(path.c_str(), X_OK) != 0) return false;
    // True means the program was started; how it ends later is not known here.
    return start_detached(path, {}, working_dir).ok();
  }

  // The working folder is not passed on, because the default handler is given the path alone.
  vornic::Result<void> shell_open(const std::string& path, const std::string&) override {
    return open_with_default_handler(path);
  }

  vornic::Result<void> spawn_detached(const std::string& path, const std::string& working_dir) override {
    return start_detached(path, {}, working_dir);
  }

  vornic::Result<void> start_program(const std::string& path, const std::vector<std::string>& args,
                                     const std::string& working_dir) override {
    return start_detached(path, args, working_dir);
  }

  vornic::Result<void> open_url(const std::string& url) override { return open_with_default_handler(url); }

  vornic::Result<void> open_folder(const std::string& folder) override { return open_with_default_handler(folder); }

  vornic::Result<std::optional<std::string>> pick_executable(const std::string& client_name) override {
    auto picked = pick_file_with_gtk("请选择 " + client_name + " 的可执行文件");
    // A failure and a cancelled dialog are both handed on as they are. Past this line a path is
    // present.
    if (!picked || !picked.value()) return picked;
    std::error_code error;
    if (!fs::is_regular_file(*picked.value(), error)) return std::optional<std::string>{};
    // Converted only after the file check. A name with invalid UTF-8 would change in the
    // conversion, and the check would then look for a different file.
    return std::optional<std::string>(lossy_utf8(*picked.value()));
  }

  // Fails before the caller writes or downloads anything; the three methods below give the same
  // answer if called anyway.
  vornic::Result<void> installers_supported() const override { return vornic::fail(kNoInstallers); }
  vornic::Result<void> verify_installer(const fs::path&) override { return vornic::fail(kNoInstallers); }
  vornic::Result<void> start_installer(const fs::path&) override { return vornic::fail(kNoInstallers); }
  vornic::Result<void> download_and_start_installer(const std::string&, const fs::path&) override {
    return vornic::fail(kNoInstallers);
  }

  void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  // Skips destructors and atexit handlers, so anything that must be saved has to be written before
  // this call.
  void exit_process(int code) override { std::_Exit(code); }

 private:
  // Shared by is_process_running and discovery_snapshot. Any new method that stops processes must
  // invalidate it as well.
  RecentProcessTable recent_{kTableLifetime};
};

}  // namespace

// Created on the first call and kept until the program ends; callers get a reference and must not
// delete it.
Os& native_os() {
  static PosixOs instance;
  return instance;
}

}  // namespace platform
