// JSON5 configuration files (OpenClaw's openclaw.json): reading, and editing in place so that
// every comment, quote style, number spelling and layout outside the changed keys stays.
// JSON5 as https://spec.json5.org has it: comments, trailing commas, unquoted (identifier) keys,
// single-quoted strings, escaped line breaks in strings, hexadecimal numbers, leading or trailing
// decimal points, explicit plus signs, Infinity and NaN, and the wider set of white space.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace clients::json5 {

// A JSON5 text as a value (NaN and the infinities as floating-point numbers; a key given twice
// holds its last value, as JSON5 readers do). A text holding only white space and comments reads
// as an empty object. Fails with a short reason and the line when the text is not JSON5 (or not
// valid UTF-8, or nested deeper than the JSON reader allows).
vornic::Result<nlohmann::json> parse(std::string_view text);

// `text` (which reads as an object) edited so that it reads as `after`, an object: values that
// differ are replaced where they stand (a string keeps its quotes), keys that are gone are removed
// with their line, new keys follow the last kept key of their object in its indentation, written
// with the quotes (or bare keys) the document mostly uses. Checked: the result reads as exactly
// `after`. Fails with the reason when `text` is not JSON5 or not an object, when a key is given
// twice in one object (kDuplicateKey), or when the result would not read back (a fault).
inline constexpr const char* kDuplicateKey = "a key given twice in one object";
vornic::Result<std::string> edit_in_place(std::string_view text, const nlohmann::json& after);

// Equality where NaN equals NaN.
bool same_value(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace clients::json5
