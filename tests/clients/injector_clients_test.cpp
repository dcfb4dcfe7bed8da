// Per-client rules beyond the golden fixtures: what stays, what goes, which names are used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/injector_test_support.h"
#include "formats/toml_document.h"
#include "build_settings.h"
#include "support/temp_home.h"

namespace {

using namespace injection_testing;
using testing::ElementsAre;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;
using Status = Answer::Status;

// Both AppData variables point into the temporary home, so the Windows-style paths used below
// resolve there on every platform. The tests build a new fixture for each case, so files of one
// case do not reach the next.
struct Home {
  TempHome home;
  Home() {
    home.set_env("APPDATA", (home / "AppData" / "Roaming").string());
    home.set_env("LOCALAPPDATA", (home / "AppData" / "Local").string());
  }
};

// A missing brand is sent as an explicit null, not left out. The second default model has no name
// on purpose: it shows where the clients fall back to the id. The fixed gateway and key are the
// values the tests look for in the written files.
Json request(const std::string& client, Json brand_id = nullptr, Json brand_name = nullptr,
             Json models = Json::array({Json{{"id", "m1"}, {"name", "Model One"}}, Json{{"id", "m2"}}})) {
  return Json{{"clientId", client}, {"gatewayUrl", "https://gw/v1"}, {"apiKey", "sk-key"},
              {"brandId", brand_id}, {"brandName", brand_name},   {"models", models}};
}

// The check is EXPECT because a fatal assertion cannot be used in a function that returns a value.
// After a failure the list is empty, since the answer then holds no steps to convert.
std::vector<std::string> inject(const Json& args) {
  const Answer answer = invoke_injection(args);
  EXPECT_EQ(answer.status, Status::ok) << answer.text;
  return answer.status == Status::ok ? answer.value.get<std::vector<std::string>>() : std::vector<std::string>{};
}

// Json::parse accepts neither comments nor trailing commas and throws on them, so reading a file
// this way also proves that it was written as plain JSON, even under a .jsonc name.
Json read_json(const fs::path& path) { return Json::parse(read_text(path)); }
toml::table read_toml(const fs::path& path) {
  return clients::toml_document::parse_toml_or_empty(read_text(path));
}

TEST(Codex, DefaultModelRule) {
  // The first model of the request, m1, is the fallback for every value that may not stay. An
  // entry in the config is kept only if it is a string, is in the requested list and is not an
  // image model.
  const std::pair<std::string, std::string> cases[] = {
      {"model = \"m2\"\n", "m2"},                 // in the plan: stays
      {"model = \"other\"\n", "m1"},              // outside the plan
      {"model = \"m2-image\"\n", "m1"},           // an image model never stays
      {"model = 5\n", "m1"},                      // not a string
      {"", "m1"},
  };
  for (const auto& [config, model] : cases) {
    Home fixture;
    write_text(fixture.home / ".codex" / "config.toml", config);
    // m2-image is part of the list here, so its replacement by m1 shows that being in the plan is
    // not enough.
    Json models = Json::array({Json{{"id", "m1"}}, Json{{"id", "m2"}}, Json{{"id", "m2-image"}}});
    inject(request("codex", nullptr, nullptr, models));
    // A missing or non-string model reads as "", which then shows up as an ordinary mismatch.
    EXPECT_EQ(read_toml(fixture.home / ".codex" / "config.toml")["model"].value_or(std::string()), model) << config;
  }
}

TEST(Codex, ProviderNamesAndReservedEntries) {
  // The brand fields are Json so that a case can hold null, which differs from a blank string.
  struct Case {
    Json brand_id, brand_name;
    std::string provider, name;
  };
  // "OpenAI" would clash with a reserved entry, so it is lower-cased and prefixed to
  // provider_openai. A name of spaces falls back to the default, and " Halvex " loses its outer
  // spaces.
  const Case cases[] = {
      {nullptr, nullptr, "vornic_ai", "Vornic AI"},
      {"OpenAI", "  ", "provider_openai", "Vornic AI"},
      {"halvex", " Halvex ", "halvex", "Halvex"},
  };
  for (const auto& c : cases) {
    Home fixture;
    // The openai and ollama entries must disappear in every case and "keep" must survive. The
    // halvex entry is gone in the first two cases and replaced in the third, where its key "old"
    // shows whether anything was merged.
    write_text(fixture.home / ".codex" / "config.toml",
               "[model_providers.openai]\nname='o'\n[model_providers.ollama]\nname='l'\n"
               "[model_providers.halvex]\nname='h'\nold='x'\n[model_providers.keep]\nname='k'\n");
    const auto steps = inject(request("codex", c.brand_id, c.brand_name));
    EXPECT_EQ(steps[0], "已生成 Codex 专属模型目录: " + c.provider + "-model-catalog.json");
    EXPECT_EQ(steps[1], "已配置 Codex config.toml 供应商 [" + c.provider + "] (" + c.name + ") 与 API 模式");
    auto config = read_toml(fixture.home / ".codex" / "config.toml");
    EXPECT_EQ(config["model_provider"].value_or(std::string()), c.provider);
    auto* providers = config["model_providers"].as_table();
    // The pointer is used right below, so a missing table has to end the test here.
    ASSERT_NE(providers, nullptr);
    std::vector<std::string> names;
    for (const auto& [key, value] : *providers) names.emplace_back(key.str());
    std::vector<std::string> expected = {"keep", c.provider};
    // The table is walked in key order, so the expected names need the same order: halvex comes
    // before keep, but provider_openai and vornic_ai come after it.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(providers->at_path(c.provider + ".name").value_or(std::string()), c.name);
    EXPECT_EQ(providers->at_path(c.provider + ".old").node(), nullptr) << "the entry is replaced as a whole";
    const Json auth = read_json(fixture.home / ".codex" / "auth.json");
    EXPECT_EQ(auth[c.provider + "_api_key"], "sk-key");
    const Json catalog = read_json(fixture.home / ".codex" / (c.provider + "-model-catalog.json"));
    // Index 1 is m2, the model sent without a name, so both texts are built from its id, for
    // example "m2 via Halvex".
    EXPECT_EQ(catalog["models"][1]["description"], "m2 via " + c.name);
    EXPECT_EQ(catalog["models"][1]["display_name"], "m2");
    EXPECT_EQ(catalog["models"][1]["priority"], 1001);
  }
}

TEST(Codex, ProvidersThatAreNotATableStayAsTheyAre) {
  const std::pair<std::string, std::string> cases[] = {
      {"model_providers = \"mine\"\n", "model_providers = \"mine\"\n"},
      {"model_providers = [1, 2]\n", "model_providers = [1, 2]\n"},  // kept byte for byte
  };
  // With a string or an array there is no table to add an entry to. The old line has to stay,
  // model_provider is still set, and the token key must not turn up anywhere in the file.
  for (const auto& [before, kept_line] : cases) {
    Home fixture;
    write_text(fixture.home / ".codex" / "config.toml", before);
    inject(request("codex"));
    const std::string after = read_text(fixture.home / ".codex" / "config.toml");
    EXPECT_THAT(after, testing::HasSubstr(kept_line));
    EXPECT_THAT(after, testing::HasSubstr("model_provider = \"vornic_ai\""));
    EXPECT_THAT(after, testing::Not(testing::HasSubstr("experimental_bearer_token")));
  }
  // An inline table gets the entry inline, and the file stays valid.
  Home fixture;
  // TOML does not allow an inline table to be extended by a later [model_providers.vornic_ai]
  // header, so the new entry has to go inside the braces. Reading both entries back shows that the
  // result still parses.
  write_text(fixture.home / ".codex" / "config.toml", "model_providers = { mine = { name = \"m\" } }\n");
  inject(request("codex"));
  auto config = read_toml(fixture.home / ".codex" / "config.toml");
  EXPECT_EQ(config.at_path("model_providers.vornic_ai.wire_api").value_or(std::string()), "responses");
  EXPECT_EQ(config.at_path("model_providers.mine.name").value_or(std::string()), "m");
}

TEST(Claude, CreatesFolderAndFileWithoutBackupAndFixesOddEnv) {
  {
    // The inner block ends this fixture before the next one sets the same variables.
    Home fixture;
    EXPECT_THAT(inject(request("claude")), ElementsAre("已配置 Claude Desktop API 直连与环境变量 -> https://gw/v1"));
    const fs::path config = fixture.home / "AppData" / "Roaming" / "Claude" / "claude_desktop_config.json";
    // The whole document is compared, so an additional key would fail the test as well.
    EXPECT_EQ(read_json(config),
              Json::parse(R"({"env":{"ANTHROPIC_API_KEY":"sk-key","ANTHROPIC_BASE_URL":"https://gw/v1"},"mcpServers":{}})"));
    // There was no earlier file, so there is nothing to back up.
    EXPECT_FALSE(fs::exists(config.string() + ".bak"));
  }
  Home fixture;
  const fs::path config = fixture.home / "AppData" / "Roaming" / "Claude" / "claude_desktop_config.json";
  // Both members have the wrong type, a string and an array where objects belong. Each is replaced
  // by an object, and the old content is not carried over.
  write_text(config, R"({"env": "PATH=x", "mcpServers": [1]})");
  inject(request("claude"));
  EXPECT_EQ(read_json(config),
            Json::parse(R"({"env":{"ANTHROPIC_API_KEY":"sk-key","ANTHROPIC_BASE_URL":"https://gw/v1"},"mcpServers":{}})"));
}

TEST(OpenCode, ConfigurationFileChoiceAndCredentialTargets) {
  struct Case {
    bool json, jsonc;
    const char* updated;
  };
  // An existing .jsonc file wins over .json, .json is used only when it stands alone, and with
  // neither a .jsonc file is created.
  for (const Case& c : {Case{true, false, "opencode.json"}, Case{true, true, "opencode.jsonc"},
                        Case{false, false, "opencode.jsonc"}}) {
    Home fixture;
    const fs::path dir = fixture.home / ".config" / "opencode";
    if (c.json) write_text(dir / "opencode.json", "{\"keep\": 1}");
    if (c.jsonc) write_text(dir / "opencode.jsonc", "{\"keep\": 2}");
    inject(request("opencode"));
    const Json config = read_json(dir / c.updated);
    EXPECT_EQ(config["model"], "vornic_ai/m1") << c.updated;
    EXPECT_EQ(config["$schema"], vornic::build::kOpenCodeSchemaUrl);
    // With both files present, the one not chosen must keep its bytes.
    if (c.json && c.jsonc) {
      EXPECT_EQ(read_text(dir / "opencode.json"), "{\"keep\": 1}");
    }
  }
  // Existing credential files in other places are updated too; missing ones are not created.
  Home fixture;
  write_text(fixture.home / ".opencode" / "auth.json", "{\"x\": 1}");
  write_text(fixture.home / "AppData" / "Local" / "opencode" / "auth.json", "{}");
  inject(request("opencode", "halvex"));
  // The first path was not created by this test, so it is written even when missing. The other two
  // are updated because they exist already.
  for (const char* path : {".local/share/opencode/auth.json", ".opencode/auth.json", "AppData/Local/opencode/auth.json"}) {
    const Json auth = read_json(fixture.home / path);
    EXPECT_EQ(auth["halvex"], Json::parse(R"({"key":"sk-key","type":"api"})")) << path;
    EXPECT_EQ(auth["openai"], auth["halvex"]);
  }
  EXPECT_FALSE(fs::exists(fixture.home / ".config" / "opencode" / "auth.json"));
  const Json config = read_json(fixture.home / ".config" / "opencode" / "opencode.jsonc");
  std::vector<std::string> providers;
  // The brand id names the provider entry, so "halvex" appears once beside "openai" and no
  // vornic_ai entry is added.
  for (const auto& [key, value] : config["provider"].items()) providers.push_back(key);
  EXPECT_THAT(providers, ElementsAre("halvex", "openai"));  // a single entry under "halvex"
}

TEST(OpenCode, EmptyKeyGivesTheDefaultSessionId) {
  Home fixture;
  Json args = request("opencode");
  args["apiKey"] = "";
  const auto steps = inject(args);
  // The same session id must appear in the reported step and in the header of the older
  // configuration file, which is read next.
  EXPECT_EQ(steps[2], "已注入 Prompt Cache 亲和锁定标头: opencode-sess-default");
  const Json legacy = read_json(fixture.home / ".opencode" / "config.json");
  EXPECT_EQ(legacy["custom_headers"]["X-Affinity-Key"], "opencode-sess-default");
  // The older layout takes a plain list of ids, so the name "Model One" is dropped.
  EXPECT_EQ(legacy["providers"]["vornic_ai"]["models"], Json::parse(R"(["m1","m2"])"));
}

TEST(Hermes, TargetsAndBrandNames) {
  {
    Home fixture;
    const auto steps = inject(request("hermes"));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], "已更新 Hermes YAML 配置文件 (Vornic AI 供应商，模型 m1): " +
                            (fixture.home / ".hermes" / "config.yaml").string());
    // The exact text also fixes the order in which the five keys are written to a new file. The
    // model is the first of the request.
    EXPECT_EQ(read_text(fixture.home / ".hermes" / "config.yaml"),
              "base_url: \"https://gw/v1\"\napi_key: \"sk-key\"\nprovider: \"vornic_ai\"\n"
              "provider_name: \"Vornic AI\"\nmodel: \"m1\"\n");
  }
  Home fixture;
  // The variable is unset here, yet the Hermes folder under the home must still be found. The
  // override is declared after the fixture and is therefore undone before it.
  EnvOverrideOs os({{"LOCALAPPDATA", std::nullopt}});
  write_text(fixture.home / "AppData" / "Local" / "Hermes" / "config.json", "{}");
  // A brand name of spaces ends up empty here, while Codex replaces it with the default name. That
  // is why the expected step has nothing between the parenthesis and the space.
  const auto steps = inject(request("hermes", "b", "   "));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], "已更新 Hermes JSON 配置文件 ( 供应商，模型 m1): " +
                          (fixture.home / "AppData" / "Local" / "Hermes" / "config.json").string());
  EXPECT_EQ(read_json(fixture.home / "AppData" / "Local" / "Hermes" / "config.json")["provider_name"], "");
}

TEST(Clawbot, FreshFileAndBlankBrand) {
  Home fixture;
  // The client is requested as "openclaw", and the blank brand name leaves the parentheses in the
  // first step empty.
  const auto steps = inject(request("openclaw", "halvex", " "));
  EXPECT_EQ(steps[0], "已配置 ClawBot 专属供应商 [halvex] () -> https://gw/v1");
  EXPECT_EQ(steps[1], "默认智能体模型已绑定为 halvex/m1");
  const Json config = read_json(fixture.home / ".openclaw" / "openclaw.json");
  // Comparing the whole file shows that nothing else is written when it is new. The unnamed m2
  // gets its id as its name, and the default agent model joins provider and first model as
  // halvex/m1.
  EXPECT_EQ(config, Json::parse(R"({
    "agents": {"defaults": {"model": "halvex/m1"}},
    "models": {"mode": "merge", "providers": {"halvex": {
      "api": "openai-completions", "apiKey": "sk-key", "baseUrl": "https://gw/v1",
      "models": [{"contextWindow": 200000, "id": "m1", "name": "Model One"},
                 {"contextWindow": 200000, "id": "m2", "name": "m2"}]}}}})"));
}

}  // namespace
