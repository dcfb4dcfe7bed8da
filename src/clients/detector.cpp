/*
 * Works out which clients are installed on this machine and hands the result to the page as JSON.
 * The command at the end checks the user's own paths, detect_all_clients takes one snapshot of the
 * machine, and each client room answers with one record. The shared rules for building a record
 * are here: base_record sets the fixed fields and the running flag, then the rules are tried in
 * order and the first hit goes through found, which marks the client installed. A record that no
 * rule matched is still returned, with installed false. Nothing is kept from one pass to the next.
 */
#include "clients/detector.h"

#include <algorithm>
#include <system_error>

#include "clients/client_room.h"
#include "clients/detector_rules.h"
#include "clients/commands.h"

namespace clients::detector {

namespace {

using Keywords = std::vector<std::string>;

// The error_code overload keeps fs::exists from throwing: a location that cannot be examined, such
// as a folder this user may not enter, reads as absent and the next rule gets its turn.
bool exists_quietly(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

bool is_regular_file_quietly(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && !error;
}

// A plain byte search without case folding, so the haystack must be lower-cased by the caller and
// the keywords written in lower case. An empty keyword would match every text; an empty list
// matches none.
bool contains_any(std::string_view haystack, const Keywords& keywords) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](const std::string& word) { return haystack.find(word) != std::string_view::npos; });
}


}  // namespace

bool has_text(const std::optional<std::string>& custom_path) {
  return custom_path && !trim_unicode(*custom_path).empty();
}

// The record with the fixed fields set and the running check done.
DetectedClientInfo base_record(const ClientSpec& spec, const fs::path& config_path) {
  DetectedClientInfo info;
  info.id = spec.id;
  info.name = spec.name;
  info.config_path = path_to_text(config_path);
  info.download_url = spec.download_url;
  // One matching image is enough, so the loop stops at the first. The flag is independent of
  // installed: a client can be seen running here and still match none of the later rules.
  for (const auto& image : spec.running_images) {
    if (is_process_running(image)) {
      info.is_running = true;
      break;
    }
  }
  return info;
}

// Leaves is_running alone, because base_record may already have set it for a client that is then
// found by its folder. It returns the record it was given, so a rule can end with `return
// found(...)`, which copies the record out.
DetectedClientInfo& found(DetectedClientInfo& info, std::optional<std::string> install_path,
                          std::string version, const char* source) {
  info.installed = true;
  info.install_path = std::move(install_path);
  info.version = std::move(version);
  info.source = source;
  return info;
}

// Rules 2 and 3 shared by every detector: running process, then shortcut.
bool try_process_and_shortcut(DetectedClientInfo& info, const ClientSpec& spec, const ProcessList& procs,
                              const ShortcutList& shortcuts) {
  if (auto hit = find_from_procs(procs, spec.process_keywords)) {
    found(info, *hit, "进程运行中", "running_process");
    // The path came from the process list, so the client counts as running even when none of
    // spec.running_images matched in base_record.
    info.is_running = true;
    return true;
  }
  if (auto hit = find_from_shortcuts(shortcuts, spec.shortcut_keywords)) {
    found(info, *hit, "快捷方式", "desktop_shortcut");
    return true;
  }
  return false;
}

std::optional<fs::path> first_existing(const std::vector<fs::path>& locations) {
  for (const auto& location : locations) {
    // A fixed folder that does not exist on this system leaves a relative path: never looked at.
    if (location.is_relative()) continue;
    if (exists_quietly(location)) return location;
  }
  return std::nullopt;
}

DetectedClientInfo detect_desktop_client(const ClientSpec& spec, const fs::path& config_path,
                                         const std::vector<fs::path>& locations,
                                         const std::optional<std::string>& custom_path, const ProcessList& procs,
                                         const ShortcutList& shortcuts) {
  DetectedClientInfo info = base_record(spec, config_path);
  // A custom path that is blank or no longer exists is no error: the automatic rules below take
  // over. One that exists wins even over a running copy elsewhere.
  if (has_text(custom_path) && path_exists(*custom_path)) {
    return found(info, *custom_path, "已自定义", "custom");
  }
  if (try_process_and_shortcut(info, spec, procs, shortcuts)) return info;
  if (auto hit = first_existing(locations)) {
    return found(info, path_to_text(*hit), spec.standard_version, "standard_path");
  }
  // The configuration file alone counts as installed here, but says nothing about where the
  // program is, so readers of a record must expect installed to be true with no install_path.
  if (exists_quietly(config_path)) {
    return found(info, std::nullopt, spec.standard_version, "standard_path");
  }
  return info;
}

// --- text helpers -----------------------------------------------------------------------------

std::string lossy_utf8(std::string_view bytes) { return platform::lossy_utf8(std::string(bytes)); }

std::string path_to_text(const fs::path& path) { return platform::path_text(path); }

fs::path path_from_text(std::string_view text) { return platform::text_path(std::string(text)); }

std::string trim_unicode(std::string_view text) { return platform::trim_text(std::string(text)); }

// Changes only the bytes A to Z ('C' is 67, 67 - 65 + 97 = 99, 'c'), so the bytes of multi-byte
// UTF-8 characters stay intact and the length does not change.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool path_exists(std::string_view text) { return !text.empty() && exists_quietly(path_from_text(text)); }

bool is_existing_file(std::string_view text) {
  return !text.empty() && is_regular_file_quietly(path_from_text(text));
}

// --- discovery helpers ----------------------------------------------------------------------

fs::path home_or_default() {
  if (auto profile = platform::os().profile_dir(); profile && !profile->empty()) return *profile;
  return fs::path("C:\\Users\\Default");
}

fs::path windows_only_path(const char* windows_path) {
#ifdef _WIN32
  return fs::path(windows_path);
#else
  // Elsewhere a drive path is no folder at all: read as text it would name a folder relative
  // to the working folder.
  (void)windows_path;
  return {};
#endif
}

// home must be set first, since two fallbacks are built on it: with APPDATA unset and home
// C:\Users\Default, app_data is C:\Users\Default\AppData\Roaming. An empty folder, from a variable
// set to nothing, makes the locations joined to it relative, and first_existing skips those.
SystemDirectories get_system_directories() {
  auto& os = platform::os();
  SystemDirectories dirs;
  dirs.home = home_or_default();
  auto from_env = [&](const char* name, const fs::path& fallback) {
    auto value = os.env(name);
    return value ? path_from_text(*value) : fallback;
  };
  dirs.local_app_data = from_env("LOCALAPPDATA", dirs.home / "AppData" / "Local");
  dirs.app_data = from_env("APPDATA", dirs.home / "AppData" / "Roaming");
  dirs.program_files = from_env("ProgramFiles", windows_only_path("C:\\Program Files"));
  return dirs;
}

bool is_cli_or_bin_path(std::string_view path) {
  const std::string lower = lower_ascii(path);
  auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  auto ends_with = [&](std::string_view part) {
    // The size test must come first: the subtraction is unsigned and would wrap around for a path
    // shorter than the part.
    return lower.size() >= part.size() && lower.compare(lower.size() - part.size(), part.size(), part) == 0;
  };
  if (contains("\\bin\\") || contains("/bin/") || ends_with("\\bin") || ends_with("/bin")) return true;
  // Claude Code's native installer keeps its program as ~/.local/share/claude/versions/<version>:
  // a command-line program, never the Claude desktop app.
  for (std::string_view marker : {"codex-cli", "codex-core-command-runner", "codex-command-runner",
                                  "codex-chrome-native-host", "node_modules", "/.local/share/claude/versions/",
                                  "\\.local\\share\\claude\\versions\\"}) {
    if (contains(marker)) return true;
  }
  return false;
}

bool is_process_running(const std::string& image_name) { return platform::os().is_process_running(image_name); }

std::optional<std::string> find_from_procs(const ProcessList& procs, const std::vector<std::string>& keywords) {
  for (const auto& path : procs) {
    if (is_cli_or_bin_path(path)) continue;
    // Only the comparison uses the lowered copy; the path is returned in its own spelling, which
    // becomes install_path.
    if (contains_any(lower_ascii(path), keywords)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> find_from_shortcuts(const ShortcutList& shortcuts,
                                               const std::vector<std::string>& keywords) {
  for (const auto& [name, target] : shortcuts) {
    if (is_cli_or_bin_path(target)) continue;
    // The name is compared as it stands because ShortcutList already holds it in lower case; the
    // target is not, so it is lowered here. A match whose target file is gone does not end the
    // search, and a later shortcut can still win.
    const bool named = contains_any(name, keywords) || contains_any(lower_ascii(target), keywords);
    if (named && is_existing_file(target)) return target;
  }
  return std::nullopt;
}

// Finishes one child folder before the next: root/a/x/file is found ahead of root/b/file. Within a
// child, the file directly inside it wins over one a level deeper.
std::optional<fs::path> find_in_subdirectories(const fs::path& root, const std::string& file_name) {
  std::error_code error;
  if (!fs::is_directory(root, error) || error) return std::nullopt;
  fs::directory_iterator level1(root, error);
  if (error) return std::nullopt;
  for (const fs::directory_iterator end; level1 != end; level1.increment(error)) {
    if (error) break;
    std::error_code entry_error;
    if (!level1->is_directory(entry_error) || entry_error) continue;
    const fs::path child = level1->path();
    if (is_regular_file_quietly(child / file_name)) return child / file_name;
    // Errors inside a child have their own codes, apart from the outer `error`, so a folder that
    // cannot be listed is skipped and its siblings are still searched.
    std::error_code list_error;
    fs::directory_iterator level2(child, list_error);
    if (list_error) continue;
    for (; level2 != end; level2.increment(list_error)) {
      if (list_error) break;
      std::error_code sub_error;
      if (!level2->is_directory(sub_error) || sub_error) continue;
      const fs::path candidate = level2->path() / file_name;
      if (is_regular_file_quietly(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

// --- the pass -------------------------------------------------------------------------------

std::vector<DetectedClientInfo> detect_all_clients(const CustomPaths* custom_paths) {
  // one look at the process table for the whole pass, handed to every running check
  const platform::DetectionPass pass;
  // Every room gets this same snapshot, so all records of a pass are judged against the same
  // lists.
  const platform::DiscoverySnapshot snapshot = platform::os().discovery_snapshot();
  auto custom = [&](const char* id) -> std::optional<std::string> {
    if (custom_paths == nullptr) return std::nullopt;
    auto it = custom_paths->find(id);
    if (it == custom_paths->end()) return std::nullopt;
    return it->second;
  };
  std::vector<DetectedClientInfo> records;
  records.reserve(rooms::all_rooms().size());
  for (const rooms::ClientRoom* room : rooms::all_rooms()) {
    // The std::string gives the id a terminating null for the const char* parameter; the temporary
    // lives until the whole call is done.
    records.push_back(room->detect(custom(std::string(room->id()).c_str()), snapshot));
  }
  return records;
}

// ordered_json keeps the keys in the order they are added, so moving a line changes the output.
// Detected texts go through lossy_utf8 because nlohmann's dump throws by default on invalid UTF-8,
// and one odd path would then cost the whole answer.
nlohmann::ordered_json to_json(const DetectedClientInfo& info) {
  auto text_or_null = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(lossy_utf8(*value)) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = info.id;
  out["name"] = info.name;
  out["installed"] = info.installed;
  out["install_path"] = text_or_null(info.install_path);
  out["version"] = text_or_null(info.version);
  out["is_running"] = info.is_running;
  out["config_path"] = text_or_null(info.config_path);
  out["download_url"] = info.download_url;
  out["source"] = text_or_null(info.source);
  return out;
}

}  // namespace clients::detector

namespace clients::commands {

void register_detection_commands(CommandTable& table) {
  table.add("detect_installed_clients", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    const Json* given = args.object_or_null("customPaths");
    detector::CustomPaths paths;
    if (given != nullptr) {
      for (const auto& [id, value] : given->items()) {
        // The type is checked before get<std::string>(), which throws a JSON type error on
        // anything but a string.
        if (!value.is_string())
          args.reject("customPaths", "\"" + id + "\" 需要字符串, 实际为 " + std::string(value.type_name()));
        std::string path = value.get<std::string>();
        if (auto control = control_character_in(path)) {
          args.reject("customPaths." + id, "不能包含控制字符 (" + *control + ")");
        }
        paths[id] = std::move(path);
      }
    }
    Json out = Json::array();
    // No paths and a null pointer mean the same to detect_all_clients: every room is asked without
    // a custom path.
    for (const auto& record : detector::detect_all_clients(paths.empty() ? nullptr : &paths)) {
      out.push_back(detector::to_json(record));
    }
    return out;
  });
}

}  // namespace clients::commands
