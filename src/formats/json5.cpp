/*
 * Reads JSON5 text into a JSON value and changes such text to hold a new value while working from
 * the positions of the old one. A Reader makes a single pass: besides the value it records a node
 * for each value's place, a copy with the comments blanked, and counts of the quoting in use.
 * parse keeps only the value; edit_in_place passes all of it to json_spans, then parses the result
 * again and returns it only if it reads back as the wanted value. A Reader's read() must run
 * before its other results are used, and the text it was given must outlive it.
 */
#include "formats/json5.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/utf8.h"
#include "formats/json_edit.h"
#include "formats/json_spans.h"
#include "formats/toml_parse.h"

namespace clients::json5 {

using nlohmann::json;
using json_spans::Member;
using json_spans::Node;
using json_spans::npos;

namespace {

bool valid_utf8(std::string_view text) { return toml_parse::is_valid_utf8(text); }

void append_utf8(std::string& out, std::uint32_t code) { vornic::utf8::append_utf8(out, code); }

// Gives -1 for anything that is not a hexadecimal digit, including the '\0' that peek returns past
// the end, so digit loops stop there and short escapes fail.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The document read once: its value, where everything stands, and the quotes it mostly uses.
class Reader {
 public:
  explicit Reader(std::string_view text) : blanked(text), text_(text) {}

  // Checks the encoding first, because the later steps compare raw bytes and take multi-byte
  // characters as complete. A text of only white space and comments succeeds as an empty object
  // with no nodes, so root must not be used when empty is set.
  bool read() {
    if (!valid_utf8(text_)) return fail("the file is not valid UTF-8");
    if (!skip()) return false;
    if (at_ == text_.size()) {
      empty = true;
      value = json::object();
      return true;
    }
    auto top = read_value(0, value);
    if (!top) return false;
    root = *top;
    if (!skip()) return false;
    if (at_ != text_.size()) return fail("more after the end of the document");
    return true;
  }

  // The line is found by counting the '\n' characters before the place of the failure, starting at
  // 1; it is worked out only when an error is reported.
  std::string error() const {
    std::size_t line = 1;
    for (std::size_t k = 0; k < error_at_ && k < text_.size(); ++k) {
      if (text_[k] == '\n') ++line;
    }
    return error_ + " (line " + std::to_string(line) + ")";
  }

  // New text follows the majority in the document. Bare keys need more uses than both quoted kinds
  // together, and a tie between key quotes gives double quotes. When string values are tied or
  // absent they follow the key quote: {'a': 1} has no string value, so new strings get single
  // quotes.
  json_spans::Style style() const {
    json_spans::Style style;
    style.json5 = true;
    style.bare_keys = bare_keys_ > single_keys_ + double_keys_;
    style.key_quote = single_keys_ > double_keys_ ? '\'' : '"';
    if (single_strings_ != double_strings_) {
      style.string_quote = single_strings_ > double_strings_ ? '\'' : '"';
    } else {
      style.string_quote = style.key_quote;
    }
    return style;
  }

  json value;
  // A value's node is added before those of the values inside it, so the top-level value is at
  // index 0.
  std::vector<Node> nodes;
  std::size_t root = 0;
  // It has the same length as the text, one space for each blanked byte, so an offset means the
  // same place in both.
  std::string blanked;  // the text with comments turned into spaces (line breaks kept)
  bool empty = false;
  // Set when an object at any depth repeats a key. The value then holds the last one while the
  // nodes list both, and edit_in_place refuses such a text.
  bool duplicate = false;

 private:
  // Only the first failure is kept, with its position, so callers further out cannot replace the
  // precise reason. It returns false so that bool readers can return its result directly.
  bool fail(const std::string& reason) {
    if (error_.empty()) {
      error_ = reason;
      error_at_ = at_;
    }
    return false;
  }

  // Past the end this gives '\0', which a NUL character in the text gives too; where the
  // difference matters, at_ is compared with the size.
  char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }

  // Width of a JSON5 white-space character at `at`, or 0.
  std::size_t space_width(std::size_t at) const {
    if (at >= text_.size()) return 0;
    const auto b0 = static_cast<unsigned char>(text_[at]);
    if (b0 == ' ' || b0 == '\t' || b0 == '\n' || b0 == '\r' || b0 == '\v' || b0 == '\f') return 1;
    if (b0 < 0x80 || at + 1 >= text_.size()) return 0;
    const auto b1 = static_cast<unsigned char>(text_[at + 1]);
    if (b0 == 0xC2 && b1 == 0xA0) return 2;  // no-break space
    if (at + 2 >= text_.size()) return 0;
    const auto b2 = static_cast<unsigned char>(text_[at + 2]);
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) return 3;  // byte-order mark
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    // The ranges are U+2000 to U+200A, the separators U+2028 and U+2029, and the narrow no-break
    // space U+202F.
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
    return 0;
  }

  // Width of a line terminator at `at` (LF, CR, CR LF, U+2028, U+2029), or 0.
  std::size_t line_break_width(std::size_t at) const {
    if (at >= text_.size()) return 0;
    if (text_[at] == '\n') return 1;
    if (text_[at] == '\r') return text_.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    if (text_.compare(at, 3, "\xE2\x80\xA8") == 0 || text_.compare(at, 3, "\xE2\x80\xA9") == 0) return 3;
    return 0;
  }

  void blank(std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (blanked[k] != '\n' && blanked[k] != '\r') blanked[k] = ' ';
    }
  }

  // White space and comments.
  bool skip() {
    while (at_ < text_.size()) {
      if (const std::size_t width = space_width(at_)) {
        at_ += width;
      } else if (peek() == '/' && peek(1) == '/') {
        const std::size_t start = at_;
        while (at_ < text_.size() && line_break_width(at_) == 0) ++at_;
        // The line break itself is not part of the comment; the next round takes it as white
        // space.
        blank(start, at_);
      } else if (peek() == '/' && peek(1) == '*') {
        const std::size_t close = text_.find("*/", at_ + 2);
        if (close == npos) return fail("a comment that is never closed");
        blank(at_, close + 2);
        at_ = close + 2;
      } else {
        return true;
      }
    }
    return true;
  }

  bool identifier_char(std::size_t at, bool first) const {
    if (at >= text_.size()) return false;
    const char c = text_[at];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$') return true;
    // This looks at single bytes: continuation bytes match no white-space pattern and are
    // accepted, so a caller that adds byte after byte ends up with whole characters.
    if (!first && c >= '0' && c <= '9') return true;
    // Letters and marks beyond ASCII: everything there but white space and the line separators.
    return static_cast<unsigned char>(c) >= 0x80 && space_width(at) == 0;
  }

  // Four hexadecimal digits at `at`, or -1.
  long hex4(std::size_t at) const {
    if (at + 4 > text_.size()) return -1;
    long code = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int digit = hex_digit(text_[at + k]);
      if (digit < 0) return -1;
      code = code * 16 + digit;
    }
    return code;
  }

  // "\uXXXX" at at_ (the backslash), a surrogate pair taken whole; a lone surrogate reads as U+FFFD.
  bool unicode_escape(std::string& out) {
    long code = hex4(at_ + 2);
    if (code < 0) return fail("an invalid \\u escape");
    at_ += 6;
    if (code >= 0xD800 && code <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      const long low = hex4(at_ + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        at_ += 6;
      }
    }
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    append_utf8(out, static_cast<std::uint32_t>(code));
    return true;
  }

  // Expects at_ on the opening quote and leaves it just past the matching one; the other kind of
  // quote is ordinary content. Unescaped U+2028 and U+2029 are accepted, while LF and CR are
  // refused.
  bool read_string(std::string& out) {
    const char quote = text_[at_];
    ++at_;
    while (true) {
      if (at_ >= text_.size()) return fail("a string that is never closed");
      const char c = text_[at_];
      if (c == quote) {
        ++at_;
        return true;
      }
      if (c == '\n' || c == '\r') return fail("a line break inside a string");
      if (c != '\\') {
        out += c;
        ++at_;
        continue;
      }
      const char e = peek(1);
      // Tested before the switch, whose default case would add the line break to the string; a
      // continuation adds nothing.
      if (const std::size_t width = line_break_width(at_ + 1)) {  // a line continuation
        at_ += 1 + width;
        continue;
      }
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case '0':
          if (peek(2) >= '0' && peek(2) <= '9') return fail("a digit after \\0");
          out += '\0';
          break;
        case 'x': {
          const int high = hex_digit(peek(2));
          const int low = hex_digit(peek(3));
          if (high < 0 || low < 0) return fail("an invalid \\x escape");
          // The two digits name a code point, not a raw byte, so \xE9 is added as the two UTF-8
          // bytes C3 A9 and the result stays valid UTF-8.
          append_utf8(out, static_cast<std::uint32_t>(high * 16 + low));
          at_ += 4;
          continue;
        }
        case 'u':
          if (!unicode_escape(out)) return false;
          continue;
        case '\0':
          // peek gives '\0' both for the end of the text and for a real NUL character, so the
          // position tells an unfinished escape from an escaped NUL.
          if (at_ + 1 >= text_.size()) return fail("a string that is never closed");
          out += '\0';
          break;
        default:
          if (e >= '1' && e <= '9') return fail("a digit escape");
          {
            // Any other character stands for itself (all of its bytes).
            std::size_t end = at_ + 2;
            while (end < text_.size() && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) ++end;
            out.append(text_.substr(at_ + 1, end - at_ - 1));
            at_ = end;
            continue;
          }
      }
      // Only the two-character escapes reach this step; the others have moved at_ by their own
      // width and continued.
      at_ += 2;
    }
  }

  bool read_key(std::string& key) {
    const char c = peek();
    if (c == '"' || c == '\'') {
      ++(c == '"' ? double_keys_ : single_keys_);
      return read_string(key);
    }
    if (!identifier_char(at_, true) && !(c == '\\' && peek(1) == 'u')) return fail("a key that is neither a name nor a string");
    ++bare_keys_;
    bool first = true;
    while (at_ < text_.size()) {
      if (peek() == '\\') {
        if (peek(1) != 'u') return fail("an invalid escape in a key");
        if (!unicode_escape(key)) return false;
      } else if (identifier_char(at_, first)) {
        key += text_[at_++];
      } else {
        break;
      }
      first = false;
    }
    return true;
  }

  // Keeps a number from running into other text: "12abc" and "0x1G" are refused, while "12/"
  // passes here because a comment may follow.
  bool delimited(std::size_t at) const {
    if (at >= text_.size()) return true;
    const char c = text_[at];
    return c == ',' || c == ']' || c == '}' || c == '/' || c == ':' || space_width(at) > 0;
  }

  // Integers stay integers as long as they fit 64 bits, signed when negative and unsigned
  // otherwise; everything else becomes a double. The sign is read first and applies to Infinity
  // and hexadecimal numbers as well.
  bool read_number(json& out) {
    const std::size_t start = at_;
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      ++at_;
    }
    const double sign = negative ? -1.0 : 1.0;
    if (text_.compare(at_, 8, "Infinity") == 0) {
      at_ += 8;
      out = sign * std::numeric_limits<double>::infinity();
    } else if (text_.compare(at_, 3, "NaN") == 0) {
      at_ += 3;
      out = std::numeric_limits<double>::quiet_NaN();
    } else if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
      at_ += 2;
      const std::size_t digits = at_;
      std::uint64_t whole = 0;
      double approx = 0;
      bool overflow = false;
      while (hex_digit(peek()) >= 0) {
        const auto digit = static_cast<std::uint64_t>(hex_digit(peek()));
        // Checks before multiplying whether whole * 16 + digit would pass the 64-bit limit. For
        // 0x10000000000000000 the last digit trips it, and approx, built alongside as a double,
        // supplies 2^64.
        if (whole > (std::numeric_limits<std::uint64_t>::max() - digit) / 16) overflow = true;
        whole = whole * 16 + digit;
        approx = approx * 16 + static_cast<double>(digit);
        ++at_;
      }
      if (at_ == digits) return fail("a hexadecimal number without digits");
      if (overflow) {
        out = sign * approx;
      } else if (!negative) {
        out = whole;
      } else if (whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = -static_cast<std::int64_t>(whole);
      } else {
        out = -static_cast<double>(whole);
      }
    } else {
      const std::size_t int_begin = at_;
      while (peek() >= '0' && peek() <= '9') ++at_;
      const std::size_t int_end = at_;
      // "01" is refused, while "0" and "0.5" pass because their integer part is a single digit.
      if (int_end - int_begin > 1 && text_[int_begin] == '0') return fail("a number with a leading zero");
      std::size_t frac_begin = at_, frac_end = at_;
      bool fraction = false;
      if (peek() == '.') {
        fraction = true;
        ++at_;
        frac_begin = at_;
        while (peek() >= '0' && peek() <= '9') ++at_;
        frac_end = at_;
      }
      // Digits may be missing on one side of the point, as in ".5" and "5.", but not on both.
      if (int_end == int_begin && frac_end == frac_begin) return fail("an invalid value");
      long exponent = 0;
      bool has_exponent = false;
      if (peek() == 'e' || peek() == 'E') {
        has_exponent = true;
        ++at_;
        bool exp_negative = false;
        if (peek() == '+' || peek() == '-') {
          exp_negative = peek() == '-';
          ++at_;
        }
        const std::size_t exp_digits = at_;
        while (peek() >= '0' && peek() <= '9') {
          // Digits beyond this bound are passed over without being added, so the value stays below
          // 1000000 and cannot overflow a long.
          if (exponent < 100000) exponent = exponent * 10 + (peek() - '0');
          ++at_;
        }
        if (at_ == exp_digits) return fail("a number with an empty exponent");
        if (exp_negative) exponent = -exponent;
      }
      // The sign is left out because std::from_chars does not accept a '+'; it is applied to the
      // magnitude at the end.
      const std::string_view unsigned_text = text_.substr(int_begin, at_ - int_begin);
      bool done = false;
      if (!fraction && !has_exponent) {
        // A negative integer is parsed with its minus sign, so that -9223372036854775808, whose
        // magnitude does not fit the signed type, is still read as an integer.
        const std::string_view digits = text_.substr(negative ? start : int_begin, at_ - (negative ? start : int_begin));
        if (negative) {
          std::int64_t whole = 0;
          done = std::from_chars(digits.data(), digits.data() + digits.size(), whole).ec == std::errc{};
          if (done) out = whole;
        } else {
          std::uint64_t whole = 0;
          done = std::from_chars(digits.data(), digits.data() + digits.size(), whole).ec == std::errc{};
          if (done) out = whole;
        }
      }
      // Integers outside the 64-bit range also come here: 18446744073709551616 is read as a
      // double.
      if (!done) {
        double magnitude = 0;
        const auto parsed =
            std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), magnitude);
        if (parsed.ec == std::errc::result_out_of_range) {
          // Too large or too small for a double: Infinity or zero, as JSON5 readers give.
          const std::string_view int_digits = text_.substr(int_begin, int_end - int_begin);
          const std::string_view frac_digits = text_.substr(frac_begin, frac_end - frac_begin);
          // scale estimates the power of ten of the digits alone, and its sum with the exponent
          // tells too large from too small. "1e400" gives 1 + 400, so Infinity; "0.001e-400" gives
          // -2 - 400, so zero.
          long scale = 0;
          const std::size_t first_int = int_digits.find_first_not_of('0');
          if (first_int != npos) {
            scale = static_cast<long>(int_digits.size() - first_int);
          } else {
            const std::size_t first_frac = frac_digits.find_first_not_of('0');
            scale = first_frac == npos ? -1000000 : -static_cast<long>(first_frac);
          }
          magnitude = scale + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        } else if (parsed.ec != std::errc{} || parsed.ptr != unsigned_text.data() + unsigned_text.size()) {
          return fail("an invalid number");
        }
        out = sign * magnitude;
      }
    }
    if (!delimited(at_)) return fail("an invalid number");
    return true;
  }

  // Reads one value of any kind and returns the index of its node, or nullopt after fail has
  // stored the reason. The depth limit bounds the recursion, with the top-level value at depth 0.
  std::optional<std::size_t> read_value(int depth, json& out) {
    if (depth > json_edit::kMaxDepth) {
      fail("nested deeper than " + std::to_string(json_edit::kMaxDepth) + " levels");
      return std::nullopt;
    }
    if (!skip()) return std::nullopt;
    if (at_ >= text_.size()) {
      fail("the document ends where a value belongs");
      return std::nullopt;
    }
    // The node is reached by index throughout, because reading nested values adds to the vector
    // and can move its elements, which would leave a reference dangling.
    const std::size_t index = nodes.size();
    nodes.push_back(Node{});
    nodes[index].begin = at_;
    const char c = text_[at_];
    if (c == '{') {
      nodes[index].kind = 'o';
      out = json::object();
      ++at_;
      while (true) {
        if (!skip()) return std::nullopt;
        // Tested at the start of each round, so a comma before the closing brace is accepted; a
        // second comma in a row is refused by read_key.
        if (peek() == '}') {
          ++at_;
          break;
        }
        Member member;
        member.key_begin = at_;
        if (!read_key(member.key)) return std::nullopt;
        if (!skip()) return std::nullopt;
        if (peek() != ':') {
          fail("a key without a colon after it");
          return std::nullopt;
        }
        ++at_;
        json child;
        auto child_index = read_value(depth + 1, child);
        if (!child_index) return std::nullopt;
        member.value = *child_index;
        // Must come before the assignment, which creates the key. A repeated key is not an error
        // while reading: the later value replaces the earlier one.
        if (out.contains(member.key)) duplicate = true;
        out[member.key] = std::move(child);
        if (!skip()) return std::nullopt;
        if (peek() == ',') {
          member.comma = at_;
          ++at_;
          nodes[index].members.push_back(std::move(member));
          continue;
        }
        nodes[index].members.push_back(std::move(member));
        if (peek() != '}') {
          fail("a member without a comma or a closing brace after it");
          return std::nullopt;
        }
        ++at_;
        break;
      }
    } else if (c == '[') {
      nodes[index].kind = 'a';
      out = json::array();
      ++at_;
      while (true) {
        if (!skip()) return std::nullopt;
        if (peek() == ']') {
          ++at_;
          break;
        }
        json element;
        // The element's index is not kept: an array's node records only its own extent and has no
        // list of its elements.
        if (!read_value(depth + 1, element)) return std::nullopt;
        out.push_back(std::move(element));
        if (!skip()) return std::nullopt;
        if (peek() == ',') {
          ++at_;
          continue;
        }
        if (peek() != ']') {
          fail("an element without a comma or a closing bracket after it");
          return std::nullopt;
        }
        ++at_;
        break;
      }
    } else if (c == '"' || c == '\'') {
      nodes[index].quote = c;
      // Counts string values only; quoted keys have their own counts in read_key.
      ++(c == '"' ? double_strings_ : single_strings_);
      std::string text;
      if (!read_string(text)) return std::nullopt;
      out = std::move(text);
    } else if (text_.compare(at_, 4, "true") == 0 && !identifier_char(at_ + 4, false)) {
      at_ += 4;
      out = true;
    } else if (text_.compare(at_, 5, "false") == 0 && !identifier_char(at_ + 5, false)) {
      at_ += 5;
      out = false;
    } else if (text_.compare(at_, 4, "null") == 0 && !identifier_char(at_ + 4, false)) {
      at_ += 4;
      out = nullptr;
    } else if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 'I' || c == 'N') {
      if (!read_number(out)) return std::nullopt;
    } else {
      fail("an invalid value");
      return std::nullopt;
    }
    // One past the value's last character, before any white space or comma that follows it.
    nodes[index].end = at_;
    return index;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
  std::size_t error_at_ = 0;
  int bare_keys_ = 0, single_keys_ = 0, double_keys_ = 0;
  int single_strings_ = 0, double_strings_ = 0;
};

}  // namespace

bool same_value(const json& a, const json& b) { return json_spans::same_value(a, b); }

// Repeated keys are accepted with the last value winning, and a text of only comments gives an
// empty object; edit_in_place is stricter about the former.
vornic::Result<json> parse(std::string_view text) {
  Reader reader(text);
  if (!reader.read()) return vornic::fail(reader.error());
  return std::move(reader.value);
}

vornic::Result<std::string> edit_in_place(std::string_view text, const json& after) {
  if (!after.is_object()) return vornic::fail("the new value is not an object");
  Reader reader(text);
  if (!reader.read()) return vornic::fail(reader.error());
  if (!reader.value.is_object()) return vornic::fail("the top level is not an object");
  if (reader.duplicate) return vornic::fail(kDuplicateKey);
  // An equal value returns the text byte for byte, without any restyling. This also covers a text
  // of only comments when the new value is an empty object.
  if (same_value(reader.value, after)) return std::string(text);
  std::optional<std::string> edited;
  if (reader.empty) {
    // Only comments (or nothing): they stay, and the object follows them.
    const std::string nl = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string out(text);
    // Without this break an object added after "// note" would become part of the comment. A text
    // of no characters gets no leading line.
    if (!out.empty() && out.back() != '\n') out += nl;
    edited = out + json_spans::dump_json5(after, reader.style(), "", "  ", nl) + nl;
  } else {
    edited = json_spans::edit_spans(text, reader.blanked, std::move(reader.nodes), reader.root, reader.value, after,
                                    reader.style());
  }
  if (!edited) return vornic::fail("two changes would overlap");
  // The edit is not taken on trust: the new text is parsed from the start and compared with the
  // wanted value, and any difference becomes an error instead of a result.
  auto check = parse(*edited);
  if (!check) return vornic::fail("the edited text would not read back (" + check.error() + ")");
  if (!same_value(*check, after)) return vornic::fail("the edited text would read differently");
  return std::move(*edited);
}

}  // namespace clients::json5
