// Reading and writing TOML configuration files (Codex's config.toml) as one generic table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "common/result.h"
#include "formats/toml_parse.h"

namespace clients::toml_document {

using toml_parse::parse_toml;
using toml_parse::parse_toml_or_empty;

// The table as TOML text: keys ascending within each table, plain values before sub-tables,
// integers as integers (in the base they were read in), strings in basic (double-quoted)
// form. Fails with the writer's error text when the result would not be valid UTF-8 or would
// not read back as exactly this table (keys are quoted wherever TOML needs it).
vornic::Result<std::string> dump_toml(const toml::table& table);

// A config.toml as found on disk (read by the clients' file layer): missing, present but
// unreadable, present but not valid TOML, or parsed (a file of only blank lines and comments
// parses to an empty table).
enum class TomlState { missing, unreadable, unparsable, parsed };

struct TomlDocument {
  TomlState state = TomlState::missing;
  toml::table table;
  std::string text;     // the file's bytes, when it could be read
  std::string problem;  // why it could not be read or parsed
};

// A document read from `text` (nullopt: no file): parsed, or unparsable with the parser's reason.
TomlDocument toml_document_of(std::optional<std::string> text);

// The text to write so that the file reads as `after`: the file's own text edited in place
// (every other byte kept) when it existed, the whole table written the plain way (dump_toml)
// for a new file. An existing file is never written anew: when the in-place edit is not
// possible, this fails with kNotEditableInPlace.
inline constexpr const char* kNotEditableInPlace = "the change cannot be made in place in this file's layout";
vornic::Result<std::string> document_text(const TomlDocument& doc, const toml::table& after);

}  // namespace clients::toml_document
