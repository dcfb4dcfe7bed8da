/*
 * Checks by table that clients::utf8 appends the right one to four bytes after text already in the
 * string.
 */
#include "formats/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(AppendUtf8, EncodesEachLengthUpToItsLastCodePoint) {
  struct Case {
    unsigned long code;
    std::string bytes;
  };
  // Neighbouring rows straddle each change of length: 0x7F takes one byte and 0x80 two, 0x7FF two
  // and 0x800 three.
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x4E2D, "\xE4\xB8\xAD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::string out = "x";
    clients::utf8::append_utf8(out, c.code);
    EXPECT_EQ(out, "x" + c.bytes);  // appended, what was there kept
  }
}

}  // namespace
