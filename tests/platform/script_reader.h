// Independent readers used by the platform tests: they re-read generated command lines and
// PowerShell scripts by the documented rules, without sharing code with the builders.
#pragma once

#include <string>
#include <vector>

namespace platform_test {

// A PowerShell script split into the code outside single-quoted literals and the values of
// those literals. Quote characters: ' and U+2018..U+201B; two quote characters in a row inside
// a literal stand for one.
struct ScannedScript {
  std::string code;                    // everything outside literals, each literal shown as ''
  std::vector<std::string> literals;   // the literals' values in order
  bool unterminated = false;
};

// CommandLineToArgvW's documented rules: argv[0] runs to the next space or tab, or between
// quotes without escapes; then 2n backslashes + quote = n backslashes and a quote that opens
// or closes a quoted part, 2n+1 backslashes + quote = n backslashes and a literal quote,
// backslashes elsewhere are literal, space and tab outside quotes end an argument.
inline std::vector<std::string> parse_command_line(const std::string& line) {
  std::vector<std::string> argv;
  std::size_t i = 0;
  std::string first;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') first += line[i++];
    if (i < line.size()) ++i;
  }
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') first += line[i++];
  argv.push_back(first);

  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (c == '\\') {
        std::size_t count = 0;
        while (i < line.size() && line[i] == '\\') {
          ++count;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(count, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      arg += c;
      ++i;
    }
    argv.push_back(arg);
  }
  return argv;
}

namespace detail {

// Length of the quote character at `i` (1 or 3 bytes), or 0.
inline std::size_t quote_at(const std::string& s, std::size_t i) {
  if (i >= s.size()) return 0;
  if (s[i] == '\'') return 1;
  if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80) {
    auto third = static_cast<unsigned char>(s[i + 2]);
    if (third >= 0x98 && third <= 0x9B) return 3;
  }
  return 0;
}

}  // namespace detail

// Splits a script into code and single-quoted literals (see ScannedScript).
inline ScannedScript scan_powershell(const std::string& script) {
  ScannedScript scanned;
  std::size_t i = 0;
  while (i < script.size()) {
    std::size_t open = detail::quote_at(script, i);
    if (open == 0) {
      scanned.code += script[i++];
      continue;
    }
    i += open;
    std::string value;
    bool closed = false;
    while (i < script.size()) {
      std::size_t q = detail::quote_at(script, i);
      if (q == 0) {
        value += script[i++];
        continue;
      }
      std::size_t next = detail::quote_at(script, i + q);
      if (next != 0) {  // doubled: one literal quote character
        value += script.substr(i, q);
        i += q + next;
        continue;
      }
      i += q;
      closed = true;
      break;
    }
    scanned.code += "''";
    scanned.literals.push_back(value);
    if (!closed) scanned.unterminated = true;
  }
  return scanned;
}

}  // namespace platform_test
