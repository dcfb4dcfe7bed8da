// UTF-8 encoding shared by the readers of escaped strings and the OS layer's text helpers.
#pragma once

#include <string>
#include <string_view>

namespace vornic::utf8 {

// Appends the UTF-8 form of the code point `code` (at most U+10FFFF; the caller checks) to `out`.
void append_utf8(std::string& out, unsigned long code);

// The longest prefix of `text` of at most `limit` bytes that does not end inside a character.
std::string clip(std::string_view text, std::size_t limit);

}  // namespace vornic::utf8
