// File and text routines shared by every injector, the image skill and Codex state.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "common/result.h"
#include "formats/toml_document.h"

namespace clients::injector_utils {

namespace fs = std::filesystem;

// One model handed to injection.
struct InjectedModelItem {
  std::string id;
  std::optional<std::string> name;
  bool operator==(const InjectedModelItem&) const = default;
};

inline constexpr const char* kLocalGatewayUrl = "http://127.0.0.1:3000/v1";
inline constexpr const char* kDefaultProviderId = "vornic_ai";

// The user's home folder, or "无法获取用户主目录" when the system reports none.
vornic::Result<fs::path> home_dir();

// Writes `text` unless the file already holds exactly these bytes: edit_file with an edit that
// answers `text` whatever the file holds (a file whose whole content is ours, such as the Codex
// catalogue). true = written, false = unchanged. Same backups, checks and refusals as edit_file.
vornic::Result<bool> write_if_changed(const fs::path& path, std::string_view text);

// As write_if_changed, but a file the call creates is owner-only (0600 on POSIX):
// for credential files (auth.json, claude_desktop_config.json, ...).
vornic::Result<bool> write_secret_if_changed(const fs::path& path, std::string_view text);

// Atomic whole-file write without the "unchanged" check or backup (same link, mode and
// temporary-file rules as write_if_changed). Fails with the operating system's error text
// alone, so callers can wrap it in their own message.
// Only a regular file (reached through any links) is replaced: a device, a pipe or a socket is
// refused. The temporary file is owner-only while it is written, and stale temporary files of
// killed runs beside the target are removed. `holds_secret`: a new file is owner-only (0600 on
// POSIX) and an existing one loses group and other read access.
vornic::Result<void> write_file_atomic(const fs::path& path, std::string_view text, bool holds_secret = false);

// What an edit does to a file: from its current bytes (nullopt when nothing is there) to the
// bytes it should hold, or a failure that leaves the file as it is. It may be called several
// times (see edit_file) and must depend on nothing but its argument and what it captured.
using FileEdit = std::function<vornic::Result<std::string>(const std::optional<std::string>& current)>;

// The guarded change of one file: read, edit, write a temporary file beside it, and rename it
// over the file only if the file is still what was read (size, modification time, identity and
// content checked just before the rename, and the replaced copy checked again just after it).
// When another program wrote meanwhile, the edit is applied again to the new content, at most
// kEditTries times, then the call fails with a clear text and the file keeps the other program's
// content. Lines another program only appended meanwhile (POSIX) are carried over to the end of
// our copy instead, when our change lies before the file's last line; the result is checked by
// editing it once more after the rename (an identical edit must change nothing). true = written, false = the edit changed nothing (nothing is written then).
// An existing file that is replaced: its content before the change is kept in ".bak" (the
// rolling copy) and, before the first change we ever make to it, in ".vornic-original" (never
// replaced afterwards); both get the file's mode (never wider) and owner. A file that the call
// creates gets a ".vornic-created" note beside it instead, and never a ".vornic-original". Refused, with the
// reason and nothing written: a file that cannot be read, is not a regular file, is read-only,
// or has other names (hard links, which a rename would split). Temporary files of killed runs
// beside the file are removed on every call, changed or not.
// `holds_secret`: a new file is owner-only, an existing one loses group and other access.
inline constexpr int kEditTries = 8;
vornic::Result<bool> edit_file(const fs::path& path, const FileEdit& edit, bool holds_secret);

// The checks edit_file makes before it writes anything, and the edit itself on the current
// content, without writing: so that a step that writes several files refuses before the first.
vornic::Result<void> check_edit(const fs::path& path, const FileEdit& edit);

// The copy of a file as it was before our first change to it.
fs::path original_path_for(const fs::path& path);
// The note left beside a file that we created (so that there is no "before our first change"
// to keep: our own first write is not the person's file).
fs::path created_marker_path_for(const fs::path& path);

// For tests: called with the file's path just before the final check of every try.
std::function<void(const fs::path&)>& before_final_check_hook();

// Creates a folder with its parents; a folder already there (even reached through a link) is
// fine. Fails with the operating system's text alone, for callers to wrap in their message.
vornic::Result<void> make_folder(const fs::path& folder);
vornic::Result<void> ensure_parent_dir(const fs::path& path);

// This process's id, and whether a process id names no running process (temporary files
// carry their writer's id so that a later run can tell a killed run's leftovers).
unsigned long current_process_id();
bool process_gone(unsigned long pid);
void backup_file_if_exists(const fs::path& path);
fs::path backup_path_for(const fs::path& path);

// A path as UTF-8 text (lossy: what cannot be converted becomes U+FFFD).
std::string path_to_text(const fs::path& path);

// A path from UTF-8 text (an environment variable's value, say).
fs::path path_from_utf8(std::string_view text);

// Invalid UTF-8 sequences replaced by U+FFFD, one per offending byte.
std::string to_valid_utf8(std::string_view text);

// Reads a whole regular file (links followed); nullopt when it cannot be read (missing, a
// folder, a pipe or device, no access).
std::optional<std::string> read_file(const fs::path& path);

// The one rule for files we are about to change: a file that exists but cannot be read or
// understood is never replaced. read_existing_file answers nullopt when nothing is there (or
// only a dangling link, or a folder, which the write refuses by itself), the bytes when the
// regular file could be read, and otherwise the display text of unreadable_file_text.
vornic::Result<std::optional<std::string>> read_existing_file(const fs::path& path);
// "cannot be read" and "is not valid <format>": name the file and the reason, say that it was
// left as it was and how to fix it.
std::string unreadable_file_text(const fs::path& path, std::string_view reason);
std::string not_understood_file_text(const fs::path& path, std::string_view format, std::string_view reason);
// A file that was understood but whose layout cannot take the change in place: refused, since
// writing it anew would lose the person's comments and order.
std::string not_editable_file_text(const fs::path& path, std::string_view format, std::string_view reason);

// A JSON configuration file about to change: missing (exists false, value {}), or its text and
// its object. A file that cannot be read, is not JSONC, or is not an object fails with the texts above.
struct JsonDocument {
  bool exists = false;
  std::string text;
  nlohmann::json value = nlohmann::json::object();
};
vornic::Result<JsonDocument> load_json_for_change(const fs::path& path);
// The text to write so that the file holds `after`: the person's text edited in place when the
// file existed, a new file written the plain way (dump_json). An existing file whose layout
// cannot take the change in place is refused (not_editable_file_text), never written anew.
vornic::Result<std::string> json_document_text(const fs::path& path, const JsonDocument& doc,
                                               const nlohmann::json& after);

// The edit of a JSON (JSONC) configuration file for edit_file: the object read (`fresh` for a
// missing file) changed by `change`, the file edited in place. A file that is not JSONC, not an
// object, or whose layout cannot take the change in place is refused with a text naming it.
FileEdit json_file_edit(const fs::path& path, std::function<void(nlohmann::json&)> change,
                        nlohmann::json fresh = nlohmann::json::object());
// The same for a JSON5 file (comments, unquoted keys, single quotes, hexadecimal numbers...):
// every comment and the person's style stay; new keys take the quotes the file mostly uses.
FileEdit json5_file_edit(const fs::path& path, std::function<void(nlohmann::json&)> change,
                         nlohmann::json fresh = nlohmann::json::object());
// The edit of a TOML file for edit_file: the settings read (an empty table for a missing file)
// changed by `change`, the file edited in place. A file that is not valid TOML, or whose layout
// cannot take the change in place, is refused with a text naming it.
FileEdit toml_file_edit(const fs::path& path, std::function<void(toml::table&)> change);


// A TOML configuration file as found on disk: missing, unreadable, not valid TOML, or parsed.
toml_document::TomlDocument load_toml(const fs::path& path);
// load_toml for a change of the file: a file that exists but cannot be read or is not valid
// TOML is an error (the file must stay as it is); a missing file is an empty table.
vornic::Result<toml_document::TomlDocument> load_toml_for_change(const fs::path& path);

bool is_image_model_id(std::string_view id);
std::vector<InjectedModelItem> get_default_fallback_models();
vornic::Result<std::vector<InjectedModelItem>> resolve_text_models(
    const std::optional<std::vector<InjectedModelItem>>& models);

// Lenient JSON: JSONC comments and trailing commas are accepted; anything unusable reads as {}.
nlohmann::json parse_jsonc_or_empty(std::string_view text);
// parse_jsonc_or_empty, with any non-object replaced by {}.
nlohmann::json parse_jsonc_object_or_empty(std::string_view text);
// Keys ascending by byte, two-space indentation, no trailing newline, invalid UTF-8 replaced.
std::string dump_json(const nlohmann::json& value);

// `text` as a YAML double-quoted scalar, quotes included: backslash, double quote, control
// characters and Unicode line breaks escaped; invalid UTF-8 replaced.
std::string yaml_quote(std::string_view text);

std::string sanitize_provider_id(std::string_view raw_brand_id);
std::string derive_session_affinity_id(std::string_view prefix, std::string_view api_key);

// White space trimmed at both ends (ASCII and Unicode spaces).
std::string trim(std::string_view text);
std::string to_lower_ascii(std::string_view text);

}  // namespace clients::injector_utils
