/*
 * Edits a JSON or JSON5 text where it stands, and writes single values in either syntax.
 * edit_spans hands the text and its node table to an Editor, whose edit() walks the nodes side by
 * side with the old and the new value. Nothing is changed during the walk: each difference becomes
 * a SpanEdit with offsets into the original text, collected in one list. New text comes from
 * dump_json5 or the library's writer, laid out with the indentation and line break found around
 * the change. apply() comes last and splices the list into a copy, or yields nullopt if two edits
 * overlap.
 */
#include "formats/json_spans.h"

#include <cmath>

#include "formats/span_edits.h"

namespace clients::json_spans {

using nlohmann::json;

// Recurses by hand so that the NaN rule also holds deep inside a container. Objects match by size
// and key, arrays by position. The editor relies on this to leave a subtree alone, so a result of
// true means that no byte of it changes.
bool same_value(const json& a, const json& b) {
  if (a.is_number_float() && b.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return (std::isnan(x) && std::isnan(y)) || x == y;
  }
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same_value(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  }
  // Pairs of unlike kinds end up here and follow the library's own comparison: the integer 1
  // equals the float 1.0, so such a change produces no edit.
  return a == b;
}

namespace {

// Accepts ASCII names such as a1 or $x; the empty key, 1a and names with other letters are
// refused. A refused key is merely written in quotes, so being strict here costs nothing.
bool is_identifier(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Escapes the chosen quote and leaves the other one as it is: with a single quote, it's "x"
// becomes 'it\'s "x"'. Apart from the two separators handled below, valid multi-byte UTF-8 passes
// through byte by byte.
std::string quoted_text(std::string_view text, char quote) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Invalid UTF-8 is written as U+FFFD, as the JSON writer does.
  const std::string valid = json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
  // Parsing the dumped text undoes its escapes again, so the loop below sees the plain characters
  // with the invalid bytes already replaced.
  const std::string plain = json::parse(valid).get<std::string>();
  std::string out(1, quote);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto c = static_cast<unsigned char>(plain[i]);
    // Each continue moves on to the next byte of the text, past the quote and control character
    // checks below.
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += quote;
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == 0xE2 && i + 2 < plain.size() && static_cast<unsigned char>(plain[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(plain[i + 2]) == 0xA8 || static_cast<unsigned char>(plain[i + 2]) == 0xA9)) {
      // U+2028 is E2 80 A8 and U+2029 is E2 80 A9 in UTF-8. The extra step of two, added to the
      // loop's own, passes the whole sequence; without it the last two bytes would follow the
      // escape as broken UTF-8.
      out += static_cast<unsigned char>(plain[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += quote;
  return out;
}

// Plain JSON is decided first, so bare_keys and key_quote have no effect unless json5 is set.
std::string key_text(const std::string& key, const Style& style) {
  if (!style.json5) return json(key).dump(-1, ' ', false, json::error_handler_t::replace);
  if (style.bare_keys && is_identifier(key)) return key;
  return quoted_text(key, style.key_quote);
}

// A quote of 0 means the style's string quote. The value must not be a container, since this
// writes no layout.
std::string scalar_text(const json& value, const Style& style, char quote) {
  // Plain JSON cannot spell NaN or the infinities; the library writes null for them.
  if (!style.json5) return value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (value.is_string()) return quoted_text(value.get_ref<const std::string&>(), quote ? quote : style.string_quote);
  if (value.is_number_float()) {
    const double x = value.get<double>();
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  }
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Appends the value at the end of `out`, so the first line gets no indentation: the caller has
// already placed it. With base and unit of two spaces each, {"a":1} gives a brace, a line with
// four spaces and the member, then two spaces and the closing brace.
void dump_into(std::string& out, const json& value, const Style& style, const std::string& base, const std::string& unit,
               const std::string& newline) {
  const bool object = value.is_object();
  if (!object && !value.is_array()) {
    out += scalar_text(value, style, 0);
    return;
  }
  if (value.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  const std::string inner = base + unit;
  out += object ? '{' : '[';
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // The blank after the comma belongs to the one-line form; with an indentation step it would be
    // left hanging at the end of each line.
    if (!first) out += unit.empty() ? ", " : ",";
    first = false;
    if (!unit.empty()) out += newline + inner;
    if (object) out += key_text(it.key(), style) + ": ";
    dump_into(out, *it, style, inner, unit, newline);
  }
  if (!unit.empty()) out += newline + base;
  out += object ? '}' : ']';
}

}  // namespace

std::string dump_json5(const json& value, const Style& style, const std::string& base, const std::string& unit,
                       const std::string& newline) {
  std::string out;
  dump_into(out, value, style, base, unit, newline);
  return out;
}

namespace {

// Collects edits for one text. Every offset refers to the original, so recording an edit never
// shifts a later one, and the order of recording matters just for insertions at the same place.
// The views must stay valid until apply() has run.
class Editor {
 public:
  Editor(std::string_view original, std::string_view blanked, std::vector<Node> nodes, const Style& style)
      : original_(original), blanked_(blanked), nodes_(std::move(nodes)), style_(style) {
    // A single CRLF in the text is enough to make the new line breaks CRLF.
    newline_ = original.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  }

  // `on_one_line`: the value stands on the line of its key, among other members (an object
  // written on one line); what replaces it is written on one line too.
  void edit(std::size_t index, const json& before, const json& after, bool on_one_line = false) {
    // The reference outlives the recursive calls below because nodes_ is not changed after
    // construction.
    const Node& node = nodes_[index];
    if (same_value(before, after)) return;
    if (node.kind != 'o' || !before.is_object() || !after.is_object()) {
      replace_value(node, after, on_one_line);
      return;
    }
    // Key by key: members that stay keep their bytes (edited inside where they changed), members
    // that are gone are removed, new ones follow the last member that stays.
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
    // New members need a place to go: a member that stays, or whole lines freed by the removed
    // ones. An empty object, or one whose members all go but share lines, offers neither and is
    // written anew.
    if (node.members.empty() || (!added.empty() && !can_take_place_of_all(node, kept))) {
      replace_value(node, after, on_one_line);
      return;
    }
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      if (!kept[i]) continue;
      const Member& member = node.members[i];
      // at() throws for a key that `before` lacks, so `before` has to be the value this node table
      // describes. The lookup in `after` cannot fail, because a kept member was found there.
      edit(member.value, before.at(member.key), after.at(member.key), !first_on_line(member.key_begin));
    }
    if (removed_any) remove_members(node, kept, !added.empty());
    if (!added.empty()) add_members(node, kept, after, added);
  }

  std::optional<std::string> apply() const { return apply_span_edits(original_, edits_); }

 private:
  // Searches from at - 1 so that a break standing at `at` itself does not count, as it ends this
  // line. For a brace, a break, two blanks and a key at offset 4, the break is at 1 and the result
  // is 2.
  std::size_t line_start(std::size_t at) const {
    const std::size_t found = original_.rfind('\n', at == 0 ? 0 : at - 1);
    return at == 0 || found == npos ? 0 : found + 1;
  }

  // Whether only blanks stand between the start of the line and `at`.
  bool first_on_line(std::size_t at) const {
    // Looks at the blanked text, so a comment in front of a key does not stop it from being first
    // on its line.
    const std::size_t start = line_start(at);
    for (std::size_t k = start; k < at; ++k) {
      if (blanked_[k] != ' ' && blanked_[k] != '\t') return false;
    }
    return true;
  }

  // Reads the original text, unlike first_on_line: the indentation ends where a comment begins.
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
      // The blanked text keeps the line breaks of a comment, so the scan would stop inside a block
      // comment. Finding the end in the original steps over it whole.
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
    // Stops before the carriage return, so text inserted here does not split a CRLF pair.
    if (k > at && k <= original_.size() && k > 0 && original_[k - 1] == '\r') return k - 1;
    return k;
  }

  // The byte range a removed member takes: its whole line(s) when it stands alone there.
  std::pair<std::size_t, std::size_t> removal_span(const Member& member, bool& whole_lines) const {
    std::size_t begin = member.key_begin;
    // Taking the member's own comma along keeps the list valid while other members follow. A last
    // member without one leaves the comma before it to remove_members.
    std::size_t end = member.comma != npos ? member.comma + 1 : nodes_[member.value].end;
    whole_lines = false;
    if (first_on_line(begin)) {
      const std::size_t line_end = quiet_line_end(end);
      if (line_end != npos) {
        whole_lines = true;
        begin = line_start(begin);
        end = line_end;
        // The line break goes with the line, otherwise an empty line would stay. At the end of the
        // text there may be none to take.
        if (end < original_.size() && original_[end] == '\r') ++end;
        if (end < original_.size() && original_[end] == '\n') ++end;
        return {begin, end};
      }
    }
    // Within a line: the spaces that separated it from the next member go too (or, for the last
    // member, those after the comma before it), so that no double space is left.
    auto space = [&](std::size_t at) { return original_[at] == ' ' || original_[at] == '\t'; };
    if (member.comma != npos) {
      while (end < original_.size() && space(end)) ++end;
    } else {
      std::size_t k = begin;
      while (k > 0 && space(k - 1)) --k;
      // In {"a": 1, "b": 2} the key b begins at 9 and the comma is at 7, so the span grows to
      // start at 8. The comma itself stays outside, as another edit may delete it.
      if (k > 0 && k < begin && original_[k - 1] == ',') begin = k;
    }
    return {begin, end};
  }

  // When no member stays, new members take the place of the first one: possible when every
  // member stands on lines of its own.
  bool can_take_place_of_all(const Node& node, const std::vector<bool>& kept) const {
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      // One kept member is enough, because add_members then has an anchor to write after.
      if (kept[i]) return true;
    }
    for (const Member& member : node.members) {
      bool whole_lines = false;
      removal_span(member, whole_lines);
      if (!whole_lines) return false;
    }
    return true;
  }

  // The indentation step used inside `node`, from its first member's line.
  std::string unit_in(const Node& node) const {
    if (!node.members.empty() && first_on_line(node.members.front().key_begin)) {
      const std::string inner = indent_of(node.members.front().key_begin);
      const std::string outer = indent_of(node.begin);
      // With two blanks before the object's line and four before its first member, the step is two
      // blanks. If the inner indentation does not begin with the outer one, as when tabs and
      // blanks are mixed, the default below is used.
      if (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0) return inner.substr(outer.size());
    }
    return "  ";
  }

  std::string dump_at(const json& value, const std::string& base, const std::string& unit) const {
    if (style_.json5) return dump_json5(value, style_, base, unit, newline_);
    const bool tabs = !unit.empty() && unit.find_first_not_of('\t') == npos;
    const bool spaces = !unit.empty() && unit.find_first_not_of(' ') == npos;
    // The library takes a count and one fill character, so a step of one tab becomes width 1 with
    // a tab. A mixed step cannot be expressed and falls back to two blanks.
    const int width = (tabs || spaces) ? static_cast<int>(unit.size()) : 2;
    std::string text = value.dump(width, tabs ? '\t' : ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size() + 64);
    for (char c : text) {
      // Line breaks inside strings are escaped by the writer, so each raw break here is layout and
      // needs the base indentation after it.
      if (c == '\n') {
        out += newline_;
        out += base;
      } else {
        out += c;
      }
    }
    return out;
  }

  // An empty step puts the whole value on one line; the style still decides between plain JSON and
  // JSON5.
  std::string compact(const json& value) const { return dump_json5(value, style_, "", "", newline_); }

  void replace_value(const Node& node, const json& after, bool on_one_line) {
    if (style_.json5 && node.kind == 's' && node.quote != 0 && after.is_string()) {
      // A string keeps the quotes the person gave it.
      Style own = style_;
      own.string_quote = node.quote;
      edits_.push_back({node.begin, node.end, dump_json5(after, own, "", "", newline_)});
      return;
    }
    // A value that already spans several lines is not squeezed into one, even when its key shares
    // a line with others.
    if (on_one_line && original_.substr(node.begin, node.end - node.begin).find('\n') == npos) {
      edits_.push_back({node.begin, node.end, compact(after)});
      return;
    }
    const std::string base = indent_of(node.begin);
    edits_.push_back({node.begin, node.end, dump_at(after, base, unit_in(node))});
  }

  std::string member_text(const std::string& key, const json& value, const std::string& base,
                          const std::string& unit, bool on_one_line) const {
    const std::string name = key_text(key, style_);
    if (on_one_line) return name + ": " + compact(value);
    return name + ": " + dump_at(value, base, unit);
  }

  void add_members(const Node& node, const std::vector<bool>& kept, const json& after,
                   const std::vector<std::string>& added) {
    // The removed members still count here: unit, trailing comma and anchor are all read from the
    // original layout.
    const std::string unit = unit_in(node);
    // Whether the last member is followed by a comma: the person's style for the new last one.
    const bool trailing_style = node.members.back().comma != npos;
    std::size_t anchor_index = npos;
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      if (kept[i]) anchor_index = i;
    }
    if (anchor_index == npos) {
      // Every member goes (each on lines of its own): the new ones take the first one's place.
      const Member& first = node.members.front();
      const std::string indent = indent_of(first.key_begin);
      std::string text;
      for (std::size_t i = 0; i < added.size(); ++i) {
        text += indent + member_text(added[i], after.at(added[i]), indent, unit, false);
        if (trailing_style || i + 1 < added.size()) text += ",";
        text += newline_;
      }
      const std::size_t at = line_start(first.key_begin);
      // This insertion shares its offset with the removal of the first member. Empty ranges sort
      // before longer ones at the same start, so the two do not overlap.
      edits_.push_back({at, at, text});
      return;
    }
    const Member& anchor = node.members[anchor_index];
    const Node& anchor_value = nodes_[anchor.value];
    const bool own_lines = first_on_line(anchor.key_begin);
    const std::string indent = indent_of(anchor.key_begin);
    const std::size_t after_anchor = anchor.comma != npos ? anchor.comma + 1 : anchor_value.end;
    const std::size_t line_end = own_lines ? quiet_line_end(after_anchor) : npos;
    std::string text;
    if (line_end != npos) {
      // Must be recorded before the new lines: when the value ends its line, both insertions have
      // the same offset and keep this order.
      if (anchor.comma == npos) edits_.push_back({anchor_value.end, anchor_value.end, ","});
      for (std::size_t i = 0; i < added.size(); ++i) {
        text += newline_ + indent + member_text(added[i], after.at(added[i]), indent, unit, false);
        if (trailing_style || i + 1 < added.size()) text += ",";
      }
      edits_.push_back({line_end, line_end, text});
      return;
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
      // An existing comma is reused. {"a": 1} gains , "b": 2 while {"a": 1,} gains a blank and
      // "b": 2, with the trailing comma written after the loop.
      text += (anchor.comma != npos && i == 0) ? " " : ", ";
      text += member_text(added[i], after.at(added[i]), indent, unit, true);
    }
    if (trailing_style) text += ",";
    edits_.push_back({after_anchor, after_anchor, text});
  }

  void remove_members(const Node& node, const std::vector<bool>& kept, bool members_added) {
    std::size_t last_kept = npos;
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      if (kept[i]) last_kept = i;
    }
    for (std::size_t i = 0; i < node.members.size(); ++i) {
      if (kept[i]) continue;
      bool whole_lines = false;
      const auto [begin, end] = removal_span(node.members[i], whole_lines);
      edits_.push_back({begin, end, ""});
    }
    // Members removed at the end leave the comma of the last one kept dangling (unless new
    // members follow it).
    if (!members_added && last_kept != npos && last_kept + 1 < node.members.size() &&
        node.members[last_kept].comma != npos) {
      const bool trailing_style = node.members.back().comma != npos;
      if (!trailing_style) {
        const std::size_t comma = node.members[last_kept].comma;
        edits_.push_back({comma, comma + 1, ""});
      }
    }
  }

  std::string_view original_;
  std::string_view blanked_;
  std::vector<Node> nodes_;
  Style style_;
  // Filled by edit() and its helpers, read by apply().
  std::vector<SpanEdit> edits_;
  std::string newline_;
};

}  // namespace

std::optional<std::string> edit_spans(std::string_view original, std::string_view blanked, std::vector<Node> nodes,
                                      std::size_t root, const json& before, const json& after, const Style& style) {
  // The editor keeps views of both texts, which must have the same length because offsets are used
  // in either one.
  Editor editor(original, blanked, std::move(nodes), style);
  editor.edit(root, before, after);
  return editor.apply();
}

}  // namespace clients::json_spans
