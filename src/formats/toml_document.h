// Reading and writing TOML configuration files (Codex's config.toml) as one generic table.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "common/result.h"

namespace clients::toml_document {

// The table held by `text`, or why it is not valid TOML (with line and column).
vornic::Result<toml::table> parse_toml(std::string_view text);

// The table held by `text`; an empty table when the text is not valid TOML.
toml::table parse_toml_or_empty(std::string_view text);

// The table as TOML text: keys ascending within each table, plain values before sub-tables,
// integers as integers (in the base they were read in), strings in basic (double-quoted)
// form. Fails with the writer's error text when the result would not be valid UTF-8 or would
// not read back as exactly this table (keys are quoted wherever TOML needs it).
vornic::Result<std::string> dump_toml(const toml::table& table);

// A config.toml as found on disk: missing, present but unreadable, present but not valid TOML,
// or parsed (a file of only blank lines and comments parses to an empty table).
enum class TomlState { missing, unreadable, unparsable, parsed };

struct TomlDocument {
  TomlState state = TomlState::missing;
  toml::table table;
  std::string text;     // the file's bytes, when it could be read
  std::string problem;  // why it could not be read or parsed
};

TomlDocument load_toml(const std::filesystem::path& path);

// load_toml for a change of the file: a file that exists but cannot be read or is not valid
// TOML is an error (the file must stay as it is); a missing file is an empty table.
vornic::Result<TomlDocument> load_toml_for_change(const std::filesystem::path& path);

// The text to write so that the file reads as `after`: the file's own text edited in place
// (every other byte kept) when it existed, the whole table written the plain way (dump_toml)
// for a new file. An existing file is never written anew: when the in-place edit is not
// possible, this fails with kNotEditableInPlace.
inline constexpr const char* kNotEditableInPlace = "the change cannot be made in place in this file's layout";
vornic::Result<std::string> document_text(const TomlDocument& doc, const toml::table& after);

}  // namespace clients::toml_document
