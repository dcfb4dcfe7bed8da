/*
 * Builds text that another parser will take apart again. The command line is the program followed
 * by each argument passed through quote_argument, which counts runs of backslashes because their
 * meaning depends on whether a quote follows. The single-quote functions only double quote
 * characters.
 */
#include "platform/windows/portable/command_line.h"

namespace platform::windows {

std::string quote_argument(const std::string& arg) {
  // Backslashes need no doubling here, as they are literal unless a quote follows.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote becomes three: two for the backslash, one for the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so `C:\my dir\` must end in two backslashes.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::optional<std::string> build_command_line(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty() || program.find_first_of("\"\r\n") != std::string::npos) return std::nullopt;
  // Checked separately because the character set above is a C string, which a NUL would end.
  if (program.find('\0') != std::string::npos) return std::nullopt;
  std::string line = program.find_first_of(" \t") == std::string::npos ? program : "\"" + program + "\"";
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return std::nullopt;
    line += ' ';
    line += quote_argument(arg);
  }
  return line;
}

std::string escape_single_quoted(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\'') {
      out += "''";
      continue;
    }
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < value.size() &&
        static_cast<unsigned char>(value[i + 1]) == 0x80) {
      auto third = static_cast<unsigned char>(value[i + 2]);
      if (third >= 0x98 && third <= 0x9B) {
        std::string quote = value.substr(i, 3);
        out += quote;
        out += quote;
        // With the loop's own ++i this passes all three bytes.
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string single_quoted(const std::string& value) {
  std::string out(1, '\'');
  out += escape_single_quoted(value);
  out += '\'';
  return out;
}

}  // namespace platform::windows
