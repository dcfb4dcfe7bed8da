#include "formats/yaml_edit.h"

#include <algorithm>
#include <map>
#include <optional>

namespace clients::yaml_edit {

namespace {

constexpr std::size_t npos = std::string::npos;

struct Line {
  std::size_t begin;
  std::size_t end;       // before the line break
  std::size_t next;      // after the line break
};

struct Entry {
  std::string key;
  std::size_t value_begin;  // just after the colon
  std::size_t value_end;    // end of the value block (start of the first line after it)
  std::size_t line_end;     // end of the key's own line (before its line break)
};

std::vector<Line> split_lines(std::string_view text, std::size_t from) {
  std::vector<Line> lines;
  std::size_t at = from;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::size_t end = nl == npos ? text.size() : nl;
    std::size_t content_end = end > at && text[end - 1] == '\r' ? end - 1 : end;
    lines.push_back({at, content_end, nl == npos ? text.size() : nl + 1});
    at = nl == npos ? text.size() : nl + 1;
  }
  return lines;
}

bool blank_or_comment(std::string_view line) {
  std::size_t k = line.find_first_not_of(" \t");
  return k == npos || line[k] == '#';
}

// The key of a top-level "key:" line and the offset just after its colon, or nullopt.
std::optional<std::pair<std::string, std::size_t>> top_level_key(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const char first = line[0];
  if (first == '"' || first == '\'') {
    std::string key;
    std::size_t k = 1;
    for (; k < line.size(); ++k) {
      if (first == '"' && line[k] == '\\') return std::nullopt;  // escaped keys: not handled
      if (line[k] == first) {
        if (first == '\'' && k + 1 < line.size() && line[k + 1] == '\'') {
          key += '\'';
          ++k;
          continue;
        }
        break;
      }
      key += line[k];
    }
    if (k >= line.size()) return std::nullopt;
    ++k;
    while (k < line.size() && line[k] == ' ') ++k;
    if (k >= line.size() || line[k] != ':') return std::nullopt;
    if (k + 1 < line.size() && line[k + 1] != ' ' && line[k + 1] != '\t') return std::nullopt;
    return std::pair{key, k + 1};
  }
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>%@`";
  if (kIndicators.find(first) != npos || first == ' ' || first == '\t') return std::nullopt;
  // The first ": " (or a colon at the end of the line) ends a plain key.
  for (std::size_t k = 0; k < line.size(); ++k) {
    if (line[k] == '#' && k > 0 && (line[k - 1] == ' ' || line[k - 1] == '\t')) return std::nullopt;
    if (line[k] != ':') continue;
    if (k + 1 < line.size() && line[k + 1] != ' ' && line[k + 1] != '\t') continue;
    std::size_t key_end = k;
    while (key_end > 0 && (line[key_end - 1] == ' ' || line[key_end - 1] == '\t')) --key_end;
    return std::pair{std::string(line.substr(0, key_end)), k + 1};
  }
  return std::nullopt;
}

// Where a trailing comment starts in a one-line scalar value (`value` starts after the colon),
// or npos when there is none or the value is not a simple scalar.
std::size_t comment_start(std::string_view value) {
  std::size_t k = value.find_first_not_of(" \t");
  if (k == npos) return npos;
  if (value[k] == '"' || value[k] == '\'') {
    const char quote = value[k];
    for (++k; k < value.size(); ++k) {
      if (quote == '"' && value[k] == '\\') {
        ++k;
        continue;
      }
      if (value[k] == quote) {
        if (quote == '\'' && k + 1 < value.size() && value[k + 1] == '\'') {
          ++k;
          continue;
        }
        break;
      }
    }
    if (k >= value.size()) return npos;
    ++k;
  } else if (std::string_view("|>[{&*!").find(value[k]) != npos) {
    return npos;
  }
  for (; k < value.size(); ++k) {
    if (value[k] == '#' && (value[k - 1] == ' ' || value[k - 1] == '\t')) {
      std::size_t start = k;
      while (start > 0 && (value[start - 1] == ' ' || value[start - 1] == '\t')) --start;
      return start;
    }
  }
  return npos;
}

}  // namespace

vornic::Result<std::string> set_top_level_scalars(std::string_view text,
                                                  const std::vector<std::pair<std::string, std::string>>& values) {
  const std::size_t body = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  const std::vector<Line> lines = split_lines(text, body);
  std::vector<Entry> entries;
  std::map<std::string, std::size_t> seen;
  bool started = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (blank_or_comment(line)) continue;
    if (line.rfind("---", 0) == 0 && (line.size() == 3 || line[3] == ' ' || line[3] == '#')) {
      if (started) return vornic::fail("several documents in one file");
      started = true;
      if (!blank_or_comment(line.substr(3))) return vornic::fail("content on the document start line");
      continue;
    }
    if (line.rfind("...", 0) == 0) return vornic::fail("a document end marker");
    if (line[0] == '%') {
      if (started) return vornic::fail("a directive inside the document");
      continue;
    }
    started = true;
    if (line[0] == ' ' || line[0] == '\t') {
      if (entries.empty()) return vornic::fail("line " + std::to_string(i + 1) + ": indented content before the first key");
      if (line[0] == '\t' && line.find_first_not_of('\t') != npos && line[line.find_first_not_of('\t')] != '#')
        return vornic::fail("line " + std::to_string(i + 1) + ": a tab where indentation belongs");
      entries.back().value_end = lines[i].next;
      continue;
    }
    if (line[0] == '-' && (line.size() == 1 || line[1] == ' ') && !entries.empty()) {
      // A block sequence at the key's own indentation belongs to the key above.
      entries.back().value_end = lines[i].next;
      continue;
    }
    auto key = top_level_key(line);
    if (!key) return vornic::fail("line " + std::to_string(i + 1) + ": the top level is not a block mapping");
    if (!seen.emplace(key->first, entries.size()).second)
      return vornic::fail("line " + std::to_string(i + 1) + ": the key \"" + key->first + "\" appears twice");
    entries.push_back({key->first, lines[i].begin + key->second, lines[i].next, lines[i].end});
  }

  struct Replacement {
    std::size_t begin, end;
    std::string text;
  };
  const std::string nl = text.find("\r\n") != npos ? "\r\n" : "\n";
  std::vector<Replacement> replacements;
  std::string appended;
  for (const auto& [key, value] : values) {
    auto found = seen.find(key);
    if (found == seen.end()) {
      appended += key + ": " + value + nl;
      continue;
    }
    const Entry& entry = entries[found->second];
    std::string_view own = text.substr(entry.value_begin, entry.line_end - entry.value_begin);
    std::string kept_comment;
    const bool one_line = entry.value_end <= entry.line_end + 2;
    if (one_line) {
      if (std::size_t comment = comment_start(own); comment != npos) kept_comment = std::string(own.substr(comment));
    }
    // The block ends with the key's last content line: blank and comment lines after it stay.
    std::size_t end = entry.line_end;
    for (const Line& line : lines) {
      if (line.begin <= entry.line_end || line.begin >= entry.value_end) continue;
      if (!blank_or_comment(text.substr(line.begin, line.end - line.begin))) end = line.end;
    }
    replacements.push_back({entry.value_begin, end, " " + value + kept_comment});
  }
  std::string out;
  out.reserve(text.size() + appended.size() + 64);
  std::size_t at = 0;
  std::sort(replacements.begin(), replacements.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
  for (const auto& replacement : replacements) {
    out.append(text.substr(at, replacement.begin - at));
    out.append(replacement.text);
    at = replacement.end;
  }
  out.append(text.substr(at));
  if (!appended.empty()) {
    if (!out.empty() && out.back() != '\n') out += nl;
    out += appended;
  }
  return out;
}

}  // namespace clients::yaml_edit
