// The operating-system layer: what the native operations need from the machine, not how.
//
// The decision logic (rule orders, messages, fallbacks) lives in src/clients and calls only
// this interface. platform/windows does what the product does on Windows (PowerShell,
// tasklist, taskkill, CreateProcessW, the shell's open operation); platform/posix is a real
// Linux implementation; platform/fake has a scriptable `FakeOs` for logic tests and a
// recording fake of the Windows system calls (see platform/fake/recording_system.h).
//
// Failure texts returned by this layer are the system's own error text only; the caller
// adds its fixed prefix ("无法打开浏览器: ", "启动客户端失败 (...): " ...).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace platform {

namespace fs = std::filesystem;

// One discovery pass: running client executables, shortcuts, Start-menu apps.
struct DiscoverySnapshot {
  std::vector<std::string> processes;                            // full executable paths
  std::vector<std::pair<std::string, std::string>> shortcuts;    // (lower-case file name, target)
  std::vector<std::pair<std::string, std::string>> start_apps;   // (lower-case name, app id)
};

// One running process, for stopping a program by where its executable lies.
struct RunningProcess {
  std::uint64_t pid = 0;
  std::string name;        // the process name (Linux: /proc/PID/comm; Windows: the image file name)
  std::string executable;  // full path of its executable as UTF-8; "" when it cannot be read
  // Its command line as UTF-8 (Linux: the arguments joined by spaces), read only when asked
  // for (see Os::running_processes); "" when not asked for or when it cannot be read.
  std::string command_line = "";
  bool operator==(const RunningProcess&) const = default;
};

// Whether a process answers to one of these image names (no ".exe", any case): its name or
// its executable's file name.
bool is_one_of_images(const std::vector<std::string>& images, const std::string& name, const std::string& executable);

// What a finished program left behind.
struct ProgramOutput {
  int exit_code = 0;
  std::string output;  // standard output, decoded as UTF-8 with invalid sequences replaced
};

class Os {
 public:
  virtual ~Os() = default;

  // --- environment and known folders -------------------------------------------------
  // A variable's value; nullopt when unset (an empty value is returned as "").
  // On Linux the Windows folder variables map to XDG folders unless set
  // (APPDATA -> config home, LOCALAPPDATA -> data home); ProgramFiles stays unset.
  virtual std::optional<std::string> env(const std::string& name) const = 0;
  // The user's profile folder; nullopt when the system reports none
  // (the caller then uses its own fallback, "C:\Users\Default").
  virtual std::optional<fs::path> profile_dir() const = 0;
  // The user's Downloads folder (never created). Windows: profile \ "Downloads";
  // Linux: XDG_DOWNLOAD_DIR from user-dirs.dirs, else ~/Downloads. nullopt without a profile.
  virtual std::optional<fs::path> downloads_dir() const = 0;
  // The user's temporary folder.
  virtual fs::path temp_dir() const = 0;

  // --- processes ---------------------------------------------------------------------
  // Whether a process with this image name runs ("codex.exe"; case-insensitive).
  // Windows: `tasklist /FI "IMAGENAME eq X" /NH`, false when tasklist cannot start.
  // Linux: ".exe" is optional; matched against the process name and executable file name.
  virtual bool is_process_running(const std::string& image_name) = 0;
  // A detection pass: between begin and end, every running check and the discovery snapshot
  // use one look at the process table, taken when the pass begins (Linux). Default: nothing.
  virtual void begin_detection_pass() {}
  virtual void end_detection_pass() {}
  // Takes the discovery snapshot; parts that cannot be had stay empty.
  virtual DiscoverySnapshot discovery_snapshot() = 0;
  // Forced stop of every process with this image name and its children; outcome ignored.
  // Windows: `taskkill /F /T /IM X`.
  virtual void kill_image(const std::string& image_name) = 0;
  // Stop every process whose name (no ".exe") matches the comma-separated wildcard pattern
  // list, e.g. "codex*,ChatGPT*". Only fixed patterns: a pattern with any character outside
  // letters, digits, '*', '?', ',', '.', '_', '-' and space is refused (nothing is stopped).
  virtual void stop_matching(const std::string& pattern) = 0;
  // The processes this user may stop (Linux: this user's from /proc; Windows: the toolhelp
  // snapshot, each executable read with QueryFullProcessImageNameW). Default: none.
  // Command lines cost a read per process, so they are read only for the processes that
  // answer to one of `command_lines_of` (image names as is_one_of_images takes them; Linux:
  // /proc/PID/cmdline; Windows: NtQueryInformationProcess, the process's own command line).
  virtual std::vector<RunningProcess> running_processes(const std::vector<std::string>& command_lines_of = {});
  // Forced stop of these processes and their children; outcome ignored (Linux: SIGTERM, then
  // SIGKILL after the grace period; Windows: `taskkill /F /T /PID ...`). Default: nothing.
  virtual void stop_processes(const std::vector<std::uint64_t>& pids);
  // Full path of the running executable of process name X (no ".exe", any case), when the
  // probe answers a path that names an existing file; nullopt otherwise.
  // Fails with the system's error text when the probe itself cannot run.
  virtual vornic::Result<std::optional<std::string>> running_executable(const std::string& process_name) = 0;
  // Runs a program by name with these arguments, no console window, waits and captures its
  // standard output. Fails with the system's error text when it cannot be started.
  // (Default for layers that wrap another: "not supported".)
  virtual vornic::Result<ProgramOutput> run_program(const std::string& program,
                                                     const std::vector<std::string>& args);

  // --- starting things ----------------------------------------------------------------
  // A Start-menu app ("shell:AppsFolder\..."); outcome ignored.
  virtual void start_app(const std::string& target) = 0;
  // A link such as "codex://"; outcome ignored.
  virtual void open_link(const std::string& target) = 0;
  // First way of starting a file: true when it was started (Windows: the PowerShell start
  // script ended with exit code 0). A ".lnk" target starts without a working folder.
  virtual bool start_file(const std::string& path, const std::string& working_dir) = 0;
  // Second way: the shell's open operation (never a command interpreter).
  virtual vornic::Result<void> shell_open(const std::string& path, const std::string& working_dir) = 0;
  // Third way: a detached new process with this working folder.
  virtual vornic::Result<void> spawn_detached(const std::string& path, const std::string& working_dir) = 0;
  // A program (full path) with these arguments, detached, in this working folder; a console
  // program gets a console window of its own on Windows. Fails with the system's error text.
  // (Default for layers that wrap another: "not supported".)
  virtual vornic::Result<void> start_program(const std::string& path, const std::vector<std::string>& args,
                                             const std::string& working_dir);
  // Open an address with its default handler (browser, mail program...). The address is
  // passed unchanged as one item; which schemes are allowed is the caller's decision.
  virtual vornic::Result<void> open_url(const std::string& url) = 0;
  // Show a folder in the file manager (Windows: `explorer <folder>`, not waited for).
  virtual vornic::Result<void> open_folder(const std::string& folder) = 0;

  // --- dialogs and installers -----------------------------------------------------------
  // The file-open dialog for a client's executable (title names `client_name`); the chosen
  // path when it names an existing file, nullopt when cancelled or not a file.
  virtual vornic::Result<std::optional<std::string>> pick_executable(const std::string& client_name) = 0;
  // Whether this system runs the program's installers at all; checked before an installer is
  // written or downloaded. Fails with a complete display text. Default: yes.
  virtual vornic::Result<void> installers_supported() const;
  // Whether an installer may be started (valid signature of the expected publisher,
  // vornic::build::kInstallerPublisher). Fails with a complete display text.
  virtual vornic::Result<void> verify_installer(const fs::path& file) = 0;
  // Start an installer file through the shell's open operation. Checks it first as
  // verify_installer does and starts nothing when the check fails.
  virtual vornic::Result<void> start_installer(const fs::path& file) = 0;
  // Let the system download `url` to `target`, check it and start it only when the check
  // passes; does not wait (success means the downloader was started).
  virtual vornic::Result<void> download_and_start_installer(const std::string& url, const fs::path& target) = 0;

  // --- time and process end (fakes make these instant / recorded) ------------------------
  // Default: a real sleep of the calling thread.
  virtual void pause(std::chrono::milliseconds duration);
  // Ends this process at once with `code` (no orderly shutdown). The real layers never
  // return; a fake records the call and returns. Default: std::_Exit.
  virtual void exit_process(int code);
};

// The layer in use: the real one for this OS unless a test installed another.
Os& os();

// One detection pass of the layer in use, for the lifetime of the object.
class DetectionPass {
 public:
  DetectionPass();
  ~DetectionPass();
  DetectionPass(const DetectionPass&) = delete;
  DetectionPass& operator=(const DetectionPass&) = delete;

 private:
  Os& os_;
};
// Installs `replacement` (nullptr restores the real layer). For tests.
void set_os(Os* replacement);

// The real layer of this build (posix or windows).
Os& native_os();

// Text helpers shared by every layer.
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(const std::string& bytes);
// Path as UTF-8 text, unrepresentable characters replaced.
std::string path_text(const fs::path& path);
// A path from UTF-8 text. Use this, not fs::path(std::string): on Windows the latter reads
// the text in the ANSI code page.
fs::path text_path(const std::string& utf8);
// Trims ASCII and Unicode white space at both ends.
std::string trim_text(const std::string& text);

}  // namespace platform
