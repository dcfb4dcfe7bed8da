// The byte layout of a JSON, JSONC or JSON5 document (where every value and member stands) and
// the in-place editor that works on it; shared by the JSON and the JSON5 readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace clients::json_spans {

inline constexpr std::size_t npos = std::string::npos;

struct Member {
  std::string key;
  std::size_t key_begin = 0;
  std::size_t value = 0;  // node index
  std::size_t comma = npos;
};

struct Node {
  char kind = 's';  // 'o' object, 'a' array, 's' anything else
  char quote = 0;   // a string's quote character
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<Member> members;
};

// How new text is written. Plain JSON: keys and strings in double quotes. JSON5: the quotes (and
// bare keys) the person's document mostly uses, and NaN / Infinity written as JSON5 has them.
struct Style {
  bool json5 = false;
  bool bare_keys = false;
  char key_quote = '"';
  char string_quote = '"';
};

// Equality of two values where NaN equals NaN (JSON5 numbers may be NaN).
bool same_value(const nlohmann::json& a, const nlohmann::json& b);

// `value` as `style` writes it (plain JSON, or JSON5): `unit` is one indentation step ("" = on one line),
// `base` the indentation of the line the value starts on, `newline` the line break.
std::string dump_json5(const nlohmann::json& value, const Style& style, const std::string& base,
                       const std::string& unit, const std::string& newline);

// `original` (whose layout is `nodes`, `root` the top value; `blanked` is `original` with every
// comment turned into spaces, line breaks kept) edited so that it reads as `after` instead of
// `before`: values that differ are replaced where they stand, keys that are gone are removed
// with their line, new keys follow the last kept key of their object in its indentation; every
// other byte stays. nullopt when two changes would overlap. The result is not checked here.
std::optional<std::string> edit_spans(std::string_view original, std::string_view blanked, std::vector<Node> nodes,
                                      std::size_t root, const nlohmann::json& before, const nlohmann::json& after,
                                      const Style& style);

}  // namespace clients::json_spans
