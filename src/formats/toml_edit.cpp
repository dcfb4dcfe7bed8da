/*
 * Changes a TOML text so that it parses to a new table while untouched statements keep their
 * bytes, and writes whole tables as text. StatementReader splits the text into headers and key
 * lines with resolved paths, and Editor::diff compares the old and new tables and turns
 * differences into span edits on those statements. Sections that have no place in the text are
 * gathered aside and go to the end of the file, so both flush calls must run after diff and before
 * apply. A change that the layout cannot take ends in nullopt. The edit_in_place functions also
 * parse the result again and drop it unless it equals the wanted table.
 */
#include "formats/toml_edit.h"
#include "formats/span_edits.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "formats/toml_parse.h"

namespace clients::toml_edit {

namespace {

constexpr std::size_t npos = std::string::npos;

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string basic_string(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    out += ch;
  }
  out += '"';
  return out;
}

// A table written as sections (not inline): a table that is not inline, or a non-empty array
// whose every element is such a table.
bool is_section_table(const toml::node& node) {
  const toml::table* table = node.as_table();
  return table != nullptr && !table->is_inline();
}

bool is_array_of_sections(const toml::node& node) {
  const toml::array* array = node.as_array();
  // An empty array has no element to carry a [[...]] header, so it has to be written as a plain
  // value.
  if (array == nullptr || array->empty()) return false;
  for (const auto& element : *array) {
    if (!is_section_table(element)) return false;
  }
  return true;
}

// Quotes each part by itself, so a dot inside a key is not taken for a separator: the keys a and
// b.c give a."b.c".
std::string path_text(const std::vector<std::string>& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += '.';
    out += format_key(path[i]);
  }
  return out;
}

// Declared ahead because sections and bodies call each other, once per nesting level.
void emit_body(std::string& out, const toml::table& table, const std::vector<std::string>& path,
               const std::string& nl);

// Appends one table as a section, with its sub-tables after it. `path` holds plain keys without
// element indexes, because in TOML a header under an array of tables refers to its latest element.
void emit_section(std::string& out, const toml::table& table, const std::vector<std::string>& path,
                  const std::string& nl, bool array_element) {
  bool has_plain = false;
  for (const auto& [key, value] : table) {
    if (!is_section_table(value) && !is_array_of_sections(value)) has_plain = true;
  }
  // A table holding nothing but sub-tables needs no header, since theirs imply it: a with b with x
  // = 1 gives just [a.b]. An empty table would vanish without one, and each array element needs
  // its own [[...]] to be counted.
  if (array_element || has_plain || table.empty()) {
    if (!out.empty()) out += nl;
    out += array_element ? "[[" : "[";
    out += path_text(path);
    out += array_element ? "]]" : "]";
    out += nl;
  }
  emit_body(out, table, path, nl);
}

// Three passes keep the text readable back: a key line belongs to the header above it, so plain
// values must come before the first sub-section opens.
void emit_body(std::string& out, const toml::table& table, const std::vector<std::string>& path,
               const std::string& nl) {
  for (const auto& [key, value] : table) {
    if (is_section_table(value) || is_array_of_sections(value)) continue;
    out += format_key(key.str());
    out += " = ";
    out += format_value(value);
    out += nl;
  }
  for (const auto& [key, value] : table) {
    if (!is_section_table(value)) continue;
    std::vector<std::string> sub = path;
    sub.emplace_back(key.str());
    emit_section(out, *value.as_table(), sub, nl, false);
  }
  for (const auto& [key, value] : table) {
    if (!is_array_of_sections(value)) continue;
    std::vector<std::string> sub = path;
    sub.emplace_back(key.str());
    // Each element is written together with its own sub-sections before the next [[...]] opens, so
    // they attach to the right element.
    for (const auto& element : *value.as_array()) emit_section(out, *element.as_table(), sub, nl, true);
  }
}

// --- the file's own statements ------------------------------------------------------------------

// One step of a resolved key path: a key, and for an element of an array of tables its index.
struct Step {
  std::string key;
  // Stays -1 for an ordinary key. It takes part in the comparison, so the same key in two elements
  // of an array gives two different paths.
  int index = -1;
  bool operator==(const Step&) const = default;
};
using Path = std::vector<Step>;

// A path counts as its own prefix, so a test for "under" also matches the table or key itself.
bool starts_with(const Path& path, const Path& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

struct Statement {
  enum Kind { header, array_header, key_value } kind = key_value;
  std::size_t begin = 0;        // start of the line
  std::size_t end = 0;          // after the line break that ends it (or the end of the text)
  std::size_t content_end = 0;  // end of the last value or bracket (before any comment)
  std::size_t value_begin = 0;  // key/value only
  std::size_t value_end = 0;
  Path path;                    // headers: the table; key/value: the full path of the key
  std::size_t section = 0;      // key/value: index of the header statement above it, or npos for the root
  std::vector<std::string> dotted;  // key/value: the key as written (dotted parts)
};

// Finds where statements begin and end without judging values. It accepts more than TOML does, for
// instance repeated commas, and leaves validity to the real parser. read() is to be called once,
// after which `statements` lists them in file order.
class StatementReader {
 public:
  explicit StatementReader(std::string_view text) : text_(text) {}

  bool read() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    std::size_t section = npos;
    Path table;
    while (at_ < text_.size()) {
      const std::size_t line_begin = at_;  // after a byte-order mark: it stays first
      skip_spaces();
      if (at_ >= text_.size()) break;
      const char c = text_[at_];
      // Blank and comment lines make no statement, so they lie between the recorded ranges.
      if (c == '\n' || c == '\r' || c == '#') {
        if (!rest_of_line()) return false;
        continue;
      }
      Statement statement;
      statement.begin = line_begin;
      if (c == '[') {
        const bool array = at_ + 1 < text_.size() && text_[at_ + 1] == '[';
        at_ += array ? 2 : 1;
        std::vector<std::string> keys;
        if (!key_path(keys)) return false;
        skip_spaces();
        if (text_.substr(at_, array ? 2 : 1) != (array ? "]]" : "]")) return false;
        at_ += array ? 2 : 1;
        statement.content_end = at_;
        if (!rest_of_line()) return false;
        statement.end = at_;
        statement.kind = array ? Statement::array_header : Statement::header;
        statement.path = resolve(keys, array);
        table = statement.path;
        // The index this header gets from the push below. The key lines that follow refer to it
        // until the next header.
        section = statements.size();
      } else {
        if (!key_path(statement.dotted)) return false;
        skip_spaces();
        if (at_ >= text_.size() || text_[at_] != '=') return false;
        ++at_;
        skip_spaces();
        statement.value_begin = at_;
        if (!value()) return false;
        statement.value_end = at_;
        statement.content_end = at_;
        if (!rest_of_line()) return false;
        statement.end = at_;
        statement.kind = Statement::key_value;
        statement.path = table;
        // A key line extends the path of the section above it: under [x], the line y.b = 1 has the
        // path x, y, b.
        for (const auto& key : statement.dotted) statement.path.push_back({key, -1});
        statement.section = section;
      }
      statements.push_back(std::move(statement));
    }
    return true;
  }

  std::vector<Statement> statements;

 private:
  void skip_spaces() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }

  // Blanks, an optional comment and the line break (or the end of the text).
  bool rest_of_line() {
    skip_spaces();
    if (at_ < text_.size() && text_[at_] == '#') {
      while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    }
    // A comment was skipped up to the line feed, its carriage return included; this one covers a
    // CRLF line without a comment.
    if (at_ < text_.size() && text_[at_] == '\r') ++at_;
    if (at_ >= text_.size()) return true;
    if (text_[at_] != '\n') return false;
    ++at_;
    return true;
  }

  // Reads one or more parts joined by dots, with blanks allowed around each, and leaves at_ behind
  // the blanks that follow. Parts are appended, so the caller passes an empty list.
  bool key_path(std::vector<std::string>& keys) {
    while (true) {
      skip_spaces();
      if (at_ >= text_.size()) return false;
      const char c = text_[at_];
      if (c == '"' || c == '\'') {
        const std::size_t begin = at_;
        if (!single_line_string()) return false;
        // toml++ decodes the quoted key (escapes included).
        std::string probe(text_.substr(begin, at_ - begin));
        auto parsed = toml_parse::parse_toml(probe + " = 0\n");
        if (!parsed || parsed->size() != 1) return false;
        keys.emplace_back(parsed->begin()->first.str());
      } else {
        const std::size_t begin = at_;
        while (at_ < text_.size() && is_bare_key_char(text_[at_])) ++at_;
        if (at_ == begin) return false;
        keys.emplace_back(text_.substr(begin, at_ - begin));
      }
      skip_spaces();
      if (at_ < text_.size() && text_[at_] == '.') {
        ++at_;
        continue;
      }
      return true;
    }
  }

  // Expects at_ on the opening quote and leaves it after the closing one. A line break or the end
  // of the text means failure.
  bool single_line_string() {
    const char quote = text_[at_];
    for (++at_; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '\n') return false;
      // Skips the escaped character, so \" does not end the string. In a single-quoted string the
      // backslash is an ordinary character.
      if (quote == '"' && c == '\\') {
        ++at_;
        continue;
      }
      if (c == quote) {
        ++at_;
        return true;
      }
    }
    return false;
  }

  bool multi_line_string() {
    const char quote = text_[at_];
    const std::string_view fence = quote == '"' ? "\"\"\"" : "'''";
    at_ += 3;
    while (at_ < text_.size()) {
      if (quote == '"' && text_[at_] == '\\') {
        at_ += 2;
        continue;
      }
      if (text_.substr(at_, 3) == fence) {
        at_ += 3;
        // Up to two quotes may stand directly before the closing three. The scan matches the first
        // three it meets, so in """a""""" the last two would otherwise be left over as stray text.
        for (int extra = 0; extra < 2 && at_ < text_.size() && text_[at_] == quote; ++extra) ++at_;
        return true;
      }
      ++at_;
    }
    return false;
  }

  // Moves at_ past one value of whatever type, nested ones included, and returns false when it
  // cannot tell where the value ends. Nothing is decoded, as the caller needs just the range.
  bool value(int depth = 0) {
    // The depth limit bounds the recursion, so deeply nested brackets end in a refusal instead of
    // exhausting the stack.
    if (depth > 256 || at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (text_.substr(at_, 3) == "\"\"\"" || text_.substr(at_, 3) == "'''") return multi_line_string();
    if (c == '"' || c == '\'') return single_line_string();
    if (c == '[' || c == '{') {
      const char close = c == '[' ? ']' : '}';
      ++at_;
      while (true) {
        // Blanks, line breaks and comments between elements.
        while (at_ < text_.size()) {
          const char k = text_[at_];
          // Commas are skipped like blanks, because finding the end of the container does not
          // depend on how its elements are separated.
          if (k == ' ' || k == '\t' || k == '\n' || k == '\r' || k == ',') {
            ++at_;
          } else if (k == '#') {
            while (at_ < text_.size() && text_[at_] != '\n') ++at_;
          } else {
            break;
          }
        }
        if (at_ >= text_.size()) return false;
        if (text_[at_] == close) {
          ++at_;
          return true;
        }
        if (c == '{') {
          std::vector<std::string> ignored;
          if (!key_path(ignored)) return false;
          skip_spaces();
          if (at_ >= text_.size() || text_[at_] != '=') return false;
          ++at_;
          skip_spaces();
        }
        if (!value(depth + 1)) return false;
      }
    }
    const std::size_t begin = at_;
    while (at_ < text_.size()) {
      const char k = text_[at_];
      // Numbers, booleans and dates have no closing mark, so they run up to a character that
      // cannot be part of them. The blank is not in this list: 1979-05-27 07:32:00 is one value.
      if (k == '\n' || k == '\r' || k == '#' || k == ',' || k == ']' || k == '}') break;
      ++at_;
    }
    // Trailing blanks belong to the line, not the value (a date and time may hold one blank).
    while (at_ > begin && (text_[at_ - 1] == ' ' || text_[at_ - 1] == '\t')) --at_;
    return at_ > begin;
  }

  // Gives each key of a header its element index. For [[a]], [a.b], [[a]], [a.b] the paths are
  // a#0, a#0 b, a#1 and a#1 b, so the two [a.b] sections stay apart. It changes the counters, so
  // headers must be passed in file order.
  Path resolve(const std::vector<std::string>& keys, bool array) {
    Path path;
    std::string so_far;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Written with quotes where needed, so a key that contains a dot or a bracket cannot be
      // mistaken for the separators added here.
      so_far += format_key(keys[i]);
      const bool last = i + 1 == keys.size();
      Step step{keys[i], -1};
      if (last && array) {
        // The old count is the index of the new element, and the stored count becomes one more.
        step.index = array_counts_[so_far]++;
        so_far += "[" + std::to_string(step.index) + "]";
      } else if (auto found = array_counts_.find(so_far); found != array_counts_.end()) {
        // A header that passes through an array of tables means its latest element, hence the
        // count minus one.
        step.index = found->second - 1;
        so_far += "[" + std::to_string(step.index) + "]";
      }
      so_far += '.';
      path.push_back(std::move(step));
    }
    // A new element of an array of tables starts its sub-arrays afresh.
    if (array) {
      for (auto it = array_counts_.begin(); it != array_counts_.end();) {
        if (it->first.size() > so_far.size() && it->first.compare(0, so_far.size(), so_far) == 0) {
          it = array_counts_.erase(it);
        } else {
          ++it;
        }
      }
    }
    return path;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  // Maps the path text of an array of tables, with indexes of outer elements such as a[0].b, to
  // the number of elements seen so far.
  std::map<std::string, int> array_counts_;
};

using Edit = SpanEdit;

// Turns the difference between two tables into edits on the statements. Changes to existing lines
// go into edits_ with offsets in the original text; new sections go to appended_ and
// pending_plain_, which reach edits_ through the two flush calls.
class Editor {
 public:
  Editor(std::string_view text, std::vector<Statement> statements)
      : text_(text), statements_(std::move(statements)) {
    nl_ = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  }

  // Handles one table level: first keys that are gone, then changed ones, then new ones. `path`
  // names the table in the file and is empty for the root. On false some edits may already be
  // recorded, so the editor has to be discarded.
  bool diff(const Path& path, const toml::table& before, const toml::table& after) {
    for (const auto& [key, value] : before) {
      if (!after.contains(key.str())) {
        if (!remove(child(path, std::string(key.str())))) return false;
      }
    }
    for (const auto& [key, value] : before) {
      const toml::node* wanted = after.get(key.str());
      if (wanted == nullptr || same_tree(value, *wanted)) continue;
      const Path sub = child(path, std::string(key.str()));
      // A key with its own line gets its value replaced whole, whatever the new type is; a table
      // put there is written inline. The key, the blanks around the equals sign and a trailing
      // comment stay.
      if (const Statement* statement = key_value_at(sub)) {
        // An inline table keeps the order its keys were written in.
        edits_.push_back({statement->value_begin, statement->value_end,
                          format_value_in_order(*wanted, text_.substr(statement->value_begin,
                                                                      statement->value_end - statement->value_begin))});
        continue;
      }
      if (value.is_table() && wanted->is_table()) {
        if (!diff(sub, *value.as_table(), *wanted->as_table())) return false;
        continue;
      }
      if (is_array_of_sections(value) && wanted->is_array() &&
          (wanted->as_array()->empty() || is_array_of_sections(*wanted))) {
        if (!diff_array(sub, *value.as_array(), *wanted->as_array())) return false;
        continue;
      }
      // The old value is spread over several statements and the new one is of another kind, such
      // as a section that becomes a number. There is no single range to replace, so the edit is
      // given up.
      return false;
    }
    for (const auto& [key, value] : after) {
      if (before.contains(key.str())) continue;
      if (!insert(path, std::string(key.str()), value)) return false;
    }
    return true;
  }

  bool flush_appended() {
    if (appended_.empty()) return true;
    std::string text;
    if (!text_.empty() && text_.back() != '\n') text += nl_;
    // Leaves an empty line between the old end of the file and the first new section. An empty
    // file gets no such line.
    if (!text_.empty()) text += nl_;
    text += appended_;
    edits_.push_back({text_.size(), text_.size(), std::move(text)});
    return true;
  }

  std::optional<std::string> apply() const { return apply_span_edits(text_, edits_, 512); }

 private:
  static Path child(const Path& path, const std::string& key) {
    Path out = path;
    out.push_back({key, -1});
    return out;
  }

  // Finds the line that defines exactly this path. A table made of sections or dotted keys has
  // none, which tells diff to go into it instead.
  const Statement* key_value_at(const Path& path) const {
    for (const auto& statement : statements_) {
      if (statement.kind == Statement::key_value && statement.path == path) return &statement;
    }
    return nullptr;
  }

  // Drops the element indexes, which have no written form in a header.
  std::vector<std::string> keys_of(const Path& path) const {
    std::vector<std::string> keys;
    for (const auto& step : path) keys.push_back(step.key);
    return keys;
  }

  // Removes every statement at or under `path`: its key/value lines, and whole sections
  // (header to the next header) of the tables under it.
  bool remove(const Path& path) {
    bool any = false;
    for (std::size_t i = 0; i < statements_.size(); ++i) {
      const Statement& statement = statements_[i];
      if (!starts_with(statement.path, path)) continue;
      any = true;
      if (statement.kind == Statement::key_value) {
        // The header's own edit already covers this line. A second edit within that range would
        // overlap it and make apply() fail.
        if (statement.section != npos && starts_with(statements_[statement.section].path, path)) continue;
        edits_.push_back({statement.begin, statement.end, ""});
      } else {
        // A sub-section of the removed table has a header under `path` too and gets its own edit
        // on its turn, even if other sections stand in between.
        edits_.push_back({statement.begin, section_body_end(i), ""});
      }
    }
    // False means that no statement carries the key, so diff gives up rather than leave it in the
    // file.
    return any;
  }

  // The start of the run of comment lines directly above the line starting at `at`.
  std::size_t above_comments(std::size_t at) const {
    while (at > 0) {
      // `at` is the start of a line, so at - 1 is the break ending the previous one. Searching
      // from at - 2 finds the break before that, and thus where the previous line starts.
      const std::size_t previous = text_.rfind('\n', at - 1 == 0 ? 0 : at - 2);
      // The byte-order mark is not part of the first line's text and must stay ahead of whatever
      // is inserted.
      const std::size_t first = text_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
      const std::size_t begin = previous == npos || at < 2 ? first : previous + 1;
      if (begin >= at) break;
      std::size_t k = begin;
      while (k < at && (text_[k] == ' ' || text_[k] == '\t')) ++k;
      if (k >= at || text_[k] != '#') break;
      at = begin;
    }
    return at;
  }

  // Where the statements of the section of the header at `index` end: blank and comment lines
  // before the next header stay (comments belong to what follows them).
  std::size_t section_body_end(std::size_t index) const {
    // Comments between two key lines of the section do fall inside this range; those after its
    // last key line do not.
    std::size_t last = index;
    while (last + 1 < statements_.size() && statements_[last + 1].kind == Statement::key_value) ++last;
    return statements_[last].end;
  }

  // Pairs elements by position, not by content. Going from A, B, C to B, C rewrites the first
  // element into B and the second into C, then removes the third.
  bool diff_array(const Path& path, const toml::array& before, const toml::array& after) {
    std::vector<std::size_t> headers;
    const Path element_parent(path.begin(), path.end() - 1);
    for (std::size_t i = 0; i < statements_.size(); ++i) {
      const Statement& statement = statements_[i];
      if (statement.kind == Statement::array_header && statement.path.size() == path.size() &&
          starts_with(statement.path, element_parent) && statement.path.back().key == path.back().key)
        headers.push_back(i);
    }
    // Each old element needs its [[...]] header in the file, otherwise the indexes used below
    // would not name the right statements.
    if (headers.size() != before.size()) return false;  // elements written some other way
    for (std::size_t i = 0; i < before.size(); ++i) {
      Path element = path;
      element.back().index = static_cast<int>(i);
      if (i < after.size()) {
        if (!after[i].is_table()) return false;
        if (!diff(element, *before[i].as_table(), *after[i].as_table())) return false;
      } else if (!remove(element)) {
        return false;
      }
    }
    // Runs after the old elements were compared, since these may append sub-sections of their own.
    // Those must come before the next [[...]], which would take them over.
    for (std::size_t i = before.size(); i < after.size(); ++i) {
      emit_section(appended_, *after[i].as_table(), keys_of(path), nl_, true);
    }
    return true;
  }

  // Where a key/value line for the table at `path` goes, and the dotted prefix it needs there.
  struct Host {
    std::size_t at = npos;
    // Empty when the line goes directly into the table's own section.
    std::vector<std::string> prefix;
  };

  // Tries the table's own header, then for the root the lines above the first header, then dotted
  // keys. nullopt means that the table has no place for a plain line yet, and insert then creates
  // a header for it.
  std::optional<Host> host_for(const Path& path) const {
    // The table's own header: after the last key/value of its section.
    for (std::size_t i = 0; i < statements_.size(); ++i) {
      const Statement& statement = statements_[i];
      if (statement.kind == Statement::key_value || statement.path != path) continue;
      std::size_t at = statement.end;
      for (std::size_t k = i + 1; k < statements_.size() && statements_[k].kind == Statement::key_value; ++k)
        at = statements_[k].end;
      return Host{at, {}};
    }
    if (path.empty()) {
      std::size_t at = npos;
      // Root keys can stand only above the first header, so the search ends there.
      for (const auto& statement : statements_) {
        if (statement.kind != Statement::key_value) break;
        at = statement.end;
      }
      if (at != npos) return Host{at, {}};
      for (const auto& statement : statements_) {
        // With no root key to follow, the new line goes above the first header and above the
        // comments attached to it, so these stay with their section.
        if (statement.kind != Statement::key_value) return Host{above_comments(statement.begin), {}};
      }
      return Host{text_.size(), {}};
    }
    // A table made by dotted keys: after the last of them, with the same dotted prefix.
    const Statement* last = nullptr;
    for (const auto& statement : statements_) {
      if (statement.kind == Statement::key_value && statement.path.size() > path.size() &&
          starts_with(statement.path, path))
        last = &statement;
    }
    if (last != nullptr) {
      const Path section = last->section == npos ? Path{} : statements_[last->section].path;
      // The line can be reached from this section only if the table lies within it. For table a
      // and the line x = 1 under [a.b], the section is deeper than a, and the line would land in
      // a.b.
      if (!starts_with(path, section)) return std::nullopt;
      std::vector<std::string> prefix;
      // Keeps the part of the path that the section does not supply: under [x], after y.b = 1, a
      // new key c of x.y needs the prefix y and is written y.c.
      for (std::size_t k = section.size(); k < path.size(); ++k) {
        // A dotted key has no way to name an element of an array of tables.
        if (path[k].index >= 0) return std::nullopt;
        prefix.push_back(path[k].key);
      }
      return Host{last->end, prefix};
    }
    return std::nullopt;
  }

  // Adds a key that the old table lacks. Sections are collected for the end of the file; a plain
  // value becomes a line near its siblings, or waits for a new header if the table has none.
  bool insert(const Path& path, const std::string& key, const toml::node& value) {
    if (is_section_table(value) || is_array_of_sections(value)) {
      // A new table: its own section at the end of the file. Within an element of an array of
      // tables that would belong to the last element, so only the last element may grow so.
      if (!appendable_under(path)) return false;
      std::vector<std::string> parent = keys_of(path);
      if (is_section_table(value)) {
        parent.push_back(key);
        emit_section(appended_, *value.as_table(), parent, nl_, false);
      } else {
        parent.push_back(key);
        for (const auto& element : *value.as_array()) emit_section(appended_, *element.as_table(), parent, nl_, true);
      }
      return true;
    }
    std::string line;
    if (auto host = host_for(path)) {
      std::vector<std::string> keys = host->prefix;
      keys.push_back(key);
      line = path_text(keys) + " = " + format_value(value) + nl_;
      std::size_t at = host->at;
      // When the last line has no break, the new line would be glued to it.
      if (at > 0 && at == text_.size() && text_.back() != '\n') line = nl_ + line;
      edits_.push_back({at, at, std::move(line)});
      return true;
    }
    // A table only made implicitly by the headers of its sub-tables: give it its own header.
    if (!appendable_under(path)) return false;
    // Lines for the same table are gathered under one entry, because TOML allows a table's header
    // just once.
    pending_plain_[path_text(keys_of(path))] += format_key(key) + " = " + format_value(value) + nl_;
    return true;
  }

  // Tells whether a section written at the end of the file would land in the table at `path`. Each
  // array step on the way is checked, as TOML binds such a header to the latest element at every
  // level.
  bool appendable_under(const Path& path) const {
    for (std::size_t k = 0; k < path.size(); ++k) {
      if (path[k].index < 0) continue;
      // Only the last element of an array of tables can be extended by a later section.
      int count = 0;
      for (const auto& statement : statements_) {
        if (statement.kind == Statement::array_header && statement.path.size() == k + 1 &&
            std::equal(statement.path.begin(), statement.path.end() - 1, path.begin()) &&
            statement.path.back().key == path[k].key)
          ++count;
      }
      // With two [[p]] headers the count is 2, so index 1 passes and index 0 is refused.
      if (path[k].index != count - 1) return false;
    }
    return true;
  }

 public:
  // Has to run before flush_appended, which copies appended_ into the edits; what is added to it
  // later would be lost.
  void flush_pending_plain() {
    for (const auto& [header, body] : pending_plain_) {
      std::string section;
      section += "[" + header + "]" + nl_ + body;
      // Goes in front of the collected sections: a new [[...]] element among them would otherwise
      // take over a header meant for the element that was last before.
      appended_ = section + (appended_.empty() ? "" : nl_) + appended_;
    }
    pending_plain_.clear();
  }

 private:
  std::string_view text_;
  std::vector<Statement> statements_;
  std::vector<Edit> edits_;
  // New sections in the order they were met, written after the file's own text.
  std::string appended_;
  // Header text to the key lines waiting for it.
  std::map<std::string, std::string> pending_plain_;
  std::string nl_;
};

}  // namespace

// Compares what the documents mean, not how they are written: inline or section form and key order
// make no difference. Types must match exactly, so the integer 1 and the float 1.0 differ.
bool same_tree(const toml::node& a, const toml::node& b) {
  if (a.type() != b.type()) return false;
  if (const toml::table* ta = a.as_table()) {
    const toml::table& tb = *b.as_table();
    if (ta->size() != tb.size()) return false;
    for (const auto& [key, value] : *ta) {
      const toml::node* other = tb.get(key.str());
      if (other == nullptr || !same_tree(value, *other)) return false;
    }
    return true;
  }
  if (const toml::array* aa = a.as_array()) {
    const toml::array& ab = *b.as_array();
    if (aa->size() != ab.size()) return false;
    for (std::size_t i = 0; i < aa->size(); ++i) {
      if (!same_tree((*aa)[i], ab[i])) return false;
    }
    return true;
  }
  if (const auto* fa = a.as_floating_point()) {
    const double x = fa->get();
    const double y = b.as_floating_point()->get();
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    // 0.0 and -0.0 compare equal as numbers; the sign check keeps a change between them from being
    // dropped.
    return x == y && std::signbit(x) == std::signbit(y);
  }
  if (const auto* sa = a.as_string()) return sa->get() == b.as_string()->get();
  // The value alone counts, so 0x10 and 16 are the same.
  if (const auto* ia = a.as_integer()) return ia->get() == b.as_integer()->get();
  if (const auto* ba = a.as_boolean()) return ba->get() == b.as_boolean()->get();
  if (const auto* da = a.as_date()) return da->get() == b.as_date()->get();
  if (const auto* ta2 = a.as_time()) return ta2->get() == b.as_time()->get();
  if (const auto* dt = a.as_date_time()) return dt->get() == b.as_date_time()->get();
  return false;
}

// An empty key passes no bare form and comes out as a pair of quotes.
std::string format_key(std::string_view key) {
  if (!key.empty() && std::all_of(key.begin(), key.end(), is_bare_key_char)) return std::string(key);
  return basic_string(key);
}

namespace {

// Where `key` stands as a key at the top level of the inline table `original` ("{ a = 1, ... }"),
// or npos.
std::size_t key_position(std::string_view original, const std::string& key) {
  // Searches for the spelling this writer would use. A key written otherwise, such as 'a' for a,
  // gives npos, which affects the order of the output but not its content.
  const std::string written = format_key(key);
  int depth = 0;
  for (std::size_t k = 0; k < original.size(); ++k) {
    const char c = original[k];
    if (c == '"' || c == '\'') {
      if (depth == 1 && original.compare(k, written.size(), written) == 0 && written.front() == c) {
        std::size_t after = k + written.size();
        while (after < original.size() && (original[after] == ' ' || original[after] == '\t')) ++after;
        if (after < original.size() && (original[after] == '=' || original[after] == '.')) return k;
      }
      // Steps over the whole string, so braces, commas or text that looks like a key inside it
      // have no effect on depth or matching.
      for (++k; k < original.size() && original[k] != c; ++k) {
        if (c == '"' && original[k] == '\\') ++k;
      }
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    // The character before must be a brace, a comma or a blank; otherwise the key b would be found
    // within ab.
    if (depth == 1 && (k == 0 || original[k - 1] == '{' || original[k - 1] == ',' || original[k - 1] == ' ' ||
                       original[k - 1] == '\t') &&
        original.compare(k, written.size(), written) == 0) {
      std::size_t after = k + written.size();
      while (after < original.size() && (original[after] == ' ' || original[after] == '\t')) ++after;
      // The equals sign or dot rules out a longer key with the same beginning. The dot admits a
      // dotted key: a.b = 1 counts as a place of a.
      if (after < original.size() && (original[after] == '=' || original[after] == '.')) return k;
    }
  }
  return npos;
}

// The text of the value of `key` in the inline table `original`, or "".
std::string_view value_text(std::string_view original, std::size_t key_at) {
  const std::size_t equals = original.find('=', key_at);
  if (equals == npos) return {};
  int depth = 0;
  std::size_t k = equals + 1;
  const std::size_t begin = k;
  for (; k < original.size(); ++k) {
    const char c = original[k];
    if (c == '"' || c == '\'') {
      for (++k; k < original.size() && original[k] != c; ++k) {
        if (c == '"' && original[k] == '\\') ++k;
      }
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    // A closing bracket at depth 0 belongs to the enclosing table and ends the value; a deeper one
    // just closes a nested value. For a in { a = { x = 1 }, b = 2 } the result is { x = 1 } with a
    // blank before it.
    if ((c == '}' || c == ']') && depth-- == 0) break;
    if (c == ',' && depth == 0) break;
  }
  return original.substr(begin, k - begin);
}

}  // namespace

// Writes a table inline with its keys in the order they have in `original`, and goes into nested
// tables the same way. Values are formatted afresh, so spacing inside them is not kept; other
// kinds of value go to format_value.
std::string format_value_in_order(const toml::node& value, std::string_view original) {
  const toml::table* table = value.as_table();
  if (table == nullptr || table->empty()) return format_value(value);
  std::vector<std::pair<std::size_t, std::string>> keys;
  for (const auto& [key, item] : *table) keys.emplace_back(key_position(original, std::string(key.str())), std::string(key.str()));
  // npos is the largest position, so new keys sort last, and the stable sort keeps them in table
  // order. From { z = 1, a = 2 } a table with a, m and z is written as z, a, m.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = "{ ";
  bool first = true;
  for (const auto& [at, key] : keys) {
    if (!first) out += ", ";
    first = false;
    const toml::node& item = *table->get(key);
    out += format_key(key) + " = " +
           (at == npos ? format_value(item) : format_value_in_order(item, value_text(original, at)));
  }
  return out + " }";
}

// Gives the one-line form of a value of any type, so it fits behind an equals sign. Tables come
// out inline even if they were sections before, with their keys in the table's own order.
std::string format_value(const toml::node& value) {
  if (const auto* text = value.as_string()) return basic_string(text->get());
  // Written in decimal: a value read as 0x1F comes out as 31.
  if (const auto* number = value.as_integer()) return std::to_string(number->get());
  if (const auto* flag = value.as_boolean()) return flag->get() ? "true" : "false";
  if (const toml::array* array = value.as_array()) {
    if (array->empty()) return "[]";
    std::string out = "[ ";
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i > 0) out += ", ";
      out += format_value((*array)[i]);
    }
    return out + " ]";
  }
  if (const toml::table* table = value.as_table()) {
    if (table->empty()) return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& [key, item] : *table) {
      if (!first) out += ", ";
      first = false;
      out += format_key(key.str()) + " = " + format_value(item);
    }
    return out + " }";
  }
  // Floats, dates and times as toml++ writes them.
  std::ostringstream out;
  value.visit([&](const auto& node) { out << toml::toml_formatter{node}; });
  return out.str();
}

// The root has no header, so this starts with the body and an empty path. An empty table gives an
// empty text.
std::string emit_document(const toml::table& table) {
  std::string out;
  emit_body(out, table, {}, "\n");
  return out;
}

// For callers without a parsed table: the text itself supplies `before`, and a text that does not
// parse gives nullopt.
std::optional<std::string> edit_in_place_unchecked(std::string_view text, const toml::table& after) {
  auto before = toml_parse::parse_toml(text);
  if (!before) return std::nullopt;
  return edit_in_place_unchecked(text, *before, after);
}

// `before` has to be what `text` parses to, because the differences are looked up among the
// statements of that text. The result is not parsed again here.
std::optional<std::string> edit_in_place_unchecked(std::string_view text, const toml::table& before,
                                                   const toml::table& after) {
  // Equal tables return the text byte for byte, even in a layout that the statement reader could
  // not follow.
  if (same_tree(before, after)) return std::string(text);
  StatementReader reader(text);
  if (!reader.read()) return std::nullopt;
  Editor editor(text, std::move(reader.statements));
  if (!editor.diff({}, before, after)) return std::nullopt;
  // The order is fixed: the first call adds to the collected sections and the second turns them
  // into one edit at the end of the text.
  editor.flush_pending_plain();
  editor.flush_appended();
  return editor.apply();
}

namespace {

// The statement reader and the editor work on text and could place a line where it means something
// else. Parsing the result and comparing the whole table turns such a case into nullopt, so the
// caller does not get a text with other settings.
std::optional<std::string> checked(std::optional<std::string> edited, const toml::table& after) {
  if (!edited) return std::nullopt;
  auto check = toml_parse::parse_toml(*edited);
  if (!check || !same_tree(*check, after)) return std::nullopt;
  return edited;
}

}  // namespace

std::optional<std::string> edit_in_place(std::string_view text, const toml::table& after) {
  return checked(edit_in_place_unchecked(text, after), after);
}

// Spares a second parse of the old text when the caller already has its table. A `before` that
// does not match the text cannot slip through, as the result is compared with `after`.
std::optional<std::string> edit_in_place(std::string_view text, const toml::table& before, const toml::table& after) {
  return checked(edit_in_place_unchecked(text, before, after), after);
}

}  // namespace clients::toml_edit
