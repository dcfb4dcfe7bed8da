/*
 * Checks whether a client's configuration files already hold the expected gateway address and key.
 * The command handler decodes the arguments and calls check_client_configuration, which finds the
 * client's room, lets it read the files into a ConfigReading and compares that with the expected
 * values. The JSON and YAML helpers turn file contents into plain strings, with an absent JSON
 * value reading as empty instead of failing. The resulting state carries only a shortened hint of
 * the key that was found.
 */
#include "clients/config_check.h"

#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "clients/client_room.h"
#include "clients/commands.h"
#include "clients/injector.h"
#include "clients/injector_utils.h"
#include "common/utf8.h"
#include "platform/os.h"

namespace clients::config_check {

namespace fs = std::filesystem;
namespace utils = injector_utils;
using nlohmann::json;

bool has_file(const fs::path& path) {
  // With an error code passed in, a path whose status cannot be read gives false instead of an
  // exception.
  std::error_code error;
  return fs::exists(fs::status(path, error)) && !error;
}

json read_object(const fs::path& path) {
  if (!has_file(path)) return json::object();
  // A file that exists but cannot be read is treated like a missing one, as an empty object.
  return utils::parse_jsonc_object_or_empty(utils::read_file(path).value_or("{}"));
}

// Follows the keys down one level at a time. With keys a, b the text {"a":{"b":"x"}} gives "x",
// while {"a":"x"} gives "" because the second step meets a string. Callers cannot tell a missing
// value from an empty one.
std::string text_at(const json& node, std::initializer_list<const char*> keys) {
  const json* at = &node;
  for (const char* key : keys) {
    if (!at->is_object()) return "";
    auto it = at->find(key);
    if (it == at->end()) return "";
    at = &*it;
  }
  return at->is_string() ? at->get<std::string>() : "";
}

// The pointer leads into node, which must outlive it. An empty key list gives node itself when it
// is an object.
const json* object_at(const json& node, std::initializer_list<const char*> keys) {
  const json* at = &node;
  for (const char* key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at->is_object() ? at : nullptr;
}

void read_provider_entry(rooms::ConfigReading& found, const json* entry, std::initializer_list<const char*> gateway_at,
                         std::initializer_list<const char*> key_at) {
  found.ours = entry != nullptr;
  // Without an entry only ours is set; gateway and keys stay as the caller left them.
  if (entry == nullptr) return;
  found.gateway = text_at(*entry, gateway_at);
  // Empty keys are left out, because each key in the list is later compared with the expected one.
  if (std::string key = text_at(*entry, key_at); !key.empty()) found.keys.push_back(key);
}

namespace {

std::string without_trailing_slashes(std::string text) {
  text = utils::trim(text);
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// What was read from one client's files.
using Found = rooms::ConfigReading;

// The value of hexadecimal digits, or -1 when one is not a digit.
long long hex_value(std::string_view digits) {
  long long value = 0;
  for (char h : digits) {
    int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (v < 0) return -1;
    // For "1F" this goes 0, 1, then 1 * 16 + 15 = 31. Callers pass at most eight digits, which
    // cannot overflow.
    value = value * 16 + v;
  }
  return value;
}

}  // namespace

std::string key_hint(std::string_view key) {
  if (key.empty()) return "";
  // Whole UTF-8 characters only.
  std::size_t cut = 0;
  int taken = 0;
  // Counts characters, not bytes: the inner loop takes in the continuation bytes (10xxxxxx) of the
  // character just started. "abcdefgh" gives "abcdef…".
  while (cut < key.size() && taken < 6) {
    ++cut;
    while (cut < key.size() && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) ++cut;
    ++taken;
  }
  // A key of six characters or fewer would be shown whole, so it is cut to three bytes, or to the
  // ellipsis alone when it has no more than three.
  if (cut >= key.size()) return std::string(key.size() > 3 ? key.substr(0, 3) : std::string_view()) + "…";
  return std::string(key.substr(0, cut)) + "…";
}

// Reads one scalar in double-quoted, single-quoted or plain form. Whatever follows a closing
// quote, such as a comment, is dropped; if the closing quote is missing, the text runs to the end.
std::string yaml_scalar(std::string_view raw) {
  std::string text = utils::trim(raw);
  if (text.size() >= 2 && text.front() == '"') {
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') break;
      // A backslash that is the last character has nothing to escape and is kept as it is.
      if (c != '\\' || i + 1 >= text.size()) {
        out += c;
        continue;
      }
      char e = text[++i];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case 'x':
        case 'u':
        case 'U': {
          std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          // The last digit sits at i + digits and must lie inside the text. A cut-off or malformed
          // escape ends the value with what was read so far.
          if (i + digits >= text.size()) return out;
          long long code = hex_value(std::string_view(text).substr(i + 1, digits));
          if (code < 0 || code > 0x10FFFF) return out;
          i += digits;
          // A surrogate pair written as two \u escapes is one character; a lone surrogate reads as U+FFFD.
          if (e == 'u' && code >= 0xD800 && code <= 0xDBFF && i + 6 < text.size() && text[i + 1] == '\\' &&
              text[i + 2] == 'u') {
            const long long low = hex_value(std::string_view(text).substr(i + 3, 4));
            if (low >= 0xDC00 && low <= 0xDFFF) {
              // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
              // 0x1F600.
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
              // Stops on the last digit of the second escape; the loop's own increment then moves
              // past it.
              i += 6;
            }
          }
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
          vornic::utf8::append_utf8(out, static_cast<unsigned long>(code));
          break;
        }
        default: out += e; break;
      }
    }
    return out;
  }
  if (text.size() >= 2 && text.front() == '\'') {
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i] == '\'') {
        // Inside single quotes a doubled quote stands for one, so 'it''s' reads as it's. A single
        // one closes the value.
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          out += '\'';
          ++i;
          continue;
        }
        break;
      }
      out += text[i];
    }
    return out;
  }
  // In a plain scalar # starts a comment only after a space: "a #b" gives "a", while "a#b" stays
  // whole.
  if (std::size_t hash = text.find(" #"); hash != std::string::npos) text = utils::trim(text.substr(0, hash));
  return text;
}

vornic::Result<ClientConfigState> check_client_configuration(std::string_view client_id, std::string_view gateway_url,
                                                             std::string_view api_key,
                                                             const std::optional<std::string>& brand_id) {
  std::string expected_gateway = without_trailing_slashes(injector::effective_gateway_url(gateway_url));

  Found found;
  const rooms::ClientRoom* room = rooms::find_room(client_id);
  if (room != nullptr) {
    auto reading = room->read_configuration(brand_id);
    if (!reading) return reading.failure();
    found = std::move(*reading);
    // The room turns the address into the form its client stores, so the comparison is made in
    // that form. Slashes are stripped again because the new form may end in one.
    expected_gateway = without_trailing_slashes(room->gateway_form(expected_gateway));
  } else {
    return vornic::fail("不支持的客户端类型: " + std::string(client_id));
  }

  ClientConfigState state;
  state.client_id = room != nullptr ? std::string(room->id()) : std::string(client_id);
  state.found = found.ours;
  state.config_path = found.path.empty() ? "" : utils::path_to_text(found.path);
  // This is the address read from the files, not the one the caller asked about.
  state.gateway_url = found.gateway;
  state.gateway_matches = found.ours && found.active && without_trailing_slashes(found.gateway) == expected_gateway;
  // The loop below can only turn this false, so having no keys must be ruled out here or it would
  // count as a match. Every key found must equal the expected one: "a", "a" matches "a", but "a",
  // "b" does not.
  state.key_matches = found.ours && !found.keys.empty() && !api_key.empty();
  for (const auto& key : found.keys) state.key_matches = state.key_matches && key == api_key;
  state.key_hint = found.keys.empty() ? "" : key_hint(found.keys.front());
  return state;
}

}  // namespace clients::config_check

namespace clients::commands {

void register_config_check_commands(CommandTable& table) {
  table.add("check_client_configuration", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    std::string client_id = args.text("clientId");
    std::string gateway_url = args.text("gatewayUrl");
    std::string api_key = args.text("apiKey");
    std::optional<std::string> brand_id = args.text_or_null("brandId");
    auto state = config_check::check_client_configuration(client_id, gateway_url, api_key, brand_id);
    // The failure is passed on unchanged, and dispatch answers it with status failed and this
    // text.
    if (!state) return state.failure();
    // Json keeps insertion order, so the assignments below fix the order of the keys in the
    // answer.
    Json out = Json::object();
    out["client_id"] = state->client_id;
    out["found"] = state->found;
    out["config_path"] = state->config_path;
    out["gateway_url"] = state->gateway_url;
    out["gateway_matches"] = state->gateway_matches;
    out["key_matches"] = state->key_matches;
    out["key_hint"] = state->key_hint;
    return out;
  });
}

}  // namespace clients::commands
