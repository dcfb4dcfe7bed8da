/*
 * Checks how a page request becomes an embedded file: the request text is mapped to a relative
 * path, the path is looked up in a table of compressed files, and its extension gives the content
 * type. The lookup tests build a small table in memory first and then turn to the tables compiled
 * into the program. A second group covers the content security policy, both its text and the place
 * where it is inserted into the HTML. The tests share no state and can run in any order.
 */
#include "app/assets.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

TEST(Mime, TypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // The unusual rows fix the rules: ".JS" matches regardless of case, "archive.tar.gz" is judged
  // by "gz" alone, and the dot in "dir.v2/file" belongs to a folder, so that file has no extension
  // and gets the fallback type.
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/index-3f2a.JS", "text/javascript; charset=utf-8"},
      {"assets/app.mjs", "text/javascript; charset=utf-8"},
      {"assets/index.css", "text/css; charset=utf-8"},
      {"manifest.json", "application/json; charset=utf-8"},
      {"logo.svg", "image/svg+xml; charset=utf-8"},
      {"icon.png", "image/png"},
      {"photo.jpeg", "image/jpeg"},
      {"favicon.ico", "image/x-icon"},
      {"fonts/inter.woff2", "font/woff2"},
      {"module.wasm", "application/wasm"},
      {"README", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"dir.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

TEST(AssetPaths, RequestPathsMapInsideTheRoot) {
  struct Case {
    const char* request;
    const char* path;  // nullptr: refused
  };
  // Dot segments are refused, not resolved, and "%2e%2e" is refused like "..", so escapes must be
  // decoded before that check. Leading slashes collapse, as "//index.html" shows, but an empty
  // segment further in ("/a//b") is refused. A backslash, a decoded null and a broken or cut-off
  // escape are refused as well, while the query and fragment are dropped.
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index-3f2a.js", "assets/index-3f2a.js"},
      {"/assets/", "assets/index.html"},
      {"/a%20b.png", "a b.png"},
      {"/index.html?v=1#x", "index.html"},
      {"/../secret", nullptr},
      {"/assets/../../x", nullptr},
      {"/%2e%2e/x", nullptr},
      {"/./index.html", nullptr},
      {"//index.html", "index.html"},
      {"/a//b", nullptr},
      {"/a\\..\\b", nullptr},
      {"/a%00b", nullptr},
      {"/bad%zz", nullptr},
      {"/bad%4", nullptr},
  };
  for (const auto& c : cases) {
    auto path = asset_path_from_request(c.request);
    if (c.path == nullptr) {
      EXPECT_FALSE(path.has_value()) << c.request << " -> " << path.value_or("");
    } else {
      ASSERT_TRUE(path.has_value()) << c.request;
      EXPECT_EQ(*path, c.path);
    }
  }
}

TEST(Assets, LookupInflatesStoredFiles) {
  // The 5000 repeated characters guarantee that packing shrinks the page, which the size
  // comparison below relies on. The Chinese title checks that multibyte text survives the round
  // trip.
  const std::string page = "<!doctype html><title>中文</title>" + std::string(5000, 'x');
  const std::string packed = compress_bytes(page);
  ASSERT_FALSE(packed.empty());
  EXPECT_LT(packed.size(), page.size());
  const std::string broken = packed.substr(0, packed.size() / 2);
  // The entries point into `packed` and `broken` without copying, so both strings must stay alive
  // and unchanged while the table is in use. The last entry holds good data but declares one byte
  // too many, so it fails only if the inflated size is compared with the declared one.
  const EmbeddedAsset files[] = {
      {"index.html", reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), page.size()},
      {"broken.js", reinterpret_cast<const unsigned char*>(broken.data()), broken.size(), page.size()},
      {"wrong-size.css", reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), page.size() + 1},
  };
  const AssetTable table{files, 3};
  auto found = load_asset(table, "index.html");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(*found, page);
  EXPECT_FALSE(load_asset(table, "missing.html").ok());
  // Lookup is case-sensitive, unlike the extension match for content types.
  EXPECT_FALSE(load_asset(table, "Index.html").ok());
  EXPECT_FALSE(load_asset(table, "broken.js").ok());
  EXPECT_FALSE(load_asset(table, "wrong-size.css").ok());
}

TEST(Assets, TheBuiltInPageAndIconsAreEmbedded) {
  auto index = load_asset(kPageAssets, "index.html");
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_NE(index->find("<html"), std::string::npos);
  for (const char* icon : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
    auto png = load_asset(kIconAssets, icon);
    ASSERT_TRUE(png.ok()) << icon;
    // A PNG file starts with the byte 0x89 followed by the letters "PNG", so the comparison skips
    // the first byte.
    EXPECT_EQ(png->substr(1, 3), "PNG") << icon;
  }
  // every stored path is one the request mapping can produce
  for (size_t i = 0; i < kPageAssets.count; ++i) {
    const std::string path = kPageAssets.assets[i].path;
    EXPECT_EQ(asset_path_from_request("/" + path).value_or(""), path);
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST(PagePolicy, OnlyTheAppsOwnCodeTheCloudHostsAndTheSupportChat) {
  const std::string policy =
      page_content_security_policy("https://api.example-relay.com https://*.example-relay.com", "https://chat.example.com");
  // The closing semicolon in parts such as "script-src 'self';" matters: it proves that no further
  // source follows in that directive.
  for (const char* part : {"default-src 'self'", "script-src 'self';", "style-src 'self';", "object-src 'none'",
                           "connect-src 'self' https://api.example-relay.com https://*.example-relay.com;",
                           "frame-src https://chat.example.com;", "child-src https://chat.example.com;",
                           "base-uri 'self'", "form-action 'self'"}) {
    EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
  }
  // The double quote is banned because the policy is placed inside a double-quoted HTML attribute,
  // which a quote would end early.
  for (const char* never : {"unsafe-inline", "unsafe-eval", "connect-src *", "script-src 'self' data:", "\""}) {
    EXPECT_EQ(policy.find(never), std::string::npos) << never << " in " << policy;
  }
  // Empty host lists must close the directives: frames fall back to 'none' and connections to
  // 'self' alone.
  const std::string closed = page_content_security_policy("", "");
  EXPECT_NE(closed.find("frame-src 'none';"), std::string::npos) << closed;
  EXPECT_NE(closed.find("connect-src 'self';"), std::string::npos) << closed;
  // this build's policy lets the page reach its own cloud hosts (ui/.env)
  EXPECT_NE(page_content_security_policy().find("connect-src 'self' http"), std::string::npos)
      << page_content_security_policy();
}

TEST(PagePolicy, TheDocumentCarriesItAsItsFirstHeadElement) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"P\">";
  struct Case {
    const char* html;
    const char* expected;
  } cases[] = {
      {"<!doctype html><html><head><meta charset=\"UTF-8\"></head></html>",
       "<!doctype html><html><head>@@<meta charset=\"UTF-8\"></head></html>"},
      {"<HTML><HEAD lang=x>", "<HTML><HEAD lang=x>@@"},
      {"<html><header></header><head>", "<html><header></header><head>@@"},
      {"<p>no head</p>", "@@<p>no head</p>"},
  };
  for (const auto& c : cases) {
    std::string expected = c.expected;
    expected.replace(expected.find("@@"), 2, meta);
    EXPECT_EQ(with_policy_meta(c.html, "P"), expected) << c.html;
  }
}

}  // namespace
}  // namespace app
