// The file picker for a client's executable, the Downloads folder, and starting the program's
// own self-update installer. The decisions live here; the machine is reached through platform::os().
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace clients::installers {

namespace fs = std::filesystem;

// An installer counts as complete only when it is larger than this (2 MiB).
inline constexpr std::uintmax_t kCompleteInstallerMinBytes = 2 * 1024 * 1024;
// Time between a successful installer start and the end of this process.
inline constexpr std::chrono::milliseconds kExitDelay{400};

// The file-open dialog; nullopt when cancelled or when the answer is not an existing file.
vornic::Result<std::optional<std::string>> pick_client_executable(const std::string& client_name);

vornic::Result<std::string> open_downloads_folder();

// Starts the first complete installer of this name found in Downloads (or the temporary
// folder, or a browser's numbered copy), then ends the process 400 ms later.
vornic::Result<std::string> run_installer_file(const std::string& file_name);

// Writes the decoded bytes to Downloads and starts them, then ends the process 400 ms later.
vornic::Result<std::string> save_and_run_installer(const std::string& file_name, std::string_view base64);

// Saves the decoded bytes of an update package in Downloads without replacing anything there: the
// name itself when free, else "stem (2).ext", "stem (3).ext"... Gives the path really written.
vornic::Result<std::string> save_update_package(const std::string& file_name, std::string_view base64);

// Lets the system download the installer to Downloads and start it after checking it.
vornic::Result<std::string> download_and_run_installer(const std::string& download_url, const std::string& file_name);

// --- the rules, for tests ------------------------------------------------------------------

// The final component of an installer name (after its last '\' or '/'), or nullopt when it
// does not name a plain file: empty, ".", "..", or holding a drive or stream separator ':'.
std::optional<std::string> installer_file_name(std::string_view name);

// Standard-alphabet Base64; TAB, LF, FF, CR, space and '=' are skipped anywhere; any other
// character is an error; left-over bits at the end are dropped.
std::optional<std::string> decode_base64(std::string_view text);

// The Downloads folder: the system's, or the profile's "Downloads" ("C:\Users\Default" when
// the system reports no profile).
fs::path downloads_folder();

// Where run_installer_file looks, in order.
std::vector<fs::path> installer_candidates(const fs::path& downloads, const fs::path& temp,
                                           const std::string& name);

// Exit timers armed and not yet fired. A timer uses the OS layer that was in place when it
// was armed, so a test must keep its fake alive until this is 0 again.
int pending_exit_timers();

}  // namespace clients::installers
