/*
 * Turns request paths into stored files and builds the policy text sent with the page. A caller
 * first passes the address to asset_path_from_request, then gives the cleaned relative path to
 * load_asset, which inflates the matching table entry, and to mime_type_for for its content type.
 * HTML can also pass through with_policy_meta, so the policy travels inside the document.
 * compress_bytes is the counterpart of load_asset and produces the zlib format that it reads. The
 * functions share only constant data and keep no state between calls.
 */
#include "app/assets.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <zlib.h>

#include "build_settings.h"

namespace app {

namespace {

struct MimeEntry {
  const char* extension;
  const char* type;
  bool text;
};

// Extensions must be lower case and without the dot, because mime_type_for lower-cases the name's
// extension before comparing. The flag decides whether the charset suffix is added.
constexpr MimeEntry kMimeTable[] = {
    {"html", "text/html", true},
    {"htm", "text/html", true},
    {"js", "text/javascript", true},
    {"mjs", "text/javascript", true},
    {"css", "text/css", true},
    {"json", "application/json", true},
    {"map", "application/json", true},
    {"webmanifest", "application/manifest+json", true},
    {"txt", "text/plain", true},
    {"xml", "application/xml", true},
    {"svg", "image/svg+xml", true},
    {"png", "image/png", false},
    {"jpg", "image/jpeg", false},
    {"jpeg", "image/jpeg", false},
    {"gif", "image/gif", false},
    {"webp", "image/webp", false},
    {"avif", "image/avif", false},
    {"ico", "image/x-icon", false},
    {"woff", "font/woff", false},
    {"woff2", "font/woff2", false},
    {"ttf", "font/ttf", false},
    {"otf", "font/otf", false},
    {"wasm", "application/wasm", false},
    {"mp3", "audio/mpeg", false},
    {"wav", "audio/wav", false},
    {"mp4", "video/mp4", false},
    {"webm", "video/webm", false},
};

// Gives 0 to 15 for a hex digit of either case and -1 for anything else, which the caller must
// check before combining digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string mime_type_for(std::string_view path) {
  // Only the last path segment is searched for a dot, so "a.b/readme" has no extension and gets
  // the fallback type.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& entry : kMimeTable) {
      if (extension == entry.extension) {
        return entry.text ? std::string(entry.type) + "; charset=utf-8" : std::string(entry.type);
      }
    }
  }
  return "application/octet-stream";
}

std::optional<std::string> asset_path_from_request(std::string_view request_path) {
  // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the file
  // name.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string decoded;
  for (size_t i = 0; i < request_path.size(); ++i) {
    const char c = request_path[i];
    if (c == '%') {
      // Both digits must exist: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= request_path.size()) return std::nullopt;
      const int high = hex_value(request_path[i + 1]);
      const int low = hex_value(request_path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(c);
    }
  }
  while (!decoded.empty() && decoded.front() == '/') decoded.erase(decoded.begin());
  if (decoded.empty() || decoded.back() == '/') decoded += "index.html";
  // These checks run on the decoded text, so escaped forms such as "%5C" or "%00" are caught too.
  if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // Walks the '/'-separated segments. "a//b" fails on its empty middle segment, and "%2e%2e/x"
  // fails because it has already become "../x".
  size_t start = 0;
  while (start <= decoded.size()) {
    const size_t end = std::min(decoded.find('/', start), decoded.size());
    const std::string_view segment(decoded.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  return decoded;
}

vornic::Result<std::string> load_asset(const AssetTable& table, std::string_view path) {
  const EmbeddedAsset* begin = table.assets;
  const EmbeddedAsset* end = table.assets + table.count;
  const EmbeddedAsset* found =
      std::find_if(begin, end, [&](const EmbeddedAsset& asset) { return path == asset.path; });
  if (found == end) return vornic::fail("页面文件不存在: " + std::string(path));
  std::string raw(found->raw_size, '\0');
  // In and out value: zlib reads the buffer's capacity here and writes back the number of bytes
  // produced, so a shorter result is noticed below.
  uLongf raw_size = static_cast<uLongf>(found->raw_size);
  const int status = uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, found->data,
                                static_cast<uLong>(found->size));
  if (status != Z_OK || raw_size != found->raw_size) {
    return vornic::fail("页面文件已损坏: " + std::string(path));
  }
  return raw;
}

std::string compress_bytes(std::string_view raw) {
  // compressBound gives the worst-case size, so the buffer is large enough; compress2 then stores
  // the real length for the resize.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                               reinterpret_cast<const Bytef*>(raw.data()),
                               static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION);
  // An empty result means failure, since even empty input compresses to a non-empty zlib stream.
  if (status != Z_OK) return {};
  out.resize(size);
  return out;
}

std::string page_content_security_policy(std::string_view connect_sources, std::string_view frame_origin) {
  const std::string connect(connect_sources);
  // The quotes belong to the CSP keyword 'none'; an origin is written without them.
  const std::string frames = frame_origin.empty() ? std::string("'none'") : std::string(frame_origin);
  std::string policy;
  policy += "default-src 'self'; ";
  policy += "script-src 'self'; ";
  policy += "style-src 'self'; ";
  policy += "font-src 'self' data:; ";
  policy += "img-src 'self' data: blob: https:" + (connect.empty() ? std::string() : " " + connect) + "; ";
  policy += "media-src 'self' data: blob:; ";
  policy += "connect-src 'self'" + (connect.empty() ? std::string() : " " + connect) + "; ";
  policy += "frame-src " + frames + "; ";
  policy += "child-src " + frames + "; ";
  policy += "worker-src 'self'; ";
  policy += "object-src 'none'; ";
  policy += "base-uri 'self'; ";
  policy += "form-action 'self'";
  return policy;
}

std::string page_content_security_policy() {
  return page_content_security_policy(vornic::build::kPageConnectSources, vornic::build::kSupportChatOrigin);
}

std::string with_policy_meta(std::string html, std::string_view policy) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(policy) + "\">";
  // after the opening <head ...> tag (any letter case), else at the very start
  std::string lower = html.substr(0, std::min<size_t>(html.size(), 4096));
  // Lower-casing keeps the length, so offsets found in this copy are valid in html as well.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = 0;
  for (size_t head = lower.find("<head"); head != std::string::npos; head = lower.find("<head", head + 1)) {
    // The character after "<head" must end the tag name, otherwise "<header>" would match.
    const char next = head + 5 < lower.size() ? lower[head + 5] : '\0';
    if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
    const size_t close = lower.find('>', head);
    // If the tag does not close within the searched part, the insert position stays 0.
    if (close != std::string::npos) at = close + 1;
    break;
  }
  html.insert(at, meta);
  return html;
}

}  // namespace app
