// TOML configuration files edited in place: a small reader of the file's own statements
// (headers and key/value lines with their byte spans) and an editor that changes only the
// statements whose values differ. toml++ stays the reader of values; every result is checked
// by reading it back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "common/result.h"

namespace clients::toml_edit {

// Whether two trees hold the same keys and values (a NaN equals a NaN; layout and number bases
// are not compared).
bool same_tree(const toml::node& a, const toml::node& b);

// `key` as it may stand in a key path: bare when it only holds A-Z a-z 0-9 _ -, otherwise a
// basic string with escapes.
std::string format_key(std::string_view key);

// One value in its inline form (strings as basic strings, tables as inline tables).
std::string format_value(const toml::node& value);
// format_value, with the keys of inline tables in the order they stand in `original` (the value
// as it was written), new keys after them.
std::string format_value_in_order(const toml::node& value, std::string_view original);

// The whole table as a TOML document written by this module: plain values first, then each
// sub-table under its header, then arrays of tables; keys ascending.
std::string emit_document(const toml::table& table);

// `text` (valid TOML) edited so that it reads as `after`: values that differ are replaced where
// they stand, keys that are gone are removed with their lines (tables with their sections), new
// keys are added after the last key of their table, new tables at the end. Every other byte
// stays. nullopt when the document has a shape the editor does not handle. Not checked here.
std::optional<std::string> edit_in_place_unchecked(std::string_view text, const toml::table& after);
// The same for a text already read as `before` (saves reading a large file twice).
std::optional<std::string> edit_in_place_unchecked(std::string_view text, const toml::table& before,
                                                   const toml::table& after);

// edit_in_place_unchecked, checked by reading the result back; nullopt when the in-place edit
// is not possible or does not read as `after`.
std::optional<std::string> edit_in_place(std::string_view text, const toml::table& after);
std::optional<std::string> edit_in_place(std::string_view text, const toml::table& before, const toml::table& after);

}  // namespace clients::toml_edit
