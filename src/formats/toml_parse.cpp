#include "formats/toml_parse.h"

#include <optional>

namespace clients::toml_parse {

namespace {

std::string describe(const toml::parse_error& error) {
  std::string out(error.description());
  const auto& where = error.source().begin;
  if (where.line > 0) out += " (line " + std::to_string(where.line) + ", column " + std::to_string(where.column) + ")";
  return out;
}

// toml++ 3.3's test for non-ASCII white space reaches an unreachable branch (undefined
// behaviour) for the code points below. The parser asks it between tokens (where TOML allows
// no such character: the text is not valid TOML) and, in multi-line basic strings, after a
// backslash; inside basic strings such a character is therefore written as its \u escape,
// which stands for the same string.
bool trips_white_space_test(unsigned code) {
  return (code >= 0xA1 && code <= 0x499) || (code >= 0x2C5E && code <= 0x2FFF) ||
         (code >= 0x3001 && code <= 0x3057) || (code >= 0xFB26 && code <= 0xFEFE);
}

// The code point of the two- or three-byte UTF-8 sequence at `at`, or 0.
unsigned code_point_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto b0 = static_cast<unsigned char>(text[at]);
  auto continuation = [&](std::size_t k) {
    return at + k < text.size() && (static_cast<unsigned char>(text[at + k]) & 0xC0) == 0x80;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF && continuation(1))
    return ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[at + 1]) & 0x3Fu);
  if (b0 >= 0xE0 && b0 <= 0xEF && continuation(1) && continuation(2))
    return ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[at + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(text[at + 2]) & 0x3Fu);
  return 0;
}

std::size_t sequence_width(unsigned code) { return code < 0x800 ? 2 : 3; }

bool trips_white_space_test(std::string_view text, std::size_t at) {
  return trips_white_space_test(code_point_at(text, at));
}

std::optional<std::string> guard_against_parser_fault(std::string_view text) {
  bool any = false;
  for (std::size_t i = 0; i < text.size() && !any; ++i) any = trips_white_space_test(text, i);
  if (!any) return std::string(text);

  enum class State { plain, comment, basic, multi_basic, literal, multi_literal };
  State state = State::plain;
  // The last character outside strings and comments other than blanks. A quote opens a string
  // only where a key or a value may start; anywhere else (`1979-05-'27`) the text is not TOML and
  // the parser's idea of where strings are may differ from ours, so such text is refused here.
  char last_significant = '\n';
  // Whether the last "[" or "{" stood where an array, a table or a header may open (after a
  // garbled value, `1979--7['x`, it does not, and neither may a string start after it).
  bool opener_placed = true;
  // Likewise an "=" that follows another one on the same line (`9 = 9=` then a quote) ends no key.
  bool equals_seen = false;
  bool equals_placed = true;
  auto may_start_string = [&] {
    if (last_significant == '[' || last_significant == '{') return opener_placed;
    if (last_significant == '=') return equals_placed;
    // a dot joins the parts of a key, which come before the line's "=" (`a.'b' = 1`); after it the
    // dot belongs to a value (`[3.'x`) and no string may start there
    if (last_significant == '.') return !equals_seen;
    return last_significant == '\n' || last_significant == '=' || last_significant == ',' || last_significant == '.';
  };
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const bool in_basic = state == State::basic || state == State::multi_basic;
    if (trips_white_space_test(text, i)) {
      if (state == State::plain) return std::nullopt;
      const unsigned code = code_point_at(text, i);
      if (in_basic) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
      } else {
        out.append(text.substr(i, sequence_width(code)));
      }
      i += sequence_width(code);
      continue;
    }
    auto starts = [&](std::string_view token) { return text.substr(i, token.size()) == token; };
    switch (state) {
      case State::plain:
        if ((c == '"' || c == '\'') && !may_start_string()) return std::nullopt;
        if (c == '[' || c == '{') opener_placed = may_start_string();
        if (c == '=') {
          equals_placed = !equals_seen;
          equals_seen = true;
        } else if (c == '\n' || c == ',' || c == '{') {
          equals_seen = false;
        }
        if (c != ' ' && c != '\t' && c != '\r') last_significant = c;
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
        if (c == '\n') {
          state = State::plain;
          last_significant = '\n';
          equals_seen = false;  // a comment ends its line: the next "=" is the next key's
        }
        break;
      case State::basic:
      case State::multi_basic:
        if (c == '\\') {
          // The escaped character is looked at as possible white space in multi-line strings.
          if (trips_white_space_test(text, i + 1)) return std::nullopt;
          out += c;
          if (i + 1 < text.size()) out += text[i + 1];
          i += 2;
          continue;
        }
        if (state == State::basic && (c == '"' || c == '\n')) {
          state = State::plain;
          last_significant = c;
        }
        if (state == State::multi_basic && starts("\"\"\"")) {
          // Up to two more quotes may belong to the string's content.
          std::size_t quotes = 0;
          while (i + quotes < text.size() && text[i + quotes] == '"') ++quotes;
          out.append(text.substr(i, quotes));
          i += quotes;
          state = State::plain;
          last_significant = '"';
          continue;
        }
        break;
      case State::literal:
        if (c == '\'' || c == '\n') {
          state = State::plain;
          last_significant = c;
        }
        break;
      case State::multi_literal:
        if (starts("'''")) {
          std::size_t quotes = 0;
          while (i + quotes < text.size() && text[i + quotes] == '\'') ++quotes;
          out.append(text.substr(i, quotes));
          i += quotes;
          state = State::plain;
          last_significant = '\'';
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

vornic::Result<toml::table> parse_toml(std::string_view raw_text) {
  const std::optional<std::string> guarded = guard_against_parser_fault(raw_text);
  if (!guarded) return vornic::fail("a white-space character where TOML allows none");
  const std::string_view text = *guarded;
#if TOML_EXCEPTIONS
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    return vornic::fail(describe(error));
  }
#else
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return vornic::fail(describe(parsed.error()));
  return std::move(parsed).table();
#endif
}

toml::table parse_toml_or_empty(std::string_view text) {
  auto parsed = parse_toml(text);
  if (!parsed) return toml::table{};
  return std::move(*parsed);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t width = 0;
    if (b0 < 0x80) {
      width = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      width = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      width = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      width = 4;
    }
    if (width == 0 || i + width > text.size()) return false;
    for (std::size_t k = 1; k < width; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    if (width >= 3) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]);
      if (b0 == 0xE0 && b1 < 0xA0) return false;   // overlong
      if (b0 == 0xED && b1 >= 0xA0) return false;  // surrogate
      if (b0 == 0xF0 && b1 < 0x90) return false;   // overlong
      if (b0 == 0xF4 && b1 >= 0x90) return false;  // beyond U+10FFFF
    }
    i += width;
  }
  return true;
}

}  // namespace clients::toml_parse
