// Reading and writing TOML configuration files (Codex's config.toml) as one generic table.
#pragma once

#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "common/result.h"

namespace clients::toml_document {

// The table held by `text`; an empty table when the text is not valid TOML.
toml::table parse_toml_or_empty(std::string_view text);

// The table as TOML text: keys ascending within each table, plain values before sub-tables,
// integers as integers (in the base they were read in), strings in basic (double-quoted)
// form. Fails with the writer's error text when the result would not be valid UTF-8.
vornic::Result<std::string> dump_toml(const toml::table& table);

}  // namespace clients::toml_document
