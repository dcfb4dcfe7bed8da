// Reading and writing TOML configuration files (Codex's config.toml) as one generic table.
#pragma once

#include <filesystem>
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

// A config.toml as found on disk: missing, present but unreadable, present but not valid TOML,
// or parsed (a file of only blank lines and comments parses to an empty table).
enum class TomlState { missing, unreadable, unparsable, parsed };

struct TomlDocument {
  TomlState state = TomlState::missing;
  toml::table table;
};

TomlDocument load_toml(const std::filesystem::path& path);

}  // namespace clients::toml_document
