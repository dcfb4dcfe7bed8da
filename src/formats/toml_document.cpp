#include "formats/toml_document.h"

#include <optional>
#include <sstream>

#include "clients/injector_utils.h"
#include "formats/toml_edit.h"

namespace clients::toml_document {

namespace {

std::string describe(const toml::parse_error& error) {
  std::string out(error.description());
  const auto& where = error.source().begin;
  if (where.line > 0) out += " (line " + std::to_string(where.line) + ", column " + std::to_string(where.column) + ")";
  return out;
}

bool reads_back_as(std::string_view text, const toml::table& table) {
  auto parsed = parse_toml(text);
  return parsed && toml_edit::same_tree(*parsed, table);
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
  auto may_start_string = [&] {
    return last_significant == '\n' || last_significant == '=' || last_significant == '[' ||
           last_significant == ',' || last_significant == '{' || last_significant == '.';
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
  if (reads_back_as(text, table)) return text;
  // toml++'s writer leaves some keys bare that need quotes (a quote, a tab or a line break in
  // an otherwise bare key); our own writer quotes every key that needs it.
  text = toml_edit::emit_document(table);
  if (reads_back_as(text, table)) return text;
  return vornic::fail("the written document would not read back as the same settings");
}

TomlDocument load_toml(const std::filesystem::path& path) {
  TomlDocument doc;
  auto text = injector_utils::read_existing_file(path);
  if (!text) {
    doc.state = TomlState::unreadable;
    doc.problem = text.error();
    return doc;
  }
  if (!*text) return doc;
  doc.text = std::move(**text);
  auto parsed = parse_toml(doc.text);
  if (!parsed) {
    doc.state = TomlState::unparsable;
    doc.problem = parsed.error();
    return doc;
  }
  doc.table = std::move(*parsed);
  doc.state = TomlState::parsed;
  return doc;
}

vornic::Result<TomlDocument> load_toml_for_change(const std::filesystem::path& path) {
  TomlDocument doc = load_toml(path);
  if (doc.state == TomlState::unreadable) return vornic::fail(doc.problem);  // already the full text
  if (doc.state == TomlState::unparsable)
    return vornic::fail(injector_utils::not_understood_file_text(path, "TOML", doc.problem));
  return doc;
}

vornic::Result<std::string> document_text(const TomlDocument& doc, const toml::table& after) {
  if (doc.state == TomlState::parsed) {
    // A file that was read and understood is never written anew: that would lose its comments
    // and its order.
    if (auto edited = toml_edit::edit_in_place(doc.text, doc.table, after)) return std::move(*edited);
    return vornic::fail(kNotEditableInPlace);
  }
  return dump_toml(after);
}

}  // namespace clients::toml_document
