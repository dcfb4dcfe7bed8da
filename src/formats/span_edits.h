// Replacements of byte ranges in a text: how the in-place editors change only what they own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clients {

struct SpanEdit {
  std::size_t begin;  // the range [begin, end) of the original text is replaced by `text`
  std::size_t end;
  std::string text;
};

// The text with every edit applied; nullopt when two edits overlap. Insertions at one place keep
// the order in which they were made.
inline std::optional<std::string> apply_span_edits(std::string_view original, std::vector<SpanEdit> edits,
                                                   std::size_t reserve_extra = 256) {
  std::stable_sort(edits.begin(), edits.end(), [](const SpanEdit& a, const SpanEdit& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  for (std::size_t i = 1; i < edits.size(); ++i) {
    if (edits[i].begin < edits[i - 1].end) return std::nullopt;
  }
  std::string out;
  out.reserve(original.size() + reserve_extra);
  std::size_t at = 0;
  for (const SpanEdit& edit : edits) {
    out.append(original.substr(at, edit.begin - at));
    out.append(edit.text);
    at = edit.end;
  }
  out.append(original.substr(at));
  return out;
}

}  // namespace clients
