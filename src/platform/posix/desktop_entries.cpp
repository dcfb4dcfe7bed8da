/*
 * Finds the programs that Linux desktop entries start and pairs each with its entry's lower-case
 * file name. list_desktop_shortcuts walks the folders through collect, which reads Type and Exec
 * with desktop_entry_value and hands the raw Exec text to resolve_exec_program. That splits the
 * text with split_exec and looks for an executable file. No state is kept between calls, and an
 * unreadable folder, an unreadable file or a program that cannot be found drops out without an
 * error.
 */
#include "platform/posix/desktop_entries.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace platform::posix {
namespace fs = std::filesystem;
namespace {

// Carriage return counts as white space, so files with CRLF line ends parse like LF ones.
std::string trim_ascii(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// The string-type escapes of a desktop file value: \s \n \t \r \\.
std::string unescape_value(const std::string& value) {
  // Unknown escapes keep their backslash, as does a lone one at the end. split_exec relies on
  // this: \" and \$ must pass through unchanged for its quoting step to resolve them.
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char next = value[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += next; break;
    }
  }
  return out;
}

bool is_executable_file(const fs::path& path) {
  std::error_code error;
  // Folders usually carry the execute bit too, so access alone would accept them.
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void collect(const fs::path& folder, int depth, const std::string& search_path,
             std::vector<std::pair<std::string, std::string>>& out) {
  std::error_code error;
  // Directory order is unspecified, so entries are gathered and sorted by file name to make the
  // result repeatable. A folder that cannot be opened sets error and yields no entries.
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& entry : entries) {
    std::error_code kind_error;
    if (entry.is_directory(kind_error)) {
      // The listed folder is depth 0, so levels 1 and 2 are entered and deeper ones are not. The
      // limit also ends loops made by links to folders.
      if (depth < 2) collect(entry.path(), depth + 1, search_path, out);
      continue;
    }
    if (entry.path().extension() != ".desktop" || !entry.is_regular_file(kind_error)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    auto type = desktop_entry_value(text.str(), "Type");
    // An entry without a Type line is still taken as an application.
    if (type && *type != "Application") continue;
    auto exec = desktop_entry_value(text.str(), "Exec");
    if (!exec) continue;
    auto program = resolve_exec_program(*exec, search_path);
    if (!program) continue;
    out.emplace_back(lower(entry.path().filename().string()), *program);
  }
}

}  // namespace

std::vector<std::string> split_exec(const std::string& exec) {
  const std::string value = unescape_value(exec);
  std::vector<std::string> args;
  std::string current;
  // in_arg is kept apart from current so that an empty quoted argument counts: a "" b gives three
  // arguments, while repeated blanks add none. An unclosed quote runs to the end of the text.
  bool in_arg = false, quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted) {
      if (c == '\\' && i + 1 < value.size() && std::string("\"`$\\").find(value[i + 1]) != std::string::npos) {
        current += value[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
    } else if (c == '"') {
      quoted = true;
      in_arg = true;
    } else {
      current += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(current);
  return args;
}

std::optional<std::string> resolve_exec_program(const std::string& exec, const std::string& search_path) {
  auto args = split_exec(exec);
  std::size_t index = 0;
  // For "env LANG=C app %F" the index passes env and LANG=C and stops at app. Only the file name
  // is compared, so /usr/bin/env is skipped as well.
  if (index < args.size() && fs::path(args[index]).filename() == "env") {
    ++index;
    while (index < args.size() && (args[index].find('=') != std::string::npos || args[index].starts_with("-"))) ++index;
  }
  if (index >= args.size() || args[index].empty()) return std::nullopt;
  const std::string& program = args[index];
  if (program.find('/') != std::string::npos) {
    if (!is_executable_file(program)) return std::nullopt;
    return program;
  }
  std::size_t start = 0;
  // The last item has no colon after it, so the text's size stands in for one. For "/a:/b" start
  // goes 0, 3, 6, and 6 > 5 ends the loop.
  while (start <= search_path.size()) {
    std::size_t colon = search_path.find(':', start);
    if (colon == std::string::npos) colon = search_path.size();
    std::string dir = search_path.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty() || dir.front() != '/') continue;  // relative PATH entries are not trusted
    fs::path candidate = fs::path(dir) / program;
    if (is_executable_file(candidate)) return candidate.string();
  }
  return std::nullopt;
}

std::optional<std::string> desktop_entry_value(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  bool in_group = false;
  while (std::getline(lines, line)) {
    std::string trimmed = trim_ascii(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed.front() == '[') {
      in_group = trimmed == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos) continue;
    // Only the first '=' splits, so Exec=env A=1 app keeps its assignment. The key must match
    // whole, so Name[de] does not answer for Name, and the first match wins.
    if (trim_ascii(trimmed.substr(0, equals)) == key) return trim_ascii(trimmed.substr(equals + 1));
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> list_desktop_shortcuts(const std::vector<fs::path>& folders,
                                                                        const std::string& search_path) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& folder : folders) collect(folder, 0, search_path, out);
  return out;
}

}  // namespace platform::posix
