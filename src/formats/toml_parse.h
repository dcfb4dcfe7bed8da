// Reading TOML text into a table: the floor below the TOML writer and the in-place editor.
#pragma once

#include <string_view>

#include <toml++/toml.h>

#include "common/result.h"

namespace clients::toml_parse {

// The table held by `text`, or why it is not valid TOML (with line and column).
vornic::Result<toml::table> parse_toml(std::string_view text);

// The table held by `text`; an empty table when the text is not valid TOML.
toml::table parse_toml_or_empty(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace clients::toml_parse
