/*
 * Looks up a command by name, runs its handler on the request's JSON arguments and folds each
 * outcome into one Answer. dispatch wraps the arguments in an Args and calls the handler, whose
 * getters throw ArgumentError through reject when a value is missing or mistyped; dispatch catches
 * that along with other exceptions. The getters share find, so a key is looked up the same way for
 * required and optional values. The table is filled by the register functions before it is used.
 */
#include "clients/commands.h"

#include <cstdio>
#include <exception>

namespace clients::commands {
namespace {

// Static because Args keeps a reference, which must still point at a live value after the
// constructor returns.
const Json& null_json() {
  static const Json value;
  return value;
}

std::string type_name(const Json& value) {
  return value.type_name();
}

}  // namespace

// Binds to the caller's JSON without copying it, so that JSON must outlive the Args. Anything but
// an object, such as an array, is replaced by null, and every key then reads as missing.
Args::Args(std::string_view command, const Json& object)
    : command_(command), object_(object.is_object() ? object : null_json()) {}

const Json* Args::find(const char* key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  // Points into the request's own JSON and is valid only as long as that is.
  return it == object_.end() ? nullptr : &*it;
}

void Args::reject(const std::string& key, const std::string& what) const {
  throw ArgumentError{"命令 " + command_ + " 的参数 " + key + " 无效: " + what};
}

std::string Args::text(const char* key) const {
  const Json* value = find(key);
  // reject never returns, so the dereferences below are reached only with a non-null pointer.
  if (value == nullptr) reject(key, "缺少必填参数 (需要字符串)");
  if (!value->is_string()) reject(key, "需要字符串, 实际为 " + type_name(*value));
  return value->get<std::string>();
}

std::optional<std::string> Args::text_or_null(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) reject(key, "需要字符串或 null, 实际为 " + type_name(*value));
  return value->get<std::string>();
}

std::optional<std::string> control_character_in(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // One past the last Unicode code point, U+10FFFF, so it can stand for "no control character
    // here".
    unsigned code = 0x110000;
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < text.size()) {
      // In UTF-8 the C1 controls are C2 80 to C2 9F, and the second byte equals the code point: C2
      // 85 is U+0085. A byte in that range after any other lead byte belongs to an ordinary
      // character and passes.
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) code = next;
    }
    if (code == 0x110000) continue;
    // The largest code reported is 9F, so the text is six characters plus the terminator and fits.
    char name[8];
    std::snprintf(name, sizeof name, "U+%04X", code);
    return std::string(name);
  }
  return std::nullopt;
}

std::string Args::clean_text(const char* key) const {
  std::string value = text(key);
  if (auto control = control_character_in(value)) reject(key, "不能包含控制字符 (" + *control + ")");
  return value;
}

std::optional<std::string> Args::clean_text_or_null(const char* key) const {
  auto value = text_or_null(key);
  if (!value) return value;
  if (auto control = control_character_in(*value)) reject(key, "不能包含控制字符 (" + *control + ")");
  return value;
}

// Returns a reference into the request rather than a copy, so a handler must not keep it past the
// request.
const Json& Args::object(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr) reject(key, "缺少必填参数 (需要对象)");
  if (!value->is_object()) reject(key, "需要对象, 实际为 " + type_name(*value));
  return *value;
}

const Json* Args::object_or_null(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || value->is_null()) return nullptr;
  if (!value->is_object()) reject(key, "需要对象或 null, 实际为 " + type_name(*value));
  return value;
}

const Json* Args::array_or_null(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || value->is_null()) return nullptr;
  if (!value->is_array()) reject(key, "需要数组或 null, 实际为 " + type_name(*value));
  return value;
}

bool Args::boolean(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr) reject(key, "缺少必填参数 (需要布尔值)");
  if (!value->is_boolean()) reject(key, "需要布尔值, 实际为 " + type_name(*value));
  return value->get<bool>();
}

std::optional<bool> Args::boolean_or_null(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) reject(key, "需要布尔值或 null, 实际为 " + type_name(*value));
  return value->get<bool>();
}

std::optional<double> Args::number_or_null(const char* key) const {
  const Json* value = find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_number()) reject(key, "需要数字或 null, 实际为 " + type_name(*value));
  // Integers are accepted too and converted: 3 becomes 3.0.
  return value->get<double>();
}

void CommandTable::add(std::string name, Kind kind, Handler handler) {
  // A name added twice keeps the later kind and handler.
  entries_.insert_or_assign(std::move(name), Entry{kind, std::move(handler)});
}

bool CommandTable::contains(std::string_view name) const {
  return entries_.find(name) != entries_.end();
}

std::optional<Kind> CommandTable::kind(std::string_view name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return std::nullopt;
  return it->second.kind;
}

std::string unknown_command_text(std::string_view name) {
  return "未知命令: " + std::string(name);
}

Answer CommandTable::dispatch(std::string_view name, const Json& args) const {
  Answer answer;
  auto it = entries_.find(name);
  if (it == entries_.end()) {
    answer.status = Answer::Status::unknown_command;
    answer.text = unknown_command_text(name);
    return answer;
  }
  try {
    // Built inside the try block, as is the handler call, so whatever either throws becomes an
    // answer.
    Args decoded(name, args);
    vornic::Result<Json> result = it->second.handler(decoded);
    if (result.ok()) {
      answer.value = std::move(result).value();
    } else {
      answer.status = Answer::Status::failed;
      answer.text = result.error();
    }
  } catch (const ArgumentError& error) {
    // ArgumentError does not derive from std::exception. Without its own clause it would land in
    // the last one and lose both its text and the bad_arguments status.
    answer.status = Answer::Status::bad_arguments;
    answer.text = error.text;
  } catch (const std::exception& error) {
    answer.status = Answer::Status::failed;
    answer.text = "命令 " + std::string(name) + " 执行失败: " + error.what();
  } catch (...) {
    answer.status = Answer::Status::failed;
    answer.text = "命令 " + std::string(name) + " 执行失败";
  }
  return answer;
}

CommandTable build_command_table() {
  // The calls share one table, so if two modules used the same name, the later call here would
  // win.
  CommandTable table;
  register_detection_commands(table);
  register_injection_commands(table);
  register_skill_commands(table);
  register_codex_state_commands(table);
  register_process_commands(table);
  register_installer_commands(table);
  register_config_check_commands(table);
  return table;
}

}  // namespace clients::commands
