// Reading back what injection wrote: each client's gateway and key, compared with the expected ones.
#include "clients/config_check.h"

#include <gtest/gtest.h>

#include "clients/commands.h"
#include "clients/injector.h"
#include "support/temp_home.h"

namespace clients::config_check {
namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;
using testing_support::write_text;

// Points APPDATA and LOCALAPPDATA into the temporary home, so that clients whose files live under
// those folders are also written and read there.
struct Home {
  TempHome home;
  Home() {
    home.set_env("APPDATA", (home / "AppData" / "Roaming").string());
    home.set_env("LOCALAPPDATA", (home / "AppData" / "Local").string());
  }
};

// Injects with a fixed brand and one model, so tests vary only client, gateway and key. A failed
// ASSERT leaves just this helper; the calling test carries on with its own checks.
void inject(const std::string& client, const std::string& gateway, const std::string& key) {
  auto steps = injector::inject_client_configuration(client, gateway, key, std::string("vornic-ai"), std::string("Vornic AI"),
                                                     std::vector<injector::InjectedModelItem>{{"gpt-5.2", std::nullopt}});
  ASSERT_TRUE(steps) << steps.error();
}

const char* const kClients[] = {"codex", "claude", "opencode", "hermes", "clawbot"};

TEST(ClientConfiguration, ReadsBackWhatInjectionWrote) {
  struct Case {
    const char* name;
    const char* gateway;  // expected by the page
    const char* key;
    bool gateway_matches;
    bool key_matches;
  };
  const Case cases[] = {
      {"same gateway and key", "https://gw.example/v1", "sk-current-key", true, true},
      {"trailing slash is the same gateway", "https://gw.example/v1/", "sk-current-key", true, true},
      {"another gateway", "https://new.example/v1", "sk-current-key", false, true},
      {"another key", "https://gw.example/v1", "sk-other-key", true, false},
      {"empty key never matches", "https://gw.example/v1", "", true, false},
  };
  for (const char* client : kClients) {
    // One injection per client serves all the cases: the files stay the same and only the expected
    // gateway and key change.
    Home home;
    inject(client, "https://gw.example/v1", "sk-current-key");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(client) + ": " + c.name);
      auto state = check_client_configuration(client, c.gateway, c.key, std::string("vornic-ai"));
      ASSERT_TRUE(state) << state.error();
      // Being found does not depend on matching; even the cases with another gateway or key report
      // the provider as found.
      EXPECT_TRUE(state->found);
      EXPECT_EQ(state->gateway_url, "https://gw.example/v1");
      EXPECT_EQ(state->gateway_matches, c.gateway_matches);
      EXPECT_EQ(state->key_matches, c.key_matches);
      // Only the start of the stored key is shown: "sk-current-key" becomes its first six
      // characters and an ellipsis.
      EXPECT_EQ(state->key_hint, "sk-cur…");
      EXPECT_FALSE(state->config_path.empty());
    }
  }
}

TEST(ClientConfiguration, NothingInjectedIsNotFound) {
  for (const char* client : kClients) {
    SCOPED_TRACE(client);
    Home home;
    // A client without configuration is a successful result with found unset, not an error.
    auto state = check_client_configuration(client, "https://gw.example/v1", "sk-k", std::nullopt);
    ASSERT_TRUE(state) << state.error();
    EXPECT_FALSE(state->found);
    EXPECT_FALSE(state->gateway_matches);
    EXPECT_FALSE(state->key_matches);
    EXPECT_EQ(state->key_hint, "");
  }
}

TEST(ClientConfiguration, AnotherBrandsProviderIsNotOurs) {
  for (const char* client : {"codex", "opencode", "clawbot"}) {
    SCOPED_TRACE(client);
    Home home;
    inject(client, "https://gw.example/v1", "sk-current-key");
    // Gateway and key equal the injected ones, so only the brand id can make the provider count as
    // not found.
    auto state = check_client_configuration(client, "https://gw.example/v1", "sk-current-key", std::string("other-brand"));
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->found);
    EXPECT_FALSE(state->gateway_matches);
  }
}

// Only the active provider is switched; the injected provider's own entry and the key stay. So the
// record is still found and the key matches, but the gateway does not, because Codex would no
// longer use it.
TEST(ClientConfiguration, CodexSwitchedToAnotherProviderDoesNotMatch) {
  Home home;
  inject("codex", "https://gw.example/v1", "sk-current-key");
  fs::path config = home.home / ".codex" / "config.toml";
  std::string text = testing_support::read_text(config);
  // The brand id "vornic-ai" is written to the file with an underscore.
  std::size_t at = text.find("model_provider = \"vornic_ai\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string("model_provider = \"vornic_ai\"").size(), "model_provider = \"openai\"");
  write_text(config, text);
  auto state = check_client_configuration("codex", "https://gw.example/v1", "sk-current-key", std::nullopt);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->found);
  EXPECT_FALSE(state->gateway_matches);
  EXPECT_TRUE(state->key_matches);
}

TEST(ClientConfiguration, UnknownClientFails) {
  Home home;
  // Unlike a known client with nothing injected, an unknown client id is an error.
  auto state = check_client_configuration("cursor", "https://gw/v1", "k", std::nullopt);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), "不支持的客户端类型: cursor");
}

TEST(ClientConfiguration, CommandAnswersTheRecordWithoutTheKey) {
  Home home;
  inject("clawbot", "https://gw.example/v1", "sk-secret-value");
  commands::CommandTable table;
  commands::register_config_check_commands(table);
  // The page may send "openclaw"; the answer carries the client's own id, "clawbot".
  auto answer = table.dispatch("check_client_configuration",
                               commands::Json{{"clientId", "openclaw"}, {"gatewayUrl", "https://gw.example/v1"},
                                              {"apiKey", "sk-secret-value"}, {"brandId", nullptr}});
  ASSERT_EQ(answer.status, commands::Answer::Status::ok) << answer.text;
  EXPECT_EQ(answer.value["client_id"], "clawbot");
  EXPECT_EQ(answer.value["gateway_matches"], true);
  EXPECT_EQ(answer.value["key_matches"], true);
  // Searches the whole serialized answer, so the key would be noticed under whatever field it
  // appeared.
  EXPECT_EQ(answer.value.dump().find("sk-secret-value"), std::string::npos);

  auto missing = table.dispatch("check_client_configuration", commands::Json{{"clientId", "codex"}});
  EXPECT_EQ(missing.status, commands::Answer::Status::bad_arguments);
}

TEST(YamlScalar, ReadsTheFormsHermesFilesUse) {
  struct Case {
    const char* raw;
    const char* value;
  };
  // Some expected values are split into adjacent literals, because a hex escape takes in every hex
  // digit that follows: "\xA9A" would be read as one escape.
  const Case cases[] = {
      {" \"https://gw/v1\"", "https://gw/v1"},
      {" \"a\\\"b\\\\c\"", "a\"b\\c"},
      {" \"\\u00e9\\x41\"", "\xC3\xA9" "A"},
      {" 'it''s'", "it's"},
      {" plain value # comment", "plain value"},
      {"", ""},
      {" \"\\u12\"", ""},
      // a surrogate pair is one character; a lone surrogate (high, low, or by \U) reads as U+FFFD
      {" \"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
      {" \"a\\uD800b\"", "a\xEF\xBF\xBD" "b"},
      {" \"\\uD800\\u0041\"", "\xEF\xBF\xBD" "A"},
      {" \"\\uDE00\\uD83D\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {" \"\\U0000D800\"", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(yaml_scalar(c.raw), c.value);
  }
}

}  // namespace
}  // namespace clients::config_check
