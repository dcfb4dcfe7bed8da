#include "formats/json_edit.h"
#include "formats/span_edits.h"

#include <algorithm>
#include <set>
#include <vector>

namespace clients::json_edit {

using nlohmann::json;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether brackets nest deeper than `limit` anywhere outside strings (comments already blank).
bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return false;
}

std::string_view without_bom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace

namespace {

// The position after the string that starts at `at` (its closing quote, or the line's end).
std::size_t after_string(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  for (; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i) {
    if (text[i] == '\\') ++i;
  }
  return i < text.size() ? i + 1 : i;
}

// Comments replaced by blanks (line breaks kept).
std::string blank_out_comments(std::string_view text) {
  std::string out(text);
  const std::size_t n = out.size();
  for (std::size_t i = 0; i < n;) {
    const char c = out[i];
    if (c == '"') {
      i = after_string(out, i);
      continue;
    }
    if (c == '/' && i + 1 < n && out[i + 1] == '/') {
      while (i < n && out[i] != '\n') out[i++] = ' ';
      continue;
    }
    if (c == '/' && i + 1 < n && out[i + 1] == '*') {
      const std::size_t close = out.find("*/", i + 2);
      if (close == std::string::npos) return out;  // an unfinished comment stays: the text is not JSONC
      for (std::size_t k = i; k < close + 2; ++k) {
        if (out[k] != '\n' && out[k] != '\r') out[k] = ' ';
      }
      i = close + 2;
      continue;
    }
    ++i;
  }
  return out;
}

}  // namespace

std::string blank_out_jsonc(std::string_view text) {
  std::string out = blank_out_comments(text);
  const std::size_t n = out.size();
  // Trailing commas: a comma after a value, followed (after blanks) by a closing bracket.
  for (std::size_t i = 0; i < n;) {
    const char c = out[i];
    if (c == '"') {
      i = after_string(out, i);
      continue;
    }
    if (c == ',') {
      std::size_t k = i + 1;
      while (k < n && is_blank(out[k])) ++k;
      std::size_t before = i;
      while (before > 0 && is_blank(out[before - 1])) --before;
      const bool after_value = before > 0 && out[before - 1] != '{' && out[before - 1] != '[' && out[before - 1] != ',';
      if (after_value && k < n && (out[k] == '}' || out[k] == ']')) out[i] = ' ';
    }
    ++i;
  }
  return out;
}

vornic::Result<json> parse_jsonc(std::string_view text) {
  const std::string blanked = blank_out_jsonc(text);
  std::string_view body = without_bom(blanked);
  if (std::all_of(body.begin(), body.end(), is_blank)) return json::object();
  if (nests_deeper_than(body, kMaxDepth))
    return vornic::fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  try {
    return json::parse(body);
  } catch (const json::exception& error) {  // parse errors, and numbers out of range (1e400)
    std::string what = error.what();
    if (auto bracket = what.find("] "); what.rfind("[json.exception", 0) == 0 && bracket != std::string::npos)
      what = what.substr(bracket + 2);
    return vornic::fail(what);
  }
}

namespace {

constexpr std::size_t npos = std::string::npos;

struct Member {
  std::string key;
  std::size_t key_begin = 0;
  std::size_t value = 0;  // node index
  std::size_t comma = npos;
};

struct Node {
  char kind = 's';  // 'o' object, 'a' array, 's' anything else
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<Member> members;
};

// The document's structure over the blanked text: where every value and member stands.
class SpanReader {
 public:
  explicit SpanReader(std::string_view text) : text_(text) {}

  std::optional<std::size_t> read_document() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    auto root = value(0);
    skip_blanks();
    if (!root || at_ != text_.size()) return std::nullopt;
    return root;
  }

  std::vector<Node> nodes;

 private:
  void skip_blanks() {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
  }

  bool string_end() {
    // at_ on the opening quote; leaves at_ after the closing one.
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return true;
      }
    }
    return false;
  }

  std::optional<std::size_t> value(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    skip_blanks();
    if (at_ >= text_.size()) return std::nullopt;
    const std::size_t index = nodes.size();
    nodes.push_back(Node{});
    nodes[index].begin = at_;
    const char c = text_[at_];
    if (c == '{') {
      nodes[index].kind = 'o';
      ++at_;
      std::set<std::string> seen;
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
      } else {
        while (true) {
          skip_blanks();
          if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
          Member member;
          member.key_begin = at_;
          if (!string_end()) return std::nullopt;
          json key = json::parse(text_.substr(member.key_begin, at_ - member.key_begin), nullptr, false);
          if (!key.is_string()) return std::nullopt;
          member.key = key.get<std::string>();
          if (!seen.insert(member.key).second) return std::nullopt;  // duplicate keys: not handled
          skip_blanks();
          if (at_ >= text_.size() || text_[at_] != ':') return std::nullopt;
          ++at_;
          auto child = value(depth + 1);
          if (!child) return std::nullopt;
          member.value = *child;
          skip_blanks();
          if (at_ < text_.size() && text_[at_] == ',') {
            member.comma = at_;
            ++at_;
            nodes[index].members.push_back(std::move(member));
            skip_blanks();
            if (at_ < text_.size() && text_[at_] == '}') {  // a trailing comma
              ++at_;
              break;
            }
            continue;
          }
          nodes[index].members.push_back(std::move(member));
          if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            break;
          }
          return std::nullopt;
        }
      }
    } else if (c == '[') {
      nodes[index].kind = 'a';
      ++at_;
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
      } else {
        while (true) {
          if (!value(depth + 1)) return std::nullopt;
          skip_blanks();
          if (at_ < text_.size() && text_[at_] == ',') {
            ++at_;
            skip_blanks();
            if (at_ < text_.size() && text_[at_] == ']') {  // a trailing comma
              ++at_;
              break;
            }
            continue;
          }
          if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            break;
          }
          return std::nullopt;
        }
      }
    } else if (c == '"') {
      if (!string_end()) return std::nullopt;
    } else {
      while (at_ < text_.size() && !is_blank(text_[at_]) && text_[at_] != ',' && text_[at_] != '}' &&
             text_[at_] != ']')
        ++at_;
      if (at_ == nodes[index].begin) return std::nullopt;
    }
    nodes[index].end = at_;
    return index;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

using Edit = SpanEdit;

class Editor {
 public:
  Editor(std::string_view original, std::string_view blanked, std::vector<Node> nodes)
      : original_(original), blanked_(blanked), nodes_(std::move(nodes)) {
    newline_ = original.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  }

  bool edit(std::size_t index, const json& before, const json& after) {
    const Node& node = nodes_[index];
    if (before == after) return true;
    if (node.kind != 'o' || !before.is_object() || !after.is_object()) {
      replace_value(node, after);
      return true;
    }
    std::vector<bool> kept(node.members.size(), true);
    bool removed_any = false;
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      if (!after.contains(node.members[i].key)) {
        kept[i] = false;
        removed_any = true;
      }
    }
    std::vector<std::string> added;
    for (const auto& [key, value] : after.items()) {
      if (!before.contains(key)) added.push_back(key);
    }
    if (removed_any && !added.empty()) {
      replace_value(node, after);
      return true;
    }
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      if (!kept[i]) continue;
      const Member& member = node.members[i];
      if (!edit(member.value, before.at(member.key), after.at(member.key))) return false;
    }
    if (removed_any) remove_members(node, kept);
    if (!added.empty()) add_members(node, after, added);
    return true;
  }

  std::optional<std::string> apply() const { return apply_span_edits(original_, edits_); }

 private:
  std::size_t line_start(std::size_t at) const {
    const std::size_t found = original_.rfind('\n', at == 0 ? 0 : at - 1);
    return at == 0 || found == npos ? 0 : found + 1;
  }

  // Whether only blanks stand between the start of the line and `at`.
  bool first_on_line(std::size_t at) const {
    const std::size_t start = line_start(at);
    for (std::size_t k = start; k < at; ++k) {
      if (blanked_[k] != ' ' && blanked_[k] != '\t') return false;
    }
    return true;
  }

  std::string indent_of(std::size_t at) const {
    const std::size_t start = line_start(at);
    std::size_t end = start;
    while (end < original_.size() && (original_[end] == ' ' || original_[end] == '\t')) ++end;
    return std::string(original_.substr(start, end - start));
  }

  // Position of the line break that ends the line holding `at` (or the end of the text), when
  // nothing but blanks and comments follows `at` on that line; npos otherwise.
  // A block comment that starts on that line counts as one blank, however many lines it spans.
  std::size_t quiet_line_end(std::size_t at) const {
    std::size_t k = at;
    while (k < blanked_.size() && blanked_[k] != '\n') {
      if (original_.compare(k, 2, "/*") == 0) {
        const std::size_t close = original_.find("*/", k + 2);
        if (close == npos) return npos;
        k = close + 2;
        continue;
      }
      if (original_.compare(k, 2, "//") == 0) {
        while (k < blanked_.size() && blanked_[k] != '\n') ++k;
        break;
      }
      if (blanked_[k] != ' ' && blanked_[k] != '\t' && blanked_[k] != '\r') return npos;
      ++k;
    }
    if (k > at && k <= original_.size() && k > 0 && original_[k - 1] == '\r') return k - 1;
    return k;
  }

  // The indentation step used inside `node`, from its first member's line.
  std::string unit_in(const Node& node) const {
    if (!node.members.empty() && first_on_line(node.members.front().key_begin)) {
      const std::string inner = indent_of(node.members.front().key_begin);
      const std::string outer = indent_of(node.begin);
      if (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0) return inner.substr(outer.size());
    }
    return "  ";
  }

  std::string dump_at(const json& value, const std::string& base, const std::string& unit) const {
    const bool tabs = !unit.empty() && unit.find_first_not_of('\t') == npos;
    const bool spaces = !unit.empty() && unit.find_first_not_of(' ') == npos;
    const int width = (tabs || spaces) ? static_cast<int>(unit.size()) : 2;
    std::string text = value.dump(width, tabs ? '\t' : ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + 64);
    for (char c : text) {
      if (c == '\n') {
        out += newline_;
        out += base;
      } else {
        out += c;
      }
    }
    return out;
  }

  void replace_value(const Node& node, const json& after) {
    const std::string base = indent_of(node.begin);
    edits_.push_back({node.begin, node.end, dump_at(after, base, unit_in(node))});
  }

  std::string member_text(const std::string& key, const json& value, const std::string& base,
                          const std::string& unit, bool compact) const {
    const std::string name = json(key).dump(-1, ' ', false, json::error_handler_t::replace);
    if (compact) return name + ": " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    return name + ": " + dump_at(value, base, unit);
  }

  void add_members(const Node& node, const json& after, const std::vector<std::string>& added) {
    const std::string unit = unit_in(node);
    if (node.members.empty()) {
      replace_value(node, after);
      return;
    }
    const Member& last = node.members.back();
    const Node& last_value = nodes_[last.value];
    const bool own_lines = first_on_line(last.key_begin);
    const std::string indent = indent_of(last.key_begin);
    const std::size_t after_last = last.comma != npos ? last.comma + 1 : last_value.end;
    const std::size_t line_end = own_lines ? quiet_line_end(after_last) : npos;
    std::string text;
    if (line_end != npos) {
      if (last.comma == npos) edits_.push_back({last_value.end, last_value.end, ","});
      for (std::size_t i = 0; i < added.size(); ++i) {
        text += newline_ + indent + member_text(added[i], after.at(added[i]), indent, unit, false);
        if (last.comma != npos || i + 1 < added.size()) text += ",";
      }
      edits_.push_back({line_end, line_end, text});
      return;
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
      if (last.comma == npos || i > 0) text += ", ";
      else text += " ";
      text += member_text(added[i], after.at(added[i]), indent, unit, true);
    }
    if (last.comma != npos) text += ",";
    edits_.push_back({after_last, after_last, text});
  }

  void remove_members(const Node& node, const std::vector<bool>& kept) {
    std::size_t last_kept = npos;
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      if (kept[i]) last_kept = i;
    }
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      if (kept[i]) continue;
      const Member& member = node.members[i];
      std::size_t begin = member.key_begin;
      std::size_t end = member.comma != npos ? member.comma + 1 : nodes_[member.value].end;
      if (first_on_line(begin)) {
        const std::size_t line_end = quiet_line_end(end);
        if (line_end != npos) {
          begin = line_start(begin);
          end = line_end;
          if (end < original_.size() && original_[end] == '\r') ++end;
          if (end < original_.size() && original_[end] == '\n') ++end;
        }
      }
      edits_.push_back({begin, end, ""});
    }
    // Members removed at the end leave the comma of the last one kept dangling.
    if (last_kept != npos && last_kept + 1 < node.members.size() && node.members[last_kept].comma != npos) {
      bool trailing_style = node.members.back().comma != npos;
      if (!trailing_style) {
        const std::size_t comma = node.members[last_kept].comma;
        edits_.push_back({comma, comma + 1, ""});
      }
    }
  }

  std::string_view original_;
  std::string_view blanked_;
  std::vector<Node> nodes_;
  std::vector<Edit> edits_;
  std::string newline_;
};

}  // namespace

std::optional<std::string> edit_in_place_unchecked(std::string_view text, const json& after) {
  auto before = parse_jsonc(text);
  if (!before) return std::nullopt;
  return edit_in_place_unchecked(text, *before, after);
}

std::optional<std::string> edit_in_place_unchecked(std::string_view text, const json& before, const json& after) {
  if (!after.is_object() || !before.is_object()) return std::nullopt;
  if (before == after) return std::string(text);
  // The structure is read with comments blanked but trailing commas kept, so that their
  // positions are known.
  const std::string blanked = blank_out_comments(text);
  const std::string_view body = without_bom(blanked);
  if (std::all_of(body.begin(), body.end(), [](char c) { return is_blank(c); })) {
    // Only comments (or nothing): they stay, and the object follows them.
    std::string out(text);
    const std::string nl = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    if (!out.empty() && out.back() != '\n') out += nl;
    std::string dumped = after.dump(2, ' ', false, json::error_handler_t::replace);
    for (std::size_t at = 0; nl.size() == 2 && (at = dumped.find('\n', at)) != std::string::npos; at += 2)
      dumped.insert(at, "\r");
    return out + dumped + nl;
  }
  SpanReader reader(blanked);
  auto root = reader.read_document();
  if (!root) return std::nullopt;
  Editor editor(text, blanked, std::move(reader.nodes));
  if (!editor.edit(*root, before, after)) return std::nullopt;
  return editor.apply();
}

std::optional<std::string> edit_in_place(std::string_view text, const json& before, const json& after) {
  auto edited = edit_in_place_unchecked(text, before, after);
  if (!edited) return std::nullopt;
  auto check = parse_jsonc(*edited);
  if (!check || *check != after) return std::nullopt;
  return edited;
}

namespace {

std::string checked_or_rewrite(std::optional<std::string> edited, const json& after) {
  if (edited) {
    auto check = parse_jsonc(*edited);
    if (check && *check == after) return std::move(*edited);
  }
  return after.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string edit_or_rewrite(std::string_view text, const json& after) {
  return checked_or_rewrite(edit_in_place_unchecked(text, after), after);
}

std::string edit_or_rewrite(std::string_view text, const json& before, const json& after) {
  return checked_or_rewrite(edit_in_place_unchecked(text, before, after), after);
}

}  // namespace clients::json_edit
