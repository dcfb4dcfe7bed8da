// JSON and JSONC configuration files: reading with comments and trailing commas, and editing
// in place so that everything but the changed keys keeps the bytes the person wrote.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace clients::json_edit {

// Deeper documents are refused: client files never nest this far, and a bound keeps every
// later walk over the tree (copy, dump, destruction) well inside the stack.
// OpenCode reads files nested well beyond 128 levels; 512 still leaves ample stack.
inline constexpr int kMaxDepth = 512;

// The text with every comment ("//" to the end of the line, "/* ... */") and every trailing
// comma replaced by blanks; line breaks and all offsets stay where they were.
std::string blank_out_jsonc(std::string_view text);

// JSONC as a value: comments anywhere outside strings, trailing commas, a leading byte-order
// mark. Fails with a short reason (with the line) when the text is not JSON.
vornic::Result<nlohmann::json> parse_jsonc(std::string_view text);

// `text` (which parses to some object) edited so that it parses to `after`, an object: values
// that differ are replaced where they stand, keys that are gone are removed with their line,
// new keys are added at the end of their object in the indentation of their neighbours. Every
// other byte stays. nullopt when the document has a shape the editor does not handle
// (duplicate keys, say); the result is not checked here (see edit_or_rewrite).
std::optional<std::string> edit_in_place_unchecked(std::string_view text, const nlohmann::json& after);
// The same for a text already read as `before` (saves reading a large file twice).
std::optional<std::string> edit_in_place_unchecked(std::string_view text, const nlohmann::json& before,
                                                   const nlohmann::json& after);

// edit_in_place_unchecked, checked: the result parses to exactly `after`, or nullopt.
std::optional<std::string> edit_in_place(std::string_view text, const nlohmann::json& before,
                                         const nlohmann::json& after);

// edit_in_place_unchecked, checked: the result must parse to exactly `after`; otherwise the
// whole document is written the plain way (keys ascending, two-space indentation).
std::string edit_or_rewrite(std::string_view text, const nlohmann::json& after);
std::string edit_or_rewrite(std::string_view text, const nlohmann::json& before, const nlohmann::json& after);

}  // namespace clients::json_edit
