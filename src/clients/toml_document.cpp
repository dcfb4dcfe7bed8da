#include "clients/toml_document.h"

#include <sstream>

#include "clients/injector_utils.h"

namespace clients::toml_document {

toml::table parse_toml_or_empty(std::string_view text) {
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
