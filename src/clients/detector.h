// Client detection: one pass finds, for each supported client (one per client room, see
// client_room.h), whether and where it is installed, how it was found, its version label, its
// configuration file and whether it runs. Each client's rules live in its room, the rules the
// desktop clients share live here; every machine question goes through platform::os().
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/os.h"

namespace clients::detector {

namespace fs = std::filesystem;

// What detection reports for one client.
struct DetectedClientInfo {
  std::string id;
  std::string name;
  bool installed = false;
  std::optional<std::string> install_path;
  std::optional<std::string> version;
  bool is_running = false;
  std::optional<std::string> config_path;
  std::string download_url;
  std::optional<std::string> source;

  bool operator==(const DetectedClientInfo&) const = default;
};

// The record as the page sees it: nine keys in a fixed order, absent values as null.
nlohmann::ordered_json to_json(const DetectedClientInfo& info);

// Client id -> path text chosen by the user.
using CustomPaths = std::map<std::string, std::string>;

using ProcessList = std::vector<std::string>;
using ShortcutList = std::vector<std::pair<std::string, std::string>>;  // (lower-case name, target)
using StartAppList = std::vector<std::pair<std::string, std::string>>;  // (lower-case name, app id)

// --- the pass -----------------------------------------------------------------------------

// One record per client room, in the registry's order (codex, claude, opencode, hermes, clawbot,
// claude-code), always.
std::vector<DetectedClientInfo> detect_all_clients(const CustomPaths* custom_paths = nullptr);

// Each client's detection, defined in its room (src/clients/<id>/).
DetectedClientInfo detect_codex(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                const ShortcutList& shortcuts, const StartAppList& start_apps);
DetectedClientInfo detect_claude(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                 const ShortcutList& shortcuts);
DetectedClientInfo detect_opencode(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                   const ShortcutList& shortcuts);
DetectedClientInfo detect_hermes(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                 const ShortcutList& shortcuts);
DetectedClientInfo detect_clawbot(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                  const ShortcutList& shortcuts);

// --- rules shared by the desktop clients' rooms ----------------------------------------------

// Fixed values of one client.
struct ClientSpec {
  const char* id;
  const char* name;
  std::vector<std::string> running_images;
  std::vector<std::string> process_keywords;
  std::vector<std::string> shortcut_keywords;
  const char* standard_version;
  const char* download_url;
};

// The rules of Claude, OpenCode and OpenClaw (Hermes differs only in its last two rules):
// custom path, running process, shortcut, the first existing fixed location, then the
// configuration file alone.
DetectedClientInfo detect_desktop_client(const ClientSpec& spec, const fs::path& config_path,
                                         const std::vector<fs::path>& locations,
                                         const std::optional<std::string>& custom_path, const ProcessList& procs,
                                         const ShortcutList& shortcuts);

// --- discovery helpers ----------------------------------------------------------------------

struct SystemDirectories {
  fs::path home;
  fs::path local_app_data;
  fs::path app_data;
  fs::path program_files;
};

// Built afresh on every call. A set variable is used as it stands, even when empty.
// A fixed Windows folder (a fallback when its variable is unset); empty on other systems.
std::filesystem::path windows_only_path(const char* windows_path);
SystemDirectories get_system_directories();

// The user's profile folder, or "C:\Users\Default" when the system reports none.
fs::path home_or_default();

// True for command-line tools, Codex's helper processes and package-manager installs.
bool is_cli_or_bin_path(std::string_view path);

// Whether a process with this image name runs (for example "codex.exe").
bool is_process_running(const std::string& image_name);

// First process path, in list order, that is not a command-line path and contains a keyword.
std::optional<std::string> find_from_procs(const ProcessList& procs, const std::vector<std::string>& keywords);

// First shortcut target that is not a command-line path, whose name or target contains a
// keyword, and which is an existing regular file.
std::optional<std::string> find_from_shortcuts(const ShortcutList& shortcuts,
                                               const std::vector<std::string>& keywords);

// root/<a>/file or root/<a>/<b>/file, depth first in listing order; never root/file itself.
std::optional<fs::path> find_in_subdirectories(const fs::path& root, const std::string& file_name);

// --- text helpers shared by the client-process modules ----------------------------------------

// Path as UTF-8 text; characters that cannot be represented become U+FFFD.
std::string path_to_text(const fs::path& path);
// UTF-8 text as a path (never through the ANSI code page).
fs::path path_from_text(std::string_view text);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// Unicode white space trimmed at both ends.
std::string trim_unicode(std::string_view text);
std::string lower_ascii(std::string_view text);
// Whether something (file or folder) exists at the path given as text; errors read as absent.
bool path_exists(std::string_view text);
bool is_existing_file(std::string_view text);

}  // namespace clients::detector
