/*
 * Turns TOML text into a toml++ table and a table back into text. Incoming text first passes
 * guard_against_parser_fault, which copies it, rewrites certain characters or rejects it; only
 * that copy reaches toml::parse. Rejected text and text with syntax errors both give an empty
 * table, so the result alone does not tell them from a file of comments. On the way out, dump_toml
 * fails instead of returning text that is not valid UTF-8.
 */
#include "clients/toml_document.h"

#include <optional>
#include <sstream>

#include "clients/injector_utils.h"

namespace clients::toml_document {

namespace {

// Code points U+FC86..U+FEFE trip an unreachable branch in toml++ 3.3's white-space test
// (undefined behaviour) wherever the parser asks whether they are white space: outside
// strings and comments, and in multi-line basic strings after a backslash. Outside strings
// TOML allows no such character, so the text is not valid TOML; inside basic strings the
// character is replaced by its \u escape, which stands for the same string.
bool trips_white_space_test(std::string_view text, std::size_t at) {
  // Characters in this range take three bytes led by 0xEF, which stands for the 0xF000 of the
  // code; each following byte adds six bits. EF B2 86 gives 0xF000 | 0xC80 | 0x06 = 0xFC86, the
  // lowest match, while the byte-order mark EF BB BF gives 0xFEFF and falls just outside.
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xEF) return false;
  const unsigned code = 0xF000u | ((static_cast<unsigned char>(text[at + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(text[at + 2]) & 0x3Fu);
  return (static_cast<unsigned char>(text[at + 1]) & 0xC0) == 0x80 &&
         (static_cast<unsigned char>(text[at + 2]) & 0xC0) == 0x80 && code >= 0xFC86 && code <= 0xFEFE;
}

// A small scanner that tracks only comments and the four string forms, because the same character
// is rewritten, kept or refused according to where it stands. nullopt means the text must not
// reach the parser. Text without such characters is returned unchanged after the first scan.
std::optional<std::string> guard_against_parser_fault(std::string_view text) {
  bool any = false;
  for (std::size_t i = 0; i < text.size() && !any; ++i) any = trips_white_space_test(text, i);
  if (!any) return std::string(text);

  enum class State { plain, comment, basic, multi_basic, literal, multi_literal };
  State state = State::plain;
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const bool in_basic = state == State::basic || state == State::multi_basic;
    if (trips_white_space_test(text, i)) {
      if (state == State::plain) return std::nullopt;
      if (in_basic) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const unsigned code = 0xF000u | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                              (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
      } else {
        out.append(text.substr(i, 3));
      }
      i += 3;
      continue;
    }
    auto starts = [&](std::string_view token) { return text.substr(i, token.size()) == token; };
    switch (state) {
      case State::plain:
        if (c == '#') {
          state = State::comment;
        } else if (starts("\"\"\"")) {
          out += "\"\"\"";
          i += 3;
          state = State::multi_basic;
          continue;
        } else if (c == '"') {
          state = State::basic;
        } else if (starts("'''")) {
          out += "'''";
          i += 3;
          state = State::multi_literal;
          continue;
        } else if (c == '\'') {
          state = State::literal;
        }
        break;
      case State::comment:
        if (c == '\n') state = State::plain;
        break;
      case State::basic:
      case State::multi_basic:
        if (c == '\\') {
          // The escaped character is looked at as possible white space in multi-line strings.
          if (trips_white_space_test(text, i + 1)) return std::nullopt;
          // The escaped character is copied together with its backslash, so that \" does not end
          // the string.
          out += c;
          if (i + 1 < text.size()) out += text[i + 1];
          i += 2;
          continue;
        }
        // A line break ends a one-line string even when its closing quote is missing, so the
        // following lines are not taken for string content.
        if (state == State::basic && (c == '"' || c == '\n')) state = State::plain;
        if (state == State::multi_basic && starts("\"\"\"")) {
          // Up to two more quotes may belong to the string's content.
          std::size_t quotes = 0;
          while (i + quotes < text.size() && text[i + quotes] == '"') ++quotes;
          out.append(text.substr(i, quotes));
          i += quotes;
          state = State::plain;
          continue;
        }
        break;
      case State::literal:
        if (c == '\'' || c == '\n') state = State::plain;
        break;
      case State::multi_literal:
        if (starts("'''")) {
          std::size_t quotes = 0;
          while (i + quotes < text.size() && text[i + quotes] == '\'') ++quotes;
          out.append(text.substr(i, quotes));
          i += quotes;
          state = State::plain;
          continue;
        }
        break;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

toml::table parse_toml_or_empty(std::string_view raw_text) {
  const std::optional<std::string> guarded = guard_against_parser_fault(raw_text);
  if (!guarded) return toml::table{};
  const std::string_view text = *guarded;
#if TOML_EXCEPTIONS
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return toml::table{};
  }
#else
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return toml::table{};
  return std::move(parsed).table();
#endif
}

vornic::Result<std::string> dump_toml(const toml::table& table) {
  constexpr toml::format_flags flags = toml::format_flags::allow_unicode_strings |
                                       toml::format_flags::allow_binary_integers |
                                       toml::format_flags::allow_octal_integers |
                                       toml::format_flags::allow_hexadecimal_integers;
  std::ostringstream out;
  out << toml::toml_formatter{table, flags};
  std::string text = std::move(out).str();
  if (injector_utils::to_valid_utf8(text) != text) return vornic::fail("invalid UTF-8 in a key or a string");
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace clients::toml_document
