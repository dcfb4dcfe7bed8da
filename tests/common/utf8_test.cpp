/*
 * Checks by table how a code point becomes UTF-8 bytes and how a string is cut to a byte limit
 * without splitting a character.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(AppendUtf8, EncodesEachLengthUpToItsLastCodePoint) {
  struct Case {
    unsigned long code;
    // The zero row needs std::string(1, '\0'), since a plain literal would end at its first zero
    // byte and compare as empty.
    std::string bytes;
  };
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
    vornic::utf8::append_utf8(out, c.code);
    EXPECT_EQ(out, "x" + c.bytes);  // appended, what was there kept
  }
}

}  // namespace

TEST(ClipUtf8, NeverEndsInsideACharacter) {
  // The limit counts bytes, not characters: "a" plus a three-byte character is four bytes long, so
  // limits 1 to 3 give "a" and 4 keeps both.
  struct Case {
    std::string text;
    std::size_t limit;
    std::string clipped;
  };
  const std::string zhong = "\xE4\xB8\xAD";  // three bytes
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"abcd", 2, "ab"},
      {"a" + zhong, 1, "a"},
      {"a" + zhong, 2, "a"},
      {"a" + zhong, 3, "a"},
      {"a" + zhong, 4, "a" + zhong},
      {zhong + zhong, 5, zhong},
      {"\xF0\x9F\x98\x80!", 3, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.limit));
    EXPECT_EQ(vornic::utf8::clip(c.text, c.limit), c.clipped);
  }
}
