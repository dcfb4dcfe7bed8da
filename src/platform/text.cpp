// Text helpers of the OS layer: lossy UTF-8, path text, white-space trimming.
#include <cstdint>

#include "common/utf8.h"
#include "platform/os.h"

namespace platform {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Decodes one UTF-8 sequence at `i`; returns its length, or the length of the maximal
// invalid prefix (at least 1) with `cp` set to 0xFFFFFFFF.
std::size_t decode_one(const std::string& s, std::size_t i, std::uint32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  std::size_t length = 0;
  // These bounds apply to the second byte only. The lead bytes E0 and F0 narrow them to reject
  // overlong forms, ED to reject surrogates, and F4 to stop at U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    cp = 0xFFFFFFFF;
    return 1;
  }
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
  // starts as 0x2, becomes 0x82, then 0x20AC.
  std::uint32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) {
      cp = 0xFFFFFFFF;
      // The bytes before the failing one form the invalid prefix, so a text ending in E2 82
      // returns 2 and lossy_utf8 writes one replacement for both.
      return k;
    }
    unsigned char next = byte(i + k);
    unsigned char lo = k == 1 ? low : 0x80;
    unsigned char hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) {
      cp = 0xFFFFFFFF;
      return k;
    }
    value = (value << 6) | (next & 0x3F);
  }
  cp = value;
  return length;
}

bool is_unicode_space(std::uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

std::string lossy_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint32_t cp = 0;
    std::size_t used = decode_one(bytes, i, cp);
    if (cp == 0xFFFFFFFF) {
      out += kReplacement;
    } else {
      out.append(bytes, i, used);
    }
    i += used;
  }
  return out;
}

std::string path_text(const fs::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t unit = static_cast<std::uint16_t>(wide[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      std::uint32_t next = static_cast<std::uint16_t>(wide[i + 1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra ++i skips
        // the second unit.
        vornic::utf8::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate that reaches this point has no partner and cannot be encoded in UTF-8.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += kReplacement;
    } else {
      vornic::utf8::append_utf8(out, unit);
    }
  }
  return out;
#else
  return lossy_utf8(path.native());
#endif
}

// The char8_t string makes fs::path read the bytes as UTF-8; plain char would follow the
// platform's narrow encoding, which on Windows may be a code page.
fs::path text_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string trim_text(const std::string& text) {
  // Decode once, remember the byte range of the first and last non-space character.
  std::size_t begin = std::string::npos, end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint32_t cp = 0;
    std::size_t used = decode_one(text, i, cp);
    // Invalid bytes count as text, so they are kept and returned unchanged. For U+3000, a space,
    // "a b" and a newline, begin is 4 and end is 7.
    if (cp == 0xFFFFFFFF || !is_unicode_space(cp)) {
      if (begin == std::string::npos) begin = i;
      end = i + used;
    }
    i += used;
  }
  if (begin == std::string::npos) return {};
  return text.substr(begin, end - begin);
}

}  // namespace platform
