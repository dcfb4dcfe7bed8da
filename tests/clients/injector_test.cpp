// Injection through the native command: golden files per client, repeated injection,
// independent parsers, and the driver's rules.
#include "clients/injector.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_settings.h"
#include "clients/injector_test_support.h"
#include "formats/json_edit.h"
#include "formats/toml_document.h"
#include "formats/toml_edit.h"
#include "support/temp_home.h"
#include "support/without_profile.h"

namespace {

using namespace injection_testing;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;
using Status = Answer::Status;

// Holds one folder per client id. Inside it, "before" is copied into the home as starting input,
// "after" is compared text for text, and "rewrite" is compared only as parsed data.
const fs::path kGoldenDir = fs::path(VORNIC_TEST_DATA_DIR) / "golden" / "inject";
// Long and distinctive, so that stable() can swap each occurrence for @API_KEY@ without touching
// other text. Golden files therefore do not depend on the key prefix of the build.
const std::string kApiKey = std::string(vornic::build::kKeyPrefix) + "0123456789abcdefghij";
const char* const kClients[] = {"codex", "claude", "opencode", "hermes", "clawbot"};

// The fixture request every golden injection uses.
Json fixture_request(const std::string& client) {
  // The values are chosen to exercise clean-up: the URL and brandName carry outer blanks, brandId
  // has a capital and a space (it comes out as acme_cloud), one model has an image id, and the
  // last has no name.
  return Json{{"clientId", client},
              {"gatewayUrl", " https://gw.example.com/v1/ "},
              {"apiKey", kApiKey},
              {"brandId", "Acme Cloud"},
              {"brandName", " Acme "},
              {"models", Json::array({Json{{"id", "acme-large"}, {"name", "Acme Large"}},
                                      Json{{"id", "acme-image-1"}, {"name", "Img"}},
                                      Json{{"id", "acme-small"}}})}};
}

// A home folder with the Windows folder variables pointing inside it.
struct FixtureHome {
  TempHome home;
  FixtureHome() {
    home.set_env("APPDATA", (home / "AppData" / "Roaming").string());
    home.set_env("LOCALAPPDATA", (home / "AppData" / "Local").string());
  }
  // A missing "before" folder means the client starts from an empty home. The copy does not
  // overwrite, so when several clients are copied into one home their trees may share folders but
  // not a file path; fs::copy throws on an existing file.
  void copy_in(const fs::path& from) {
    if (fs::exists(from)) fs::copy(from, home.path(), fs::copy_options::recursive);
  }
  // Host-specific text replaced by stable placeholders.
  std::string stable(const std::string& text) const {
#ifdef _WIN32
    // Windows paths use backslashes (doubled inside JSON and TOML strings); the golden files
    // spell the paths under the home folder with forward slashes.
    const std::string home_text = home.path().string();
    // The home path can appear in two spellings: with doubled backslashes inside JSON and TOML
    // strings, and with single ones in plain step texts. Both become @HOME@.
    std::string out = replace_all(text, replace_all(home_text, "\\", "\\\\"), "@HOME@");
    out = replace_all(replace_all(out, home_text, "@HOME@"), kApiKey, "@API_KEY@");
    // Only the path that follows each placeholder is normalised, up to a quote, blank or line
    // break, so backslashes elsewhere stay under test. The offset 6 is the length of "@HOME@". For
    // example, @HOME@\\.codex\\config.toml and @HOME@\.codex\config.toml both end as
    // @HOME@/.codex/config.toml.
    for (std::size_t at = out.find("@HOME@"); at != std::string::npos; at = out.find("@HOME@", at + 1)) {
      for (std::size_t i = at + 6; i < out.size() && std::string_view("\"' \n").find(out[i]) == std::string_view::npos; ++i) {
        if (out[i] == '\\') out.replace(i, i + 1 < out.size() && out[i + 1] == '\\' ? 2 : 1, "/");
      }
    }
    return out;
#else
    return replace_all(replace_all(text, home.path().string(), "@HOME@"), kApiKey, "@API_KEY@");
#endif
  }
};

std::vector<std::string> steps_of(const Answer& answer) {
  // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
  // value. The status is tested again below so that a failed answer yields an empty list instead
  // of a conversion of a value that is not a list of strings.
  EXPECT_EQ(answer.status, Status::ok) << answer.text;
  if (answer.status != Status::ok) return {};
  return answer.value.get<std::vector<std::string>>();
}

void expect_tree_matches_golden(const std::map<std::string, std::string>& actual, const fs::path& golden) {
  // Only the presence of the variable counts; even an empty value switches to update mode. That
  // mode compares nothing.
  const bool update = std::getenv("VORNIC_UPDATE_GOLDEN") != nullptr;
  if (update) {
    // Clearing the folder first drops golden files that the injection no longer produces;
    // otherwise they would remain and fail the name comparison on the next normal run.
    fs::remove_all(golden);
    for (const auto& [relative, text] : actual) write_text(golden / relative, text);
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden << " missing; run with VORNIC_UPDATE_GOLDEN=1";
  const auto expected = file_texts(golden);
  std::vector<std::string> actual_names, expected_names;
  for (const auto& entry : actual) actual_names.push_back(entry.first);
  for (const auto& entry : expected) expected_names.push_back(entry.first);
  // Both lists come from sorted maps, so equal sets of files give equal lists. Stopping here on a
  // difference names the missing or extra file and keeps actual.at() below from throwing.
  ASSERT_EQ(actual_names, expected_names);
  for (const auto& [relative, text] : expected) EXPECT_EQ(actual.at(relative), text) << relative;
}

// The parameter is the client id, which doubles as the name of its golden folder.
class GoldenInjection : public testing::TestWithParam<std::string> {};

TEST_P(GoldenInjection, FixtureInjectionGivesTheGoldenFiles) {
  const std::string client = GetParam();
  FixtureHome fixture;
  fixture.copy_in(kGoldenDir / client / "before");
  const auto steps = steps_of(invoke_injection(fixture_request(client)));

  std::map<std::string, std::string> tree;
  for (const auto& [relative, text] : file_texts(fixture.home.path())) tree[relative] = fixture.stable(text);
  std::string steps_text;
  for (const auto& step : steps) steps_text += fixture.stable(step) + "\n";
  // The step texts join the tree as a pseudo file, so their wording and order are held to the
  // golden files like any written file. Backup files are part of the tree too, since file_texts
  // leaves out no regular file.
  tree["_steps.txt"] = steps_text;
  expect_tree_matches_golden(tree, kGoldenDir / client / "after");
}

// A second identical injection writes nothing: no file is replaced or touched, no ".bak"
// refreshed, no temporary file left, and the step texts say so where they can.
TEST_P(GoldenInjection, SecondIdenticalInjectionRewritesNothing) {
  const std::string client = GetParam();
  FixtureHome fixture;
  fixture.copy_in(kGoldenDir / client / "before");
  const auto first = steps_of(invoke_injection(fixture_request(client)));
  // The stamps cover folders below the home as well as files. A temporary file created and removed
  // again, or renamed over its target, changes the modification time of its folder, so it shows up
  // even when the final texts are equal.
  const auto stamps = file_stamps(fixture.home.path());
  const auto texts = file_texts(fixture.home.path());
  usleep(20000);  // a rewrite would show in the modification time
  const auto second = steps_of(invoke_injection(fixture_request(client)));
  auto stamps_after = file_stamps(fixture.home.path());
  auto texts_after = file_texts(fixture.home.path());

  EXPECT_EQ(stamps_after, stamps);
  EXPECT_EQ(texts_after, texts);
  // Codex words its steps differently when nothing changed, so its second run has texts of its
  // own. In them acme_cloud comes from the brandId "Acme Cloud" and (Acme) from the trimmed
  // brandName " Acme ". For the other clients the two runs must report the same steps.
  if (client == "codex") {
    EXPECT_THAT(second, ElementsAre("无变化，跳过 Codex 专属模型目录: acme_cloud-model-catalog.json",
                                    "无变化，跳过 Codex config.toml 供应商 [acme_cloud] (Acme) 与 API 模式",
                                    "Codex auth.json 凭据无变化，跳过"));
  } else {
    EXPECT_EQ(second, first);
  }
}

// The parameter becomes the suffix of the test name. GoogleTest accepts only letters, digits and
// underscores there, which a new client id must respect.
INSTANTIATE_TEST_SUITE_P(Clients, GoldenInjection, testing::Values("codex", "claude", "opencode", "hermes", "clawbot"),
                         [](const auto& info) { return info.param; });

// The oracle over the golden inputs: each file edited in place reads as exactly the tree of the
// whole-document rewrite ("rewrite" holds that form, sorted and reformatted).
class GoldenOracle : public testing::TestWithParam<std::string> {};

TEST_P(GoldenOracle, InPlaceResultReadsAsTheWholeRewrite) {
  const std::string client = GetParam();
  FixtureHome fixture;
  fixture.copy_in(kGoldenDir / client / "before");
  steps_of(invoke_injection(fixture_request(client)));
  const auto rewrite = file_texts(kGoldenDir / client / "rewrite");
  for (const auto& [relative, text] : file_texts(fixture.home.path())) {
    // Backups hold earlier content, and files without a counterpart in "rewrite" have nothing to
    // be compared with, so both are passed over.
    if (relative.ends_with(".bak") || !rewrite.contains(relative)) continue;
    SCOPED_TRACE(relative);
    // The placeholders are put in before parsing, because the "rewrite" files contain them too.
    // They stand inside string values, so the text still parses.
    const std::string actual = fixture.stable(text);
    if (relative.ends_with(".toml")) {
      auto mine = clients::toml_document::parse_toml(actual);
      auto theirs = clients::toml_document::parse_toml(rewrite.at(relative));
      // Both results may be empty after a parse error. The test stops here, before they are
      // dereferenced.
      ASSERT_TRUE(mine && theirs);
      EXPECT_TRUE(clients::toml_edit::same_tree(*mine, *theirs)) << actual;
    } else {
      auto mine = clients::json_edit::parse_jsonc(actual);
      auto theirs = clients::json_edit::parse_jsonc(rewrite.at(relative));
      ASSERT_TRUE(mine && theirs);
      EXPECT_EQ(*mine, *theirs) << actual;
    }
  }
}

// hermes is not listed: its configuration is YAML, while the comparison above parses .toml files
// as TOML and all others as JSONC.
INSTANTIATE_TEST_SUITE_P(Clients, GoldenOracle, testing::Values("codex", "claude", "opencode", "clawbot"),
                         [](const auto& info) { return info.param; });

TEST(Injection, OpenclawIsASecondNameOfClawbot) {
  // Each call works in its own home, which is gone when the lambda returns. The outcome must
  // therefore be copied out, with the home path replaced so that two different homes can compare
  // equal.
  auto inject_as = [](const char* client) {
    FixtureHome fixture;
    fixture.copy_in(kGoldenDir / "clawbot" / "before");
    auto request = fixture_request("clawbot");
    request["clientId"] = client;
    std::map<std::string, std::string> outcome;
    for (const auto& step : steps_of(invoke_injection(request))) outcome["_steps.txt"] += fixture.stable(step) + "\n";
    for (const auto& [name, text] : file_texts(fixture.home.path())) outcome[name] = fixture.stable(text);
    return outcome;
  };
  EXPECT_EQ(inject_as("openclaw"), inject_as("clawbot"));
}

// --- independent parsers ------------------------------------------------------------------

// Runs a Python script over `root`; its standard output is returned.
std::string run_python(const std::string& script, const fs::path& root) {
  // The script is placed next to `root`, not inside it, so it does not become part of the tree
  // being examined.
  const fs::path script_file = root.parent_path() / (root.filename().string() + "-check.py");
  write_text(script_file, script);
  // Error output is merged into the returned text. A Python traceback then appears in the failed
  // comparison of the caller, which is how a script error is noticed, since the exit code is not
  // looked at.
  const std::string command = "python3 '" + script_file.string() + "' '" + root.string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 4096> buffer{};
  while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  fs::remove(script_file);
  return out;
}

const char* const kParseEverything = R"PY(
import json, os, re, sys, tomllib, yaml
root = sys.argv[1]
count = 0
for folder, _, names in os.walk(root):
    for name in names:
        if name.endswith('.bak'):
            continue
        path = os.path.join(folder, name)
        with open(path, 'rb') as f:
            data = f.read()
        if name.endswith('.toml'):
            tomllib.loads(data.decode('utf-8'))
        elif name.endswith('.json') or name.endswith('.jsonc'):
            # The person's own comments and trailing commas are kept (JSONC): dropped here first.
            text = re.sub(r'("(?:\\.|[^"\\])*")|//[^\n]*|/\*.*?\*/',
                          lambda m: m.group(1) or '', data.decode('utf-8'), flags=re.S)
            json.loads(re.sub(r',(\s*[}\]])', r'\1', text))
        elif name.endswith('.yaml'):
            yaml.safe_load(data.decode('utf-8'))
        else:
            continue
        count += 1
print('parsed', count)
)PY";

TEST(Injection, EveryGeneratedFileParsesWithAnIndependentReader) {
#ifdef _WIN32
  GTEST_SKIP() << "the independent readers are Python's (python3 with tomllib and PyYAML), not present under Wine";
#endif
  FixtureHome fixture;
  for (const char* client : kClients) fixture.copy_in(kGoldenDir / client / "before");
  // All five clients share one home here, so this also shows that they can coexist. The written
  // files listed below add up to 3 + 1 + 4 + 3 + 1 = 12; the untouched opencode.json makes 13.
  for (const char* client : kClients) steps_of(invoke_injection(fixture_request(client)));
  // 3 Codex + 1 Claude + 4 OpenCode (2 credentials, configuration, older layout; opencode.json
  // untouched but valid) + 3 Hermes + 1 OpenClaw files.
  EXPECT_EQ(run_python(kParseEverything, fixture.home.path()), "parsed 13\n");
}

TEST(Injection, HermesYamlKeepsQuotesBackslashesAndLineBreaksExactly) {
#ifdef _WIN32
  GTEST_SKIP() << "the independent readers are Python's (python3 with tomllib and PyYAML), not present under Wine";
#endif
  FixtureHome fixture;
  // Each piece breaks a naive YAML writer: quotes and a backslash need escaping, \x01 is not
  // allowed raw, the bytes E2 80 A8 are U+2028, which YAML 1.1 takes as a line break, and " #"
  // starts a comment in an unquoted value.
  const std::string awkward_name = "Say \"hi\"\\ \n\ttab \x01 \xE2\x80\xA8 end #not-a-comment";
  // Without quoting, the text after the line break would read as YAML structure: a colon followed
  // by a list in brackets.
  const std::string awkward_key = "k\"ey\\\r\n: [x]";
  const std::string awkward_url = "http://h/v1?a='b'&c=\"d\"";
  auto request = fixture_request("hermes");
  request["brandName"] = awkward_name;
  request["apiKey"] = awkward_key;
  request["gatewayUrl"] = awkward_url;
  request["models"] = Json::array({Json{{"id", "m\"1\n"}}});
  steps_of(invoke_injection(request));
  // json.dumps escapes control and non-ASCII characters by default, so the values come through the
  // pipe as plain ASCII and Json::parse restores them exactly.
  const std::string loaded = run_python(
      "import json, sys, yaml\n"
      "print(json.dumps(yaml.safe_load(open(sys.argv[1] + '/.hermes/config.yaml', encoding='utf-8').read())))\n",
      fixture.home.path());
  const Json values = Json::parse(loaded);
  // The whole document is compared, so an extra or missing key fails as well. The line break at
  // the end of the model id must survive; only the brand name is expected in trimmed form.
  EXPECT_EQ(values, (Json{{"base_url", awkward_url},
                          {"api_key", awkward_key},
                          {"provider", "acme_cloud"},
                          {"provider_name", clients::injector_utils::trim(awkward_name)},
                          {"model", "m\"1\n"}}));
}

TEST(Injection, HermesYamlWithAnAnchorOnAKeyWeSetStaysValidYaml) {
#ifdef _WIN32
  GTEST_SKIP() << "the independent readers are Python's (python3 with tomllib and PyYAML), not present under Wine";
#endif
  FixtureHome fixture;
  // The alias *gw depends on the anchor that sits on base_url, a key the injection sets. If the
  // new value dropped &gw, the alias would be undefined and the whole document would fail to load.
  write_text(fixture.home / ".hermes" / "config.yaml",
             "# mine\nbase_url: &gw \"http://old/v1\"  # shared\nfallback:\n  url: *gw\nmodel: old\n");
  steps_of(invoke_injection(fixture_request("hermes")));
  const std::string loaded = run_python(
      "import json, sys, yaml\n"
      "print(json.dumps(yaml.safe_load(open(sys.argv[1] + '/.hermes/config.yaml', encoding='utf-8').read())))\n",
      fixture.home.path());
  const Json values = Json::parse(loaded);
  // Equality shows that the alias still resolves and follows the new base_url instead of keeping
  // the old address.
  EXPECT_EQ(values["fallback"]["url"], values["base_url"]) << loaded;
  EXPECT_EQ(values["model"], "acme-large") << loaded;
}

// --- the driver -----------------------------------------------------------------------------

TEST(Driver, EffectiveGatewayUrl) {
  // The blocked host is matched anywhere in the text, including a query string, and then gives the
  // local default just as a blank URL does. Otherwise only outer blanks are removed; the trailing
  // slash stays.
  const std::string blocked = vornic::build::kBlockedGatewayHost;
  const std::pair<std::string, std::string> cases[] = {
      {"", "http://127.0.0.1:3000/v1"},
      {"   \t", "http://127.0.0.1:3000/v1"},
      {"https://" + blocked + "/v1", "http://127.0.0.1:3000/v1"},
      {"http://x/?next=" + blocked, "http://127.0.0.1:3000/v1"},
      {"  https://gw.example.com/v1/  ", "https://gw.example.com/v1/"},
      {"gw.example.com", "gw.example.com"},  // no scheme check
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clients::injector::effective_gateway_url(in), out) << in;
}

struct DriverCase {
  const char* name;
  const char* client;
  Json models;
  Status status;
  const char* text;  // failure text, or nullptr
};

TEST(Driver, ModelRulesAndDispatch) {
  // The mixed-case id shows that image models are recognised regardless of letter case, unlike
  // client ids, which must match exactly.
  const Json only_images = Json::array({Json{{"id", "gpt-IMAGE-1"}}, Json{{"id", "dall-e-3"}}});
  // Kept in a named string because the cases below store its c_str(), which must stay valid for
  // the whole loop.
  const std::string image_only =
      "当前套餐仅包含生图模型，禁止作为客户端主对话 Provider 注入，请切换到文本套餐";
  const DriverCase cases[] = {
      {"image-only plan for codex", "codex", only_images, Status::failed, image_only.c_str()},
      {"image-only plan for claude still injects", "claude", only_images, Status::ok, nullptr},
      {"unsupported id", "gemini", nullptr, Status::failed, "不支持的客户端类型: gemini"},
      {"letter case matters", "Codex", nullptr, Status::failed, "不支持的客户端类型: Codex"},
      {"image check comes first", "gemini", only_images, Status::failed, image_only.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureHome fixture;
    Json request = fixture_request(c.client);
    request["models"] = c.models;
    const Answer answer = invoke_injection(request);
    ASSERT_EQ(answer.status, c.status) << answer.text;
    if (c.text != nullptr) {
      EXPECT_EQ(answer.text, c.text);
      // The home starts empty, as no "before" folder is copied in, so any file found here was
      // written before the request was refused.
      EXPECT_TRUE(file_texts(fixture.home.path()).empty()) << "no file touched";
    }
  }
}

TEST(Driver, NullOrEmptyModelsInjectTheFallbackList) {
  for (const Json& models : {Json(nullptr), Json::array()}) {
    FixtureHome fixture;
    Json request = fixture_request("clawbot");
    request["models"] = models;
    steps_of(invoke_injection(request));
    const Json config = Json::parse(read_text(fixture.home / ".openclaw" / "openclaw.json"));
    std::vector<std::string> ids;
    for (const auto& model : config["models"]["providers"]["acme_cloud"]["models"]) ids.push_back(model["id"]);
    // The fallback list has a fixed order as well as fixed contents.
    EXPECT_THAT(ids, ElementsAre("gpt-6-sol", "gpt-6-astra", "gpt-6-luna", "claude-3-7-sonnet"));
  }
  FixtureHome fixture;
  Json request = fixture_request("opencode");
  // Leaving the key out must act like null or an empty list. The second step text reports the
  // number of models, here the four ids checked above.
  request.erase("models");
  EXPECT_THAT(steps_of(invoke_injection(request))[1], HasSubstr("(4 个)"));
}

TEST(Driver, ArgumentErrorsTouchNoFile) {
  // One bad entry spoils the whole list, even after a good one: an id is required and must be a
  // string, and a name, if given as something other than null, must be a string too.
  const Json bad_models[] = {
      Json::array({Json{{"id", "ok"}}, Json{{"name", "no id"}}}),
      Json::array({Json{{"id", 5}}}),
      Json::array({Json{{"id", "a"}, {"name", 7}}}),
      Json::array({"just-a-string"}),
      Json("not a list"),
  };
  for (const auto& models : bad_models) {
    FixtureHome fixture;
    Json request = fixture_request("codex");
    request["models"] = models;
    const Answer answer = invoke_injection(request);
    EXPECT_EQ(answer.status, Status::bad_arguments) << models.dump();
    EXPECT_THAT(answer.text, HasSubstr("inject_client_configuration"));
    EXPECT_THAT(answer.text, HasSubstr("models"));
    EXPECT_TRUE(file_texts(fixture.home.path()).empty());
  }
  for (const char* key : {"clientId", "gatewayUrl", "apiKey"}) {
    FixtureHome fixture;
    Json request = fixture_request("codex");
    request.erase(key);
    EXPECT_EQ(invoke_injection(request).status, Status::bad_arguments) << key;
  }
  FixtureHome fixture;
  Json request = fixture_request("codex");
  request["brandId"] = nullptr;
  request["brandName"] = nullptr;
  // The counterpart to the rejected lists: a null name and an unknown extra key are accepted. With
  // brandId null as well, the catalog file name falls back to vornic_ai.
  request["models"] = Json::array({Json{{"id", "m"}, {"name", nullptr}, {"extra", 1}}});
  EXPECT_EQ(invoke_injection(request).status, Status::ok);
  EXPECT_TRUE(fs::exists(fixture.home / ".codex" / "vornic_ai-model-catalog.json"));
}

TEST(Driver, NoHomeFolder) {
  // claude is absent because it depends on APPDATA rather than on the home folder; the second loop
  // covers it.
  for (const char* client : {"codex", "opencode", "hermes", "clawbot"}) {
    FixtureHome fixture;
    testing_support::WithoutProfile no_profile;
    const Answer answer = invoke_injection(fixture_request(client));
    EXPECT_EQ(answer.status, Status::failed);
    EXPECT_EQ(answer.text, "无法获取用户主目录") << client;
  }
  // An unset variable and an empty one must give the same failure.
  for (const std::optional<std::string>& appdata : {std::optional<std::string>(), std::optional<std::string>("")}) {
    FixtureHome fixture;
    // Constructing this object installs it as the active OS layer and its destructor removes it
    // again, so it must stay alive across the injection call.
    EnvOverrideOs os({{"APPDATA", appdata}});
    const Answer answer = invoke_injection(fixture_request("claude"));
    EXPECT_EQ(answer.text, "无法获取 APPDATA 目录");
  }
}

}  // namespace

namespace {

// Bytes this process has handed to write-like system calls so far.
long long bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    // The file consists of "name: number" lines, and reading by words leaves the colon on the key.
    // wchar counts the bytes passed to write calls whether or not they reach the disk, so cached
    // writes count too.
    if (key == "wchar:") return value;
  }
  return -1;
}

// All five into a fresh home, then again unchanged: the second run writes zero bytes and
// replaces no file.
TEST(Injection, SecondRunIntoAFreshHomeWritesZeroBytes) {
#ifdef _WIN32
  GTEST_SKIP() << "counts the bytes written through Linux's /proc/self/io";
#endif
  FixtureHome fixture;
  for (const char* client : kClients) steps_of(invoke_injection(fixture_request(client)));
  const auto stamps = file_stamps(fixture.home.path());
  usleep(20000);
  // The count covers the whole process, so nothing between this reading and the next may write,
  // not even a log line or test output.
  const long long before = bytes_written();
  for (const char* client : kClients) steps_of(invoke_injection(fixture_request(client)));
  EXPECT_EQ(bytes_written() - before, 0);
  EXPECT_EQ(file_stamps(fixture.home.path()), stamps);
}

}  // namespace
