// The operating-system layer: what the native operations need from the machine, not how.
//
// The decision logic (rule orders, messages, fallbacks) lives in src/clients and calls only
// this interface. platform/windows does what the product does on Windows (PowerShell,
// tasklist, taskkill, CreateProcessW, the shell's open operation); platform/posix is a real
// Linux implementation; platform/fake records every call for tests.
#pragma once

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

class Os {
 public:
  virtual ~Os() = default;

  // --- environment and known folders -------------------------------------------------
  // A variable's value; nullopt when unset (an empty value is returned as "").
  // On Linux the Windows folder variables map to XDG folders unless set
  // (APPDATA -> config home, LOCALAPPDATA -> data home).
  virtual std::optional<std::string> env(const std::string& name) const = 0;
  // The user's profile folder; nullopt when the system reports none.
  virtual std::optional<fs::path> profile_dir() const = 0;
  // The user's Downloads folder (not created).
  virtual std::optional<fs::path> downloads_dir() const = 0;
  virtual fs::path temp_dir() const = 0;

  // --- processes ---------------------------------------------------------------------
  // Whether a process with this image name runs (case-insensitive; ".exe" optional on Linux).
  virtual bool is_process_running(const std::string& image_name) = 0;
  // Takes the discovery snapshot; parts that cannot be had stay empty.
  virtual DiscoverySnapshot discovery_snapshot() = 0;
  // Forced stop of every process with this image name and its children; outcome ignored.
  virtual void kill_image(const std::string& image_name) = 0;
  // Stop every process whose name matches the comma-separated wildcard pattern list.
  virtual void stop_matching(const std::string& pattern) = 0;
  // Full path of the running executable of process name X (no ".exe"), or nullopt.
  // Fails with the system's error text when the probe itself cannot run.
  virtual vornic::Result<std::optional<std::string>> running_executable(const std::string& process_name) = 0;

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
  // Open an address with its default handler (browser, mail program...).
  virtual vornic::Result<void> open_url(const std::string& url) = 0;
  // Show a folder in the file manager.
  virtual vornic::Result<void> open_folder(const std::string& folder) = 0;

  // --- dialogs and installers -----------------------------------------------------------
  // The file-open dialog for a client's executable; nullopt when cancelled.
  virtual vornic::Result<std::optional<std::string>> pick_executable(const std::string& client_name) = 0;
  // Whether an installer may be started (signature of the expected publisher).
  virtual vornic::Result<void> verify_installer(const fs::path& file) = 0;
  // Start an installer file through the shell's open operation.
  virtual vornic::Result<void> start_installer(const fs::path& file) = 0;
  // Let the system download `url` to `target` and start it after checking it; does not wait.
  virtual vornic::Result<void> download_and_start_installer(const std::string& url, const fs::path& target) = 0;
};

// The layer in use: the real one for this OS unless a test installed another.
Os& os();
// Installs `replacement` (nullptr restores the real layer). For tests.
void set_os(Os* replacement);

// The real layer of this build (posix or windows).
Os& native_os();

}  // namespace platform
