#include "formats/toml_document.h"

#include <optional>
#include <sstream>

#include "formats/toml_edit.h"

namespace clients::toml_document {

namespace {

bool reads_back_as(std::string_view text, const toml::table& table) {
  auto parsed = parse_toml(text);
  return parsed && toml_edit::same_tree(*parsed, table);
}

}  // namespace

vornic::Result<std::string> dump_toml(const toml::table& table) {
  constexpr toml::format_flags flags = toml::format_flags::allow_unicode_strings |
                                       toml::format_flags::allow_binary_integers |
                                       toml::format_flags::allow_octal_integers |
                                       toml::format_flags::allow_hexadecimal_integers;
  std::ostringstream out;
  out << toml::toml_formatter{table, flags};
  std::string text = std::move(out).str();
  if (!toml_parse::is_valid_utf8(text)) return vornic::fail("invalid UTF-8 in a key or a string");
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  if (reads_back_as(text, table)) return text;
  // toml++'s writer leaves some keys bare that need quotes (a quote, a tab or a line break in
  // an otherwise bare key); our own writer quotes every key that needs it.
  text = toml_edit::emit_document(table);
  if (reads_back_as(text, table)) return text;
  return vornic::fail("the written document would not read back as the same settings");
}

TomlDocument toml_document_of(std::optional<std::string> text) {
  TomlDocument doc;
  if (!text) return doc;
  doc.text = std::move(*text);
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
