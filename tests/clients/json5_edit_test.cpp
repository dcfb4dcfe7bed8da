// JSON5 (OpenClaw's openclaw.json): read as the reference JSON5 reader reads it, edited in place
// keeping every comment and the person's style, and injected into without a whole rewrite.
#include "formats/json5.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/injector_test_support.h"
#include "formats/json_edit.h"
#include "support/temp_home.h"

namespace {

using namespace injection_testing;
using nlohmann::json;
using testing::HasSubstr;
using testing_support::read_text;
using testing_support::write_text;
namespace json5 = clients::json5;

// The golden tests below read a "before" file here, run the edit and compare with the matching
// "after" file.
const fs::path kGolden = fs::path(VORNIC_TEST_DATA_DIR) / "golden" / "json5";

// NaN and the infinities as {"$num": "NaN"} and so on, so that values compare as JSON.
json encoded(const json& value) {
  // JSON has no notation for these numbers, nlohmann dumps them as null, and NaN is unequal even
  // to itself, so two correct readings of NaN would fail a plain comparison without this step.
  if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    const double x = value.get<double>();
    // NaN is tested first because NaN > 0 is false and it would otherwise come out as "-Infinity".
    // The three names are the ones String(v) gives in the node script below.
    return json{{"$num", std::isnan(x) ? "NaN" : x > 0 ? "Infinity" : "-Infinity"}};
  }
  if (value.is_object()) {
    json out = json::object();
    // Containers are rebuilt by recursion, since a special number can stand at any depth: {a:
    // [NaN]} becomes {"a": [{"$num": "NaN"}]}.
    for (const auto& [key, item] : value.items()) out[key] = encoded(item);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const auto& item : value) out.push_back(encoded(item));
    return out;
  }
  return value;
}

#ifndef _WIN32
// The reference reader (the json5 package, installed for the tests beside the test peers):
// for each text, {"ok": value} or {"error": reason}, with NaN and the infinities encoded.
std::vector<json> reference_reading(const std::vector<std::string>& texts) {
  // The package is looked up relative to the test data folder, two levels above it. A missing
  // package is reported here but does not stop the function; node then prints nothing and the last
  // lines handle the empty output.
  const fs::path module = fs::path(VORNIC_TEST_DATA_DIR) / ".." / ".." / "tools" / "test-peers" / "node_modules" / "json5";
  EXPECT_TRUE(fs::exists(module / "package.json")) << "the json5 package is missing: run scripts/install-deps.sh";
  const fs::path folder = testing_support::make_temp_dir("vornic-json5-");
  // The texts travel in a file as one JSON array, so their quotes, line breaks and control
  // characters need no shell quoting. dump() throws on invalid UTF-8, so a text with broken bytes
  // cannot go this way.
  write_text(folder / "texts.json", json(texts).dump());
  // The script gets the module as argv[2] and the texts as argv[3]. It catches errors text by
  // text, so one refusal does not lose the other answers, and the enc replacer writes special
  // numbers in the same form as encoded().
  write_text(folder / "read.js",
             "const JSON5 = require(process.argv[2]);\n"
             "const texts = JSON.parse(require('fs').readFileSync(process.argv[3], 'utf8'));\n"
             "const enc = (k, v) => (typeof v === 'number' && !Number.isFinite(v)) ? {$num: String(v)} : v;\n"
             "const out = texts.map(t => { try { return {ok: JSON5.parse(t)}; } catch (e) { return {error: String(e.message)}; } });\n"
             "process.stdout.write(JSON.stringify(out, enc));\n");
  const std::string command = "node '" + (folder / "read.js").string() + "' '" + module.string() + "' '" +
                              (folder / "texts.json").string() + "' 2>/dev/null";
  // The deleter closes the pipe on each way out. If popen fails the pointer is null, the loop
  // below does not run and the output stays empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 4096> buffer{};
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  // pclose waits for node to end, so the folder is not removed while the script may still be
  // reading from it.
  pipe.reset();
  fs::remove_all(folder);
  // With exceptions off, output that is not JSON gives a discarded value, which is no array and so
  // fails the check below with the raw output shown.
  json answers = json::parse(out, nullptr, false);
  EXPECT_TRUE(answers.is_array() && answers.size() == texts.size()) << out;
  // One null per text keeps the callers' indexing by position within range.
  if (!answers.is_array()) return std::vector<json>(texts.size());
  return answers.get<std::vector<json>>();
}
#endif

// Valid JSON5 in every form the format has, and texts that are not JSON5.
const std::vector<std::string> kReadingTable = {
    "{}",
    "// only a comment before\n{a: 1}",
    "{unquoted: 'single', \"double\": \"d\", $dollar_1: true, _u: null,}",
    "{'quoted key': 'it\\'s', \"q\": \"say \\\"hi\\\"\", mixed: '\"', other: \"'\"}",
    "{hex: 0xFF, neg: -0x10, plus: +1, lead: .5, trail: 5., exp: 1e3, big: 1E-2, inf: +Infinity, ninf: -Infinity, nan: NaN}",
    "{multi: 'one \\\ntwo', crlf: 'a\\\r\nb', esc: '\\x41\\u00e9\\t\\v\\0\\b\\f\\/\\a'}",
    "{pair: '\\uD83D\\uDE00', ls: 'a\xE2\x80\xA8" "b', bom: 1}",
    "\xEF\xBB\xBF{a: 1}",
    "{a: [1, 2, 3,], b: [], c: [[], {}],}",
    "/* block\n comment */ {a /* inside */ : /* here */ 1 // end\n}",
    "{a:\v1,\fb:\xC2\xA0" "2}",
    "{n\\u0061me: 1}",
    "{\xC3\xA9t\xC3\xA9: 'summer', \xE5\x90\x8D: 1}",
    "[1, 'two', {three: 3}]",
    "'top-level string'",
    "{huge: 1e400, tiny: 1e-400, long: 123456789012345678901234567890}",
    "{a: 1, a: 2}",
    // Not JSON5:
    "{a: 01}",
    "{a: 1,,}",
    "{a: 'unterminated}",
    "{a: 'line\nbreak'}",
    "{a: 1} extra",
    "{1a: 1}",
    "{a: .}",
    "{a: 0x}",
    "{a: '\\1'}",
    "{a: 1 /* open",
    "{a: infinity}",
    "{a: +NaNx}",
};

#ifndef _WIN32
// The reference decides which texts count as JSON5, not the grouping in the table: a text it
// refuses must be refused here, and one it reads must give the same value.
TEST(Json5, ReadsEveryTextAsTheReferenceReaderDoes) {
  const std::vector<json> reference = reference_reading(kReadingTable);
  for (std::size_t i = 0; i < kReadingTable.size(); ++i) {
    SCOPED_TRACE(kReadingTable[i]);
    auto mine = json5::parse(kReadingTable[i]);
    if (reference[i].contains("error")) {
      // The streamed message is evaluated only when the expectation fails, which is when mine
      // holds a value to dump.
      EXPECT_FALSE(mine) << "read although the reference refuses it (" << reference[i]["error"] << "): "
                         << mine->dump();
      continue;
    }
    ASSERT_TRUE(mine) << mine.error();
    // Only our value needs encoding, as the script has already encoded the other. nlohmann
    // compares integers and floats by value, so "5." matches the 5 that node prints, and 1e400 is
    // Infinity on both sides.
    EXPECT_EQ(encoded(*mine), reference[i]["ok"]);
  }
}
#endif

// The messages are checked in part, for the place or the reason. The string left open starts on
// the third line of the text, so that is the line to be named.
TEST(Json5, RefusalsSayWhyAndWhere) {
  auto refused = json5::parse("{\n  a: 1,\n  b: 'open\n}");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("line 3"));
  // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and cannot continue it.
  EXPECT_THAT(json5::parse("{a: '\xC3\x28'}").error(), HasSubstr("UTF-8"));
  // The brackets balance, so depth is the one reason to refuse: 600 arrays inside an object make
  // 601 levels.
  const std::string deep = "{a: " + std::string(600, '[') + std::string(600, ']') + "}";
  EXPECT_THAT(json5::parse(deep).error(), HasSubstr("nested deeper"));
  // A text with nothing but a comment is accepted and reads as empty, which lets an edit start
  // from such a file.
  EXPECT_TRUE(json5::parse("// nothing yet\n").value().empty());
}

// Each case parses a text, changes the value and expects exact output bytes, so comments, number
// notation, quotes, commas and line endings are all compared.
TEST(Json5, ExactEdits) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(json&)> change;
    std::string expected;
  };
  // Members of a newly written object come out in nlohmann's sorted key order, so "it's" stands
  // before "k" although the change lists "k" first. A trailing comma is written where the object
  // already had one and left out where it had none.
  const Case cases[] = {
      {"a bare key added after the last bare key; comments and numbers stay",
       "// mine\n{\n  port: 0x4965, // hex\n  ratio: .5,\n  limit: +Infinity,\n  off: NaN,\n}\n",
       [](json& j) { j["model"] = "m1"; },
       "// mine\n{\n  port: 0x4965, // hex\n  ratio: .5,\n  limit: +Infinity,\n  off: NaN,\n  model: \"m1\",\n}\n"},
      {"a string keeps its quotes", "{a: \"old\", b: 'x'}", [](json& j) { j["a"] = "it's \"new\""; },
       "{a: \"it's \\\"new\\\"\", b: 'x'}"},
      {"single quotes where the document uses them", "{\n  'a': 'x'\n}",
       [](json& j) { j["n"] = {{"k", "v"}, {"it's", 1}}; },
       "{\n  'a': 'x',\n  'n': {\n    'it\\'s': 1,\n    'k': 'v'\n  }\n}"},
      {"a key that is no identifier is quoted", "{a: 1}", [](json& j) { j["my key"] = 2; },
       "{a: 1, \"my key\": 2}"},
      {"one object loses a key and gains another: the rest keeps its bytes",
       "{\n  p: {\n    keep: 'x', // mine\n    gone: 0x10,\n  },\n}\n",
       [](json& j) {
         // One key goes and another comes in the same object. Rewriting p as a whole would lose
         // the comment after keep, so the expected text shows the two changes made separately.
         j["p"].erase("gone");
         j["p"]["new"] = true;
       },
       "{\n  p: {\n    keep: 'x', // mine\n    new: true,\n  },\n}\n"},
      {"every member replaced", "{\n  p: {\n    a: 1, // one\n    b: 2\n  }\n}",
       [](json& j) { j["p"] = {{"c", 3}}; }, "{\n  p: {\n    c: 3\n  }\n}"},
      {"a multi-line string and a line-separator string stay",
       "{note: 'one \\\ntwo', ls: 'a\xE2\x80\xA8" "b', x: 1}", [](json& j) { j["x"] = NAN; },
       "{note: 'one \\\ntwo', ls: 'a\xE2\x80\xA8" "b', x: NaN}"},
      {"only comments: the object follows them", "// settings\n", [](json& j) { j["a"] = {{"b", 1}}; },
       "// settings\n{\n  \"a\": {\n    \"b\": 1\n  }\n}\n"},
      {"CRLF stays CRLF", "{\r\n  a: 1\r\n}\r\n", [](json& j) { j["b"] = -INFINITY; },
       "{\r\n  a: 1,\r\n  b: -Infinity\r\n}\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json after = json5::parse(c.text).value();
    c.change(after);
    auto edited = json5::edit_in_place(c.text, after);
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_EQ(*edited, c.expected);
    // The output is fed back with the same target value. The NaN case is the demanding one: NaN is
    // unequal to itself, yet the bytes must not change.
    auto again = json5::edit_in_place(*edited, after);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *edited) << "a second identical edit changes nothing";
  }
  // The reading table has this same text as one that parses, with the later value winning. Editing
  // refuses it instead, because a changed "a" could belong to either member.
  auto twice = json5::edit_in_place("{a: 1, a: 2}", json{{"a", 3}});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), json5::kDuplicateKey);
}

// OpenClaw's configuration written in JSON5, as people write it.
const std::vector<std::pair<const char*, std::string>> kOpenclawFiles = {
    {"the documented style",
     "// ~/.openclaw/openclaw.json\n{\n  agents: { defaults: { workspace: '~/.openclaw/workspace' } },\n"
     "  channels: { whatsapp: { allowFrom: ['+15555550123'] } }, // who may talk\n}\n"},
    {"our provider already there, with a stale key",
     "{\n  models: {\n    mode: 'merge',\n    providers: {\n      vornic_ai: { baseUrl: 'http://old', apiKey: 'old', extra: 0xFF },\n"
     "      /* the person's own */ ollama: { baseUrl: 'http://127.0.0.1:11434/v1', models: [], },\n    },\n  },\n"
     "  agents: { defaults: { model: { primary: 'ollama/llama3', fallbacks: [] } } },\n}\n"},
    {"tabs, CRLF, double quotes and special numbers",
     "{\r\n\t\"gateway\": {\"port\": 18789, \"ratio\": .25, \"max\": +Infinity},\r\n\t\"note\": \"a \\\r\nb\",\r\n}\r\n"},
    {"comments only", "/* to be filled in */\n"},
};

#ifndef _WIN32
TEST(Json5, InjectionEditsOpenclawJson5InPlaceAndTheReferenceReaderAgrees) {
  std::vector<std::string> results;
  std::vector<json> expected;
  for (const auto& [name, text] : kOpenclawFiles) {
    SCOPED_TRACE(name);
    // The home is set up anew for each text, so an injection does not start from the files of the
    // one before.
    InjectionHome fixture;
    const fs::path config = fixture.home / ".openclaw" / "openclaw.json";
    write_text(config, text);
    const Answer answer = invoke_injection(injection_request("clawbot"));
    ASSERT_EQ(answer.status, Answer::Status::ok) << answer.text;
    const std::string result = read_text(config);
    auto mine = json5::parse(result);
    ASSERT_TRUE(mine) << mine.error() << "\n" << result;
    // operator[] on a missing key yields null, so a provider that was not written fails the
    // comparison instead of throwing.
    EXPECT_EQ((*mine)["models"]["providers"]["vornic_ai"]["baseUrl"], "https://gw.example.com/v1");
    // In the second text this replaces an object with primary and fallbacks by a plain string.
    EXPECT_EQ((*mine)["agents"]["defaults"]["model"], "vornic_ai/m1");
    // Every comment of the person's stays, byte for byte.
    for (std::size_t at = text.find("//"); at != std::string::npos; at = text.find("//", at + 2)) {
      if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\n') continue;  // inside a URL
      EXPECT_THAT(result, HasSubstr(text.substr(at, text.find('\n', at) - at)));
    }
    // Only the first block comment is looked for; the + 2 takes in its closing mark.
    if (const std::size_t at = text.find("/*"); at != std::string::npos) {
      EXPECT_THAT(result, HasSubstr(text.substr(at, text.find("*/", at) + 2 - at)));
    }
    // A second identical injection writes nothing.
    ASSERT_EQ(invoke_injection(injection_request("clawbot")).status, Answer::Status::ok);
    EXPECT_EQ(read_text(config), result);
    // Results are collected so that node is started once for all of them after the loop. The third
    // text holds +Infinity, hence encoded().
    results.push_back(result);
    expected.push_back(encoded(*mine));
  }
  const std::vector<json> reference = reference_reading(results);
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(results[i]);
    ASSERT_TRUE(reference[i].contains("ok")) << reference[i];
    EXPECT_EQ(reference[i]["ok"], expected[i]);
  }
}
#endif

// Golden: a commented JSON5 openclaw.json after an injection.
TEST(Json5, InjectionGivesTheGoldenFile) {
  InjectionHome fixture;
  const fs::path config = fixture.home / ".openclaw" / "openclaw.json";
  write_text(config, read_text(kGolden / "openclaw.before.json5"));
  const Answer answer = invoke_injection(injection_request("clawbot"));
  ASSERT_EQ(answer.status, Answer::Status::ok) << answer.text;
  const fs::path golden = kGolden / "openclaw.after.json5";
  // With the variable set, to whatever value, the "after" file is rewritten from this run and the
  // next comparison passes by construction, so the new file has to be read through by hand.
  if (std::getenv("VORNIC_UPDATE_GOLDEN") != nullptr) write_text(golden, read_text(config));
  EXPECT_EQ(read_text(config), read_text(golden));
  // The injection leaves a copy of the file as it was, under the same name with this suffix.
  EXPECT_EQ(read_text(config.string() + ".vornic-original"), read_text(kGolden / "openclaw.before.json5"));
}

TEST(Json5, AnOpenclawJsonThatIsNotJson5IsLeftAlone) {
  InjectionHome fixture;
  const fs::path config = fixture.home / ".openclaw" / "openclaw.json";
  // The two texts fail at different points: the first parses but has a duplicate key, which the
  // editor refuses, and the second does not parse. Both must end in the same failure, with the
  // file's bytes untouched.
  for (const std::string text : {"{a: 1, a: 2}\n", "{a: 'open\n}\n"}) {
    write_text(config, text);
    const Answer answer = invoke_injection(injection_request("clawbot"));
    EXPECT_EQ(answer.status, Answer::Status::failed);
    EXPECT_THAT(answer.text, HasSubstr("JSON5"));
    EXPECT_EQ(read_text(config), text);
  }
}

// The JSON editor (not JSON5) edits key by key too: an object that loses one key and gains
// another keeps the bytes of its other members.
TEST(InPlaceJson, AnObjectLosingOneKeyAndGainingAnotherIsEditedKeyByKey) {
  const std::string before = read_text(kGolden / "swap.before.jsonc");
  json after = clients::json_edit::parse_jsonc(before).value();
  // Keys are swapped at two levels in one edit: "mine" loses "stale" and gains "options", while
  // the "provider" object around it loses "old" and gains "new".
  after["provider"]["mine"].erase("stale");
  after["provider"]["mine"]["options"] = {{"baseURL", "https://gw"}};
  after["provider"].erase("old");
  after["provider"]["new"] = {{"name", "N"}};
  // Unlike json5::edit_in_place, this editor also takes the value before the change, so the text
  // is parsed once more for the unmodified copy.
  auto edited = clients::json_edit::edit_in_place(before, clients::json_edit::parse_jsonc(before).value(), after);
  ASSERT_TRUE(edited);
  const fs::path golden = kGolden / "swap.after.jsonc";
  if (std::getenv("VORNIC_UPDATE_GOLDEN") != nullptr) write_text(golden, *edited);
  EXPECT_EQ(*edited, read_text(golden));
}

}  // namespace
