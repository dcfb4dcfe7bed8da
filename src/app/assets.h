// The page's files, compressed into the executable at build time and served from memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace app {

// One stored file: zlib-compressed bytes and the original size.
struct EmbeddedAsset {
  const char* path;  // relative, '/'-separated, e.g. "assets/index-3f2a.js"
  const unsigned char* data;
  std::size_t size;
  std::size_t raw_size;
};

struct AssetTable {
  const EmbeddedAsset* assets;
  std::size_t count;
};

// Tables generated at build time (see cmake/app.cmake).
extern const AssetTable kPageAssets;  // the page (ui/dist, or the placeholder page)
extern const AssetTable kIconAssets;  // the application icons (assets/icons)

// The MIME type served for a file name, by extension (text types carry "; charset=utf-8").
std::string mime_type_for(std::string_view path);

// The stored file a request path names: "/" and "" give "index.html", a trailing "/" adds
// "index.html", percent escapes are decoded; nullopt for paths that try to leave the root
// ("..", "."), empty segments, backslashes or NUL characters.
std::optional<std::string> asset_path_from_request(std::string_view request_path);

// The decompressed content of a stored file, or a failure text when it is absent or damaged.
vornic::Result<std::string> load_asset(const AssetTable& table, std::string_view path);

// The Content-Security-Policy served with the page: scripts, styles and fonts only from the
// app's own origin, connections only to the app and `connect_sources` (the cloud hosts), frames
// only from `frame_origin` (none when empty), no plugins/objects, no inline or evaluated code.
std::string page_content_security_policy(std::string_view connect_sources, std::string_view frame_origin);
// The policy of this build (vornic::build::kPageConnectSources / kSupportChatOrigin).
std::string page_content_security_policy();
// An HTML document with the policy as its first <head> element (for engines that do not read the
// header of a response of the app's own scheme; the header is sent as well).
std::string with_policy_meta(std::string html, std::string_view policy);

// Compresses `raw` with zlib (used by the build-time generator and by tests).
std::string compress_bytes(std::string_view raw);

}  // namespace app
