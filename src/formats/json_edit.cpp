/*
 * Reads JSONC by overwriting comments and trailing commas with blanks of the same length, so an
 * offset in the blanked text is the same offset in the original. An edit compares the old and new
 * values, has SpanReader record where each value and member stands in the comment-blanked text,
 * and hands those spans with both texts to json_spans::edit_spans. The checked entry points then
 * parse the edited text again and compare it with the wanted value; on a mismatch edit_in_place
 * gives nullopt, while edit_or_rewrite dumps the whole value afresh.
 */
#include "formats/json_edit.h"
#include "formats/json_spans.h"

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
      // A stray closing bracket does not take the count below zero; such malformed text is left
      // for the parser to refuse.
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
  // A backslash skips the character after it, so \" does not end the string. A backslash as the
  // last character leaves i past the end, which is why the return adds one only when i is still
  // inside the text.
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
      // Only a comma with something before it to end is dropped. In "[,]" and "[1,,]" the commas
      // stay, so the parser still refuses those texts.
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
  // Checked before parsing, so no tree deeper than the limit is ever built.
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

using json_spans::Member;
using json_spans::Node;
using json_spans::npos;

// The document's structure over the blanked text: where every value and member stands.
class SpanReader {
 public:
  // Keeps only a view, so the text must outlive the reader.
  explicit SpanReader(std::string_view text) : text_(text) {}

  std::optional<std::size_t> read_document() {
    // The byte-order mark is stepped over, not cut off, so that offsets still count from the first
    // byte of the text.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    auto root = value(0);
    skip_blanks();
    if (!root || at_ != text_.size()) return std::nullopt;
    return root;
  }

  // A parent comes before its children, and values refer to each other by index into this vector.
  // After a failed read it holds a partial structure that must not be used.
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

  // Reads one value at at_, leaves at_ just past it and returns its node's index. The root has
  // depth 0, so a scalar inside 512 brackets has depth 512 and still passes.
  std::optional<std::size_t> value(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    skip_blanks();
    if (at_ >= text_.size()) return std::nullopt;
    // An index and not a reference: reading children appends to nodes, which may move its
    // elements.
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
            // For {"a":1,} this is 6. A member with no comma after it leaves the field at its
            // default.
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
          // The element's index is only tested, not stored: elements get nodes, but the array's
          // node does not link to them.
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
      nodes[index].quote = '"';
      if (!string_end()) return std::nullopt;
    } else {
      // A number or literal is taken as a run of characters up to a blank, comma or closing
      // bracket; its spelling is not checked here. An empty run, as in {"a":}, fails below.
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

}  // namespace

std::optional<std::string> edit_in_place_unchecked(std::string_view text, const json& after) {
  auto before = parse_jsonc(text);
  if (!before) return std::nullopt;
  return edit_in_place_unchecked(text, *before, after);
}

std::optional<std::string> edit_in_place_unchecked(std::string_view text, const json& before, const json& after) {
  if (!after.is_object() || !before.is_object()) return std::nullopt;
  // Equal values return the text byte for byte. Numbers compare by value, so changing 1.0 to 1 is
  // no change.
  if (before == after) return std::string(text);
  // The structure is read with comments blanked but trailing commas kept, so that their
  // positions are known.
  const std::string blanked = blank_out_comments(text);
  const std::string_view body = without_bom(blanked);
  if (std::all_of(body.begin(), body.end(), [](char c) { return is_blank(c); })) {
    // Only comments (or nothing): they stay, and the object follows them.
    std::string out(text);
    const std::string nl = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    // Without this break, a last line such as "// note" would swallow the object's opening brace.
    if (!out.empty() && out.back() != '\n') out += nl;
    // Invalid UTF-8 in a string is written as the replacement character instead of throwing.
    std::string dumped = after.dump(2, ' ', false, json::error_handler_t::replace);
    // Runs only for CRLF texts. The "\r" goes in at the break's position, moving "\n" one further,
    // so the step of 2 passes both and the same break is not found again.
    for (std::size_t at = 0; nl.size() == 2 && (at = dumped.find('\n', at)) != std::string::npos; at += 2)
      dumped.insert(at, "\r");
    return out + dumped + nl;
  }
  // The reader gets the blanked text with its byte-order mark, not body, so that its spans fit the
  // original text.
  SpanReader reader(blanked);
  auto root = reader.read_document();
  if (!root) return std::nullopt;
  return json_spans::edit_spans(text, blanked, std::move(reader.nodes), *root, before, after, json_spans::Style{});
}

std::optional<std::string> edit_in_place(std::string_view text, const json& before, const json& after) {
  auto edited = edit_in_place_unchecked(text, before, after);
  if (!edited) return std::nullopt;
  auto check = parse_jsonc(*edited);
  // This also catches a `before` that does not match the text: if it equals `after`, the text
  // comes back unedited, and its own value is compared here.
  if (!check || *check != after) return std::nullopt;
  return edited;
}

namespace {

std::string checked_or_rewrite(std::optional<std::string> edited, const json& after) {
  if (edited) {
    auto check = parse_jsonc(*edited);
    if (check && *check == after) return std::move(*edited);
  }
  // Reached when the text could not be edited or the edit reads back differently. Comments and
  // layout are lost, and this output is not parsed again.
  return after.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string edit_or_rewrite(std::string_view text, const json& after) {
  // A text that is not valid JSONC gives no edit, so it is replaced as a whole by the dump of
  // `after`.
  return checked_or_rewrite(edit_in_place_unchecked(text, after), after);
}

std::string edit_or_rewrite(std::string_view text, const json& before, const json& after) {
  return checked_or_rewrite(edit_in_place_unchecked(text, before, after), after);
}

}  // namespace clients::json_edit
