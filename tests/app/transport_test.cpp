/*
 * Checks the functions between the page's messages and the command table, without running a
 * command. parse_request turns a text into command, args and id or fails, and request_id_of finds
 * the id even in a text that fails, so that encode_answer can address the failure to the waiting
 * call. The second half deals with addresses: reducing a URI to its origin, deciding which sender
 * may invoke, and deciding whether a navigation stays, opens outside or is refused. Most tests are
 * tables of inputs with the expected result.
 */
#include "app/transport.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using clients::commands::Answer;

TEST(TransportRequest, ParsesCommandArgsAndId) {
  auto full = parse_request(R"({"id":7,"command":"detect_installed_clients","args":{"customPaths":null}})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->id, 7);
  EXPECT_EQ(full->command, "detect_installed_clients");
  // A null inside args is kept as a value; only args that are null as a whole become an empty
  // object.
  EXPECT_EQ(full->args, Json::parse(R"({"customPaths":null})"));

  for (const char* text : {R"({"command":"exit_app"})", R"({"command":"exit_app","args":null,"id":null})"}) {
    auto bare = parse_request(text);
    ASSERT_TRUE(bare.ok()) << text;
    EXPECT_FALSE(bare->id.has_value());
    EXPECT_EQ(bare->args, Json::object()) << "missing and null args mean no arguments";
  }
}

TEST(TransportRequest, RejectsMalformedRequests) {
  // Besides texts that are no JSON object, these have a command that is missing, empty or no text,
  // args that are neither object nor null, an id that is no integer, or something after the
  // closing brace.
  const char* bad[] = {
      "", "not json", "[]", "\"detect\"", "{}", R"({"command":""})", R"({"command":5})",
      R"({"command":"x","args":[1]})", R"({"command":"x","args":"{}"})", R"({"command":"x","id":"1"})",
      R"({"command":"x","id":1.5})", R"({"command":"x"} trailing)",
  };
  for (const char* text : bad) {
    auto request = parse_request(text);
    EXPECT_FALSE(request.ok()) << text;
    // The error text is read only from a failed result, and it must say something because it is
    // what the page receives.
    if (!request.ok()) {
      EXPECT_FALSE(request.error().empty());
    }
  }
}

TEST(TransportRequest, MalformedRequestsStillNameTheirCall) {
  // The args make this request invalid, yet its id is still found.
  EXPECT_EQ(request_id_of(R"({"id":4,"command":"x","args":[1]})"), 4);
  EXPECT_EQ(request_id_of(R"({"id":5})"), 5);
  // An id sent as text is not converted, so it names no call.
  EXPECT_FALSE(request_id_of(R"({"id":"5","command":"x"})").has_value());
  EXPECT_FALSE(request_id_of("not json").has_value());
}

// Texts as the page's JSON.stringify writes them: a string cut in the middle of a surrogate pair
// carries an escaped lone surrogate. Each is read with U+FFFD in its place; pairs stay intact.
TEST(TransportRequest, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* text;
    const char* brand;
  };
  const Case cases[] = {
      {R"({"id":1,"command":"x","args":{"brandName":"Vornic \ud83d"}})", "Vornic \xEF\xBF\xBD"},
      {R"({"id":1,"command":"x","args":{"brandName":"\ude00 AI"}})", "\xEF\xBF\xBD AI"},
      {R"({"id":1,"command":"x","args":{"brandName":"\uD83D\uD83D\uDE00"}})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"({"id":1,"command":"x","args":{"brandName":"\ud83d\u0041"}})", "\xEF\xBF\xBD" "A"},
      {R"({"id":1,"command":"x","args":{"brandName":"\ud83d\ude00"}})", "\xF0\x9F\x98\x80"},
      {R"({"id":1,"command":"x","args":{"brandName":"\\ud83d"}})", "\\ud83d"},  // an escaped backslash, not an escape
      {R"({"id":1,"command":"x","args":{"brandName":"\"\ud83d"}})", "\"\xEF\xBF\xBD"},
      {R"({"id":1,"command":"x","args":{"brandName":"end\ud83d"}})", "end\xEF\xBF\xBD"},
      {"{\"id\":1,\"command\":\"x\",\"args\":{\"brandName\":\"\xff raw\"}}", "\xEF\xBF\xBD raw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto request = parse_request(c.text);
    ASSERT_TRUE(request.ok()) << request.error();
    EXPECT_EQ(request->id, 1);
    EXPECT_EQ(request->args["brandName"].get<std::string>(), c.brand);
  }
  // in a key, too
  auto keyed = parse_request(R"({"id":2,"command":"x","args":{"\ud800":1}})");
  ASSERT_TRUE(keyed.ok());
  EXPECT_TRUE(keyed->args.contains("\xEF\xBF\xBD"));
}

TEST(TransportRequest, TheCallIsNamedWhateverFollowsTheId) {
  // Each text goes wrong only after the id: an unknown escape, a cut inside a string, trailing
  // text, a missing value and a raw control character. The id therefore has to be found without
  // the rest being valid.
  const char* broken_after_id[] = {
      R"({"id":11,"command":"x","args":{"a":"\x"}})",
      R"({"id":11,"command":"x","args":{"a":)",
      R"({"id":11,"command":"x","args":{"a":"b"}} trailing)",
      R"({"id":11,"command":)",
      "{\"id\":11,\"command\":\"x\",\"args\":{\"a\":\"\x01\"}}",
  };
  for (const char* text : broken_after_id) {
    EXPECT_FALSE(parse_request(text).ok()) << text;
    EXPECT_EQ(request_id_of(text), 11) << text;
  }
  // only the top-level id names the call
  EXPECT_FALSE(request_id_of(R"({"args":{"id":3},"command":)").has_value());
  // The nested 3 comes first in the text but is passed over for the top-level 4.
  EXPECT_EQ(request_id_of(R"({"args":{"id":3},"id":4,"command":5})"), 4);
  // as in the full reading, the last "id" counts, and one that is no integer names no call
  EXPECT_EQ(request_id_of(R"({"id":1,"id":2,"command":)"), 2);
  EXPECT_FALSE(request_id_of(R"({"id":1,"id":null,"command":"x"})").has_value());
  // This is 2 to the power of 63, one more than a signed 64-bit integer holds. It has to be
  // refused and not wrap round to a negative id.
  EXPECT_FALSE(request_id_of(R"({"id":9223372036854775808,"command":"x"})").has_value());
  EXPECT_FALSE(parse_request(R"({"id":9223372036854775808,"command":"x"})").ok());
  // The largest value must come through exactly; reading it through a double would round it.
  EXPECT_EQ(parse_request(R"({"id":9223372036854775807,"command":"x"})")->id, 9223372036854775807LL);
}

TEST(TransportAnswer, EncodesValueOrFailureTextWithId) {
  // A fresh Answer counts as success, so only the value is set here.
  Answer ok;
  ok.value = Json::parse(R"([{"id":"codex","installed":false}])");
  EXPECT_EQ(Json::parse(encode_answer(3, ok)), Json::parse(R"({"id":3,"ok":true,"value":[{"id":"codex","installed":false}]})"));

  Answer null_value;  // success without a value is null
  // Without an id the key is left out, not written as null.
  EXPECT_EQ(Json::parse(encode_answer(std::nullopt, null_value)), Json::parse(R"({"ok":true,"value":null})"));

  // The page cannot tell the three kinds of failure apart except by the text.
  for (auto status : {Answer::Status::failed, Answer::Status::unknown_command, Answer::Status::bad_arguments}) {
    Answer failed;
    failed.status = status;
    failed.text = "启动客户端失败 (codex): 找不到文件";
    EXPECT_EQ(Json::parse(encode_answer(9, failed)),
              Json::parse(R"({"id":9,"ok":false,"error":"启动客户端失败 (codex): 找不到文件"})"));
  }
  // invalid UTF-8 in a value never breaks the answer
  Answer odd;
  odd.value = std::string("\xff\xfe path");
  // Only the validity of the JSON is checked, not what the two bad bytes turn into.
  EXPECT_TRUE(Json::accept(encode_answer(1, odd)));
}

TEST(Origins, OfHierarchicalUris) {
  struct Case {
    const char* uri;
    const char* origin;  // nullptr: none
  };
  const Case cases[] = {
      {"vornic://app/index.html", "vornic://app"},
      {"VORNIC://App/index.html?x#y", "vornic://app"},
      {"vornic://app", "vornic://app"},
      {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
      {"http://localhost:80/x", "http://localhost"},
      {"https://example.com:443", "https://example.com"},
      {"https://[::1]:8443/a", "https://[::1]:8443"},
      {"https://user:pw@example.com/", nullptr},
      {"vornic://evil@app/", nullptr},
      {"about:blank", nullptr},
      {"about:srcdoc", nullptr},
      {"data:text/html,<b>x</b>", nullptr},
      {"file:///etc/passwd", nullptr},
      {"blob:vornic://app/1234", nullptr},
      {"javascript:alert(1)", nullptr},
      {"mailto:a@b.c", nullptr},
      {"vornic:app/index.html", nullptr},
      {"", nullptr},
      {"//app/index.html", nullptr},
      {"vornic://app:x/", nullptr},
      {"vornic://ap p/", nullptr},
      {"vornic://app\\evil/", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = origin_of(c.uri);
    if (c.origin == nullptr) {
      EXPECT_FALSE(origin.has_value()) << c.uri << " -> " << origin.value_or("");
    } else {
      ASSERT_TRUE(origin.has_value()) << c.uri;
      EXPECT_EQ(*origin, c.origin) << c.uri;
    }
  }
}

TEST(Origins, OnlyTheAppsMainFrameMayInvoke) {
  struct Case {
    const char* uri;
    bool main_frame;
    bool allowed;
  };
  const Case cases[] = {
      {"vornic://app/index.html", true, true},
      {"vornic://app/", true, true},
      {"vornic://app/plans?tab=1#top", true, true},
      {"vornic://app/index.html", false, false},   // a frame of the app's own origin
      {"https://chat.example.com/widget", false, false},
      {"https://chat.example.com/widget", true, false},
      {"vornic://app.evil.com/index.html", true, false},
      {"vornic://other/index.html", true, false},
      {"http://app/index.html", true, false},
      {"about:blank", true, false},
      {"about:blank", false, false},
      {"file:///tmp/index.html", true, false},
      {"data:text/html,hi", true, false},
      {"blob:vornic://app/uuid", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_invoke(Sender{c.uri, c.main_frame}, kAppOrigin), c.allowed)
        << c.uri << (c.main_frame ? " (main frame)" : " (frame)");
  }
  // a development server origin replaces the app's origin, not adds to it
  EXPECT_TRUE(may_invoke(Sender{"http://127.0.0.1:5173/", true}, "http://127.0.0.1:5173"));
  // The port is part of the origin, so 5174 does not match 5173.
  EXPECT_FALSE(may_invoke(Sender{"http://127.0.0.1:5174/", true}, "http://127.0.0.1:5173"));
  EXPECT_FALSE(may_invoke(Sender{"vornic://app/index.html", true}, "http://127.0.0.1:5173"));
}

TEST(Navigation, MainFrameStaysOnTheAppOrigin) {
  using V = NavigationVerdict;
  using K = NavigationKind;
  struct Case {
    const char* uri;
    K kind;
    V verdict;
  };
  // The verdict depends on the kind of navigation as well as the address. The app's own pages are
  // allowed in the main frame but refused as a new window, and about:blank is refused in the main
  // frame but allowed in a subframe. Being a custom scheme is not enough to be opened outside: tg
  // and weixin are, codex and smb are not. A mailto link with an attach field is refused because
  // it could add a local file to the message.
  const Case cases[] = {
      {"vornic://app/index.html", K::main_frame, V::allow},
      {"vornic://app/plans", K::main_frame, V::allow},
      {"https://vornic.example/pricing", K::main_frame, V::open_externally},
      {"http://example.com", K::main_frame, V::open_externally},
      {"mailto:support@example.com", K::main_frame, V::open_externally},
      {"mailto:a@example.com?attach=/etc/passwd", K::main_frame, V::refuse},
      {"tg://resolve?domain=vornic", K::main_frame, V::open_externally},
      {"weixin://dl/chat", K::new_window, V::open_externally},
      {"smb://server/share", K::new_window, V::refuse},
      {"https:///nohost", K::new_window, V::refuse},
      {"file:///etc/passwd", K::main_frame, V::refuse},
      {"about:blank", K::main_frame, V::refuse},
      {"data:text/html,x", K::main_frame, V::refuse},
      {"javascript:alert(1)", K::main_frame, V::refuse},
      {"codex://open", K::main_frame, V::refuse},
      {"vornic://other/x", K::main_frame, V::refuse},
      {"https://docs.example.com/", K::new_window, V::open_externally},
      {"vornic://app/index.html", K::new_window, V::refuse},
      {"file:///tmp/x.exe", K::new_window, V::refuse},
      {"https://chat.example.com/widget", K::subframe, V::allow},
      {"about:blank", K::subframe, V::allow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(c.uri, c.kind, kAppOrigin), c.verdict) << c.uri;
  }
}

TEST(Navigation, DevelopmentServerOnlyOnLoopback) {
  for (const char* ok : {"http://127.0.0.1:5173/", "http://localhost:5173", "https://[::1]:5173/x"}) {
    EXPECT_TRUE(is_acceptable_dev_url(ok)) << ok;
  }
  // The second host only begins with the loopback address. The last text has no "//", so
  // "localhost" reads as a scheme and no host is left to check.
  for (const char* bad : {"http://example.com:5173/", "http://127.0.0.1.evil.com/", "file:///tmp/index.html",
                          "vornic://app/", "http://user@127.0.0.1:5173/", "", "localhost:5173"}) {
    EXPECT_FALSE(is_acceptable_dev_url(bad)) << bad;
  }
}

TEST(PageScripts, DefineTheGlobalInvokeOnlyInTheTopFrame) {
  // The scripts are searched as text and not run, so renaming a global or rewording the top-frame
  // test means changing these lines too.
  for (const char* script : {kInvokeScriptGtk, kInvokeScriptWebView2}) {
    const std::string text = script;
    EXPECT_NE(text.find("'__VORNIC__'"), std::string::npos);
    EXPECT_NE(text.find("'vornicInvoke'"), std::string::npos);
    EXPECT_NE(text.find("window.top !== window"), std::string::npos);
  }
  // The name in the script must match the constant; if they drifted apart, the page would post to
  // a handler that constant does not name.
  EXPECT_NE(std::string(kBridgeScriptGtk).find(std::string("handlers.") + kGtkMessageHandler), std::string::npos);
}

}  // namespace
}  // namespace app
