// UTF-8 encoding shared by the readers of escaped strings.
#pragma once

#include <string>

namespace clients::utf8 {

// Appends the UTF-8 form of the code point `code` (at most U+10FFFF; the caller checks) to `out`.
void append_utf8(std::string& out, unsigned long code);

}  // namespace clients::utf8
