// The command table: every native command the page may invoke, by exact name.
//
// A handler first decodes its arguments through `Args` (a missing or mistyped required
// argument throws ArgumentError, which the table turns into an argument-error answer before
// the operation runs), then calls its operation and returns a JSON value or a failure text.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace clients::commands {

using Json = nlohmann::ordered_json;  // results keep the key order their records define

// Raised while decoding arguments; never escapes the table.
struct ArgumentError {
  std::string text;
};

// Read-only view of one request's argument object.
class Args {
 public:
  Args(std::string_view command, const Json& object);

  // Required text: must be a JSON string.
  std::string text(const char* key) const;
  // Text or null: a string, null or a missing key (null and missing give nullopt).
  std::optional<std::string> text_or_null(const char* key) const;
  // Required text that reaches a command line, an opener or the file system (an address, a
  // path, a file name): a JSON string without control characters (U+0000-U+001F,
  // U+007F-U+009F); anything else is an argument error naming the key.
  std::string clean_text(const char* key) const;
  std::optional<std::string> clean_text_or_null(const char* key) const;
  // Required JSON object.
  const Json& object(const char* key) const;
  // Object or null: an object, null or a missing key (null and missing give nullptr).
  const Json* object_or_null(const char* key) const;
  // Array or null: an array, null or a missing key (null and missing give nullptr).
  const Json* array_or_null(const char* key) const;
  // Required boolean / number.
  bool boolean(const char* key) const;
  // Boolean or null / number or null: null and missing give nullopt.
  std::optional<bool> boolean_or_null(const char* key) const;
  std::optional<double> number_or_null(const char* key) const;

  // An argument error naming this command and `key`, with `what` saying what was expected.
  [[noreturn]] void reject(const std::string& key, const std::string& what) const;

  std::string_view command() const { return command_; }

 private:
  const Json* find(const char* key) const;

  std::string command_;
  const Json& object_;
};

enum class Kind { sync, async };

using Handler = std::function<vornic::Result<Json>(const Args&)>;

// The answer to one request.
struct Answer {
  enum class Status { ok, failed, unknown_command, bad_arguments };
  Status status = Status::ok;
  Json value;        // status ok
  std::string text;  // every other status
};

class CommandTable {
 public:
  void add(std::string name, Kind kind, Handler handler);
  bool contains(std::string_view name) const;
  std::optional<Kind> kind(std::string_view name) const;
  // Decodes, runs and answers one request. Never throws.
  Answer dispatch(std::string_view name, const Json& args) const;

 private:
  struct Entry {
    Kind kind;
    Handler handler;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

// The first control character (C0, DEL or C1) of a UTF-8 text, as "U+XXXX", or nullopt.
std::optional<std::string> control_character_in(std::string_view text);

// Texts of the table's own rejections.
std::string unknown_command_text(std::string_view name);

// The table with every command the native half offers, except the window commands,
// which the desktop shell adds (it owns the window).
CommandTable build_command_table();

// Each module registers its own commands.
void register_detection_commands(CommandTable& table);   // detector
void register_injection_commands(CommandTable& table);   // injector
void register_skill_commands(CommandTable& table);       // injector_skills
void register_codex_state_commands(CommandTable& table); // codex_state
void register_process_commands(CommandTable& table);     // process_manager
void register_installer_commands(CommandTable& table);   // installers and file picker
void register_config_check_commands(CommandTable& table); // config_check

}  // namespace clients::commands
