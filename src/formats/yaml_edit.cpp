#include "formats/yaml_edit.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "common/utf8.h"
#include "formats/toml_parse.h"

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

// Lines as YAML reads them: a line ends at CR LF, LF, or a lone CR.
std::vector<Line> split_lines(std::string_view text, std::size_t from) {
  std::vector<Line> lines;
  std::size_t at = from;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    std::size_t next = end;
    if (next < text.size()) next += text.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    lines.push_back({at, end, next});
    at = next;
  }
  return lines;
}

bool blank_or_comment(std::string_view line) {
  std::size_t k = line.find_first_not_of(" \t");
  return k == npos || line[k] == '#';
}

bool valid_utf8(std::string_view text) { return toml_parse::is_valid_utf8(text); }

// One escape of a double-quoted YAML scalar at the start of `text` (a backslash first): its
// character appended to `out`, `used` set to the escape's length. false for an escape YAML does
// not have.
bool decode_escape(std::string_view text, std::string& out, std::size_t& used) {
  if (text.size() < 2) return false;
  static constexpr std::string_view kFrom = "0abtnvfre \"/\\N_LP\t";
  static const char* const kTo[] = {"\0", "\a", "\b", "\t", "\n", "\v", "\f", "\r", "\x1B", " ", "\"", "/", "\\",
                                    "\xC2\x85", "\xC2\xA0", "\xE2\x80\xA8", "\xE2\x80\xA9", "\t"};
  const std::size_t found = kFrom.find(text[1]);
  if (found != std::string_view::npos) {
    if (text[1] == '0') {
      out += '\0';
    } else {
      out += kTo[found];
    }
    used = 2;
    return true;
  }
  const std::size_t digits = text[1] == 'x' ? 2 : text[1] == 'u' ? 4 : text[1] == 'U' ? 8 : 0;
  if (digits == 0 || text.size() < 2 + digits) return false;
  unsigned long code = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[2 + i];
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (value < 0) return false;
    code = code * 16 + static_cast<unsigned long>(value);
  }
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  vornic::utf8::append_utf8(out, code);
  used = 2 + digits;
  return true;
}

// The key of a top-level "key:" line and the offset just after its colon, or nullopt.
std::optional<std::pair<std::string, std::size_t>> top_level_key(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const char first = line[0];
  if (first == '"' || first == '\'') {
    std::string key;
    std::size_t k = 1;
    for (; k < line.size(); ++k) {
      if (first == '"' && line[k] == '\\') {
        std::size_t used = 0;
        if (!decode_escape(line.substr(k), key, used)) return std::nullopt;
        k += used - 1;
        continue;
      }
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

// Anchors (&name) and aliases (*name) outside comments, quoted scalars and block scalars.
// Answers the names of aliases that no anchor before them defines.
std::set<std::string> undefined_aliases(std::string_view text) {
  std::set<std::string> defined;
  std::set<std::string> undefined;
  const std::vector<Line> lines = split_lines(text, 0);
  bool in_block = false;
  std::size_t block_indent = 0;
  for (const Line& l : lines) {
    std::string_view line = text.substr(l.begin, l.end - l.begin);
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    if (in_block) {
      if (indent == line.size() || indent > block_indent) continue;
      in_block = false;
    }
    std::size_t content_end = line.size();
    for (std::size_t k = indent; k < line.size(); ++k) {
      const char c = line[k];
      const bool token_start = k == 0 || std::string_view(" \t[{,").find(line[k - 1]) != npos;
      if (c == '#' && (k == 0 || line[k - 1] == ' ' || line[k - 1] == '\t')) {
        content_end = k;
        break;
      }
      if ((c == '"' || c == '\'') && token_start) {
        for (++k; k < line.size(); ++k) {
          if (c == '"' && line[k] == '\\') {
            ++k;
          } else if (line[k] == c) {
            if (c == '\'' && k + 1 < line.size() && line[k + 1] == '\'') {
              ++k;
              continue;
            }
            break;
          }
        }
        continue;
      }
      if ((c == '&' || c == '*') && token_start && k + 1 < line.size()) {
        std::size_t end = k + 1;
        while (end < line.size() && std::string_view(" \t,[]{}").find(line[end]) == npos) ++end;
        if (end == k + 1) continue;
        std::string name(line.substr(k + 1, end - k - 1));
        if (c == '&') {
          defined.insert(std::move(name));
        } else if (!defined.count(name)) {
          undefined.insert(std::move(name));
        }
        k = end - 1;
      }
    }
    // A block scalar ("|", ">", with indicators) starts: its lines are text.
    std::string_view head = line.substr(0, content_end);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
    std::size_t k = head.size();
    while (k > 0 && (std::isdigit(static_cast<unsigned char>(head[k - 1])) || head[k - 1] == '+' || head[k - 1] == '-')) --k;
    if (k > 0 && (head[k - 1] == '|' || head[k - 1] == '>') && (k == 1 || head[k - 2] == ' ')) {
      in_block = true;
      block_indent = indent;
    }
  }
  return undefined;
}

// The anchor (&name) that starts a value, or "".
std::string leading_anchor(std::string_view value) {
  std::size_t k = value.find_first_not_of(" \t");
  if (k == npos) return {};
  if (value[k] == '!') {  // a tag may stand before the anchor
    k = value.find_first_of(" \t", k);
    if (k == npos) return {};
    k = value.find_first_not_of(" \t", k);
    if (k == npos) return {};
  }
  if (value[k] != '&') return {};
  std::size_t end = k + 1;
  while (end < value.size() && std::string_view(" \t,[]{}").find(value[end]) == npos) ++end;
  return std::string(value.substr(k, end - k));
}

struct Document {
  std::vector<Line> lines;
  std::vector<Entry> entries;
  std::map<std::string, std::size_t> seen;
};

vornic::Result<Document> read_document(std::string_view text) {
  if (!valid_utf8(text)) return vornic::fail("the file is not valid UTF-8");
  const std::size_t body = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  Document doc;
  doc.lines = split_lines(text, body);
  const std::vector<Line>& lines = doc.lines;
  std::vector<Entry>& entries = doc.entries;
  std::map<std::string, std::size_t>& seen = doc.seen;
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
  return doc;
}

vornic::Result<std::string> edit(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace

vornic::Result<std::string> set_top_level_scalars(std::string_view text,
                                                  const std::vector<std::pair<std::string, std::string>>& values) {
  auto out = edit(text, values);
  if (!out) return out;
  // The result is read again before it is written: every key holds the value set, and no alias
  // lost its anchor.
  auto again = read_document(*out);
  if (!again) return vornic::fail("the edited file would not read back (" + again.error() + ")");
  for (const auto& [key, value] : values) {
    auto found = again->seen.find(key);
    if (found == again->seen.end()) return vornic::fail("the edited file would not hold \"" + key + "\"");
    const Entry& entry = again->entries[found->second];
    std::string_view own = std::string_view(*out).substr(entry.value_begin, entry.line_end - entry.value_begin);
    if (own.find(value) == npos || entry.value_end > entry.line_end + 2)
      return vornic::fail("the edited file would not hold \"" + key + "\" as set");
  }
  const std::set<std::string> broken_before = undefined_aliases(text);
  for (const std::string& name : undefined_aliases(*out)) {
    if (!broken_before.count(name))
      return vornic::fail("the anchor &" + name + " is inside a value that would be replaced, and *" + name +
                          " uses it elsewhere");
  }
  return out;
}

namespace {

vornic::Result<std::string> edit(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
  auto doc = read_document(text);
  if (!doc) return doc.failure();
  const std::vector<Line>& lines = doc->lines;
  const std::vector<Entry>& entries = doc->entries;
  const std::map<std::string, std::size_t>& seen = doc->seen;

  struct Replacement {
    std::size_t begin, end;
    std::string text;
  };
  // New lines end as the file's lines do (CR LF, LF, or a lone CR).
  const std::string nl = text.find("\r\n") != npos                           ? "\r\n"
                         : text.find('\n') == npos && text.find('\r') != npos ? "\r"
                                                                              : "\n";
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
    // An anchor on the value stays with the new value, so that its aliases still resolve; one on
    // a mapping or list that is used elsewhere cannot stay meaningful: refused.
    std::string anchor = leading_anchor(own);
    if (!anchor.empty()) {
      const std::string alias = "*" + anchor.substr(1);
      const bool used = text.find(alias) != npos;
      const std::size_t after_anchor = own.find(anchor) + anchor.size();
      const std::size_t rest = own.find_first_not_of(" \t", after_anchor);
      const bool scalar = one_line && rest != npos && std::string_view("[{|>").find(own[rest]) == npos;
      if (used && !scalar)
        return vornic::fail("the value of \"" + key + "\" is a mapping or list with the anchor " + anchor +
                            " that is used elsewhere");
      anchor += ' ';
    }
    replacements.push_back({entry.value_begin, end, " " + anchor + value + kept_comment});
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
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += nl;
    out += appended;
  }
  return out;
}

}  // namespace

}  // namespace clients::yaml_edit
