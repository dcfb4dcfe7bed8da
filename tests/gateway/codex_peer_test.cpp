// The real Codex CLI (installed by scripts/install-deps.sh into tools/test-peers) as a caller of
// the local gateway: `codex exec` with a custom model provider whose base URL is the local
// gateway and whose key is the local key reaches the sandbox's gateway with the plan's key.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fstream>
#include <set>

#include "clients/injector.h"
#include "support/peer_fixture.h"
#include "support/sandbox_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramRun;

class CodexPeerTest : public testing_support::PeerTest {
 protected:
  void SetUp() override {
    if (const auto why = unavailable(testing_support::test_peer_binary("codex"), "Codex CLI"); !why.empty())
      GTEST_SKIP() << why;
    host_local_gateway();
    if (HasFatalFailure()) return;

    // A throwaway home: the provider points at the local gateway, its key comes from an
    // environment variable; no update check, analytics or retries.
    fs::create_directories(home_ / ".codex");
    std::ofstream(home_ / ".codex" / "config.toml") << "model = \"gpt-5.2\"\n"
        "model_provider = \"vornic-local\"\n"
        "approval_policy = \"never\"\n"
        "sandbox_mode = \"read-only\"\n"
        "check_for_update_on_startup = false\n"
        "[analytics]\nenabled = false\n"
        "[feedback]\nenabled = false\n"
        "[model_providers.vornic-local]\n"
        "name = \"Vornic local gateway\"\n"
        "base_url = \"" + endpoint_ + "\"\n"
        "env_key = \"VORNIC_LOCAL_KEY\"\n"
        "wire_api = \"responses\"\n"
        "request_max_retries = 0\n"
        "stream_max_retries = 0\n";
  }

  ProgramRun codex_exec(const std::string& key) {
    return run_peer({testing_support::test_peer_binary("codex").string(), "exec", "--strict-config",
                     "--skip-git-repo-check", "Say hello"},
                    {"CODEX_HOME=" + (home_ / ".codex").string(), "VORNIC_LOCAL_KEY=" + key, "NO_COLOR=1",
                     "RUST_LOG=error"},
                    std::chrono::seconds(90));
  }
};

TEST_F(CodexPeerTest, ReachesTheServiceWithThePlanKeyThroughTheLocalGateway) {
  const ProgramRun answer = codex_exec(local_key_);
  ASSERT_EQ(answer.exit_code, 0) << answer.output;
  EXPECT_NE(answer.output.find(kReply), std::string::npos) << answer.output;
  const auto seen = sandbox().requests();
  ASSERT_FALSE(seen.empty());
  bool streamed_response = false;
  for (const auto& request : seen) {
    EXPECT_EQ(request["key"], kPlanKey) << request.dump();
    EXPECT_NE(request["userAgent"].get<std::string>().find("codex"), std::string::npos) << request.dump();
    if (request["path"] == "/v1/responses" && request["stream"] == true && request["status"] == 200)
      streamed_response = true;
  }
  EXPECT_TRUE(streamed_response);
  EXPECT_GE(gateway_->status()["total_requests"].get<int>(), 1);
}

TEST_F(CodexPeerTest, AWrongLocalKeyFailsAndTheServiceSeesNothing) {
  const ProgramRun answer = codex_exec("sk-local-not-the-key");
  EXPECT_NE(answer.exit_code, 0) << answer.output;
  EXPECT_EQ(answer.output.find(kReply), std::string::npos) << answer.output;
  EXPECT_TRUE(sandbox().requests().empty());
}

// A plan the service sent without a model list: the launch writes into Codex the text models the
// service's gateway lists for the plan's key (GET {gateway}/v1/models), nothing made up. Codex, set up
// by the injector exactly as a launch sets it up, answers through the service with one of them.
class CodexInjectedTest : public testing_support::PeerTest {
 protected:
  void SetUp() override {
    if (const auto why = unavailable(testing_support::test_peer_binary("codex"), "Codex CLI"); !why.empty())
      GTEST_SKIP() << why;
  }
};

TEST_F(CodexInjectedTest, TheModelsTheGatewayListsConfigureCodexAndItAnswersWithOne) {
  const auto listed = testing_support::http_request("127.0.0.1", sandbox().gateway_port(), "GET", "/v1/models",
                                                    {{"Authorization", std::string("Bearer ") + kPlanKey}});
  ASSERT_EQ(listed.status, 200) << listed.body << listed.error;
  std::vector<clients::injector::InjectedModelItem> models;
  std::set<std::string> ids;
  const auto list = nlohmann::json::parse(listed.body);
  for (const auto& item : list.at("data")) {
    const auto id = item.at("id").get<std::string>();
    if (id.find("image") != std::string::npos) continue;  // the launch keeps text models only
    models.push_back({id, std::nullopt});
    ids.insert(id);
  }
  ASSERT_FALSE(models.empty()) << listed.body;

  const auto steps = clients::injector::inject_codex(sandbox().gateway_url(), kPlanKey, std::string("vornic-ai"),
                                                     std::string("Vornic AI"), models);
  ASSERT_TRUE(steps.ok()) << steps.error();
  // Codex's model catalogue names the listed models, in the gateway's order, and no other.
  std::vector<std::string> catalogued, wanted;
  for (const auto& model : models) wanted.push_back(model.id);
  const auto catalog_path = home_ / ".codex" / (clients::injector::provider_id_for(std::string("vornic-ai")) + "-model-catalog.json");
  const auto catalog = nlohmann::json::parse(testing_support::read_text(catalog_path));
  for (const auto& entry : catalog.at("models")) catalogued.push_back(entry.at("slug").get<std::string>());
  EXPECT_EQ(catalogued, wanted);

  const ProgramRun answer =
      run_peer({testing_support::test_peer_binary("codex").string(), "exec", "--skip-git-repo-check", "-c",
                "check_for_update_on_startup=false", "-c", "analytics.enabled=false", "-c", "approval_policy=\"never\"",
                "-c", "sandbox_mode=\"read-only\"", "Say hello"},
               {"CODEX_HOME=" + (home_ / ".codex").string(), "NO_COLOR=1", "RUST_LOG=error"}, std::chrono::seconds(90));
  ASSERT_EQ(answer.exit_code, 0) << answer.output;
  EXPECT_NE(answer.output.find(kReply), std::string::npos) << answer.output;
  bool answered = false;
  for (const auto& request : sandbox().requests()) {
    EXPECT_EQ(request["key"], kPlanKey) << request.dump();
    if (request["path"] == "/v1/responses") {
      answered = true;
      EXPECT_TRUE(ids.count(request["model"].get<std::string>())) << request.dump();
    }
  }
  EXPECT_TRUE(answered);
}

// Proxy mode: the tool holds its own local key only; the gateway picks the plan per request.
class CodexProxyModeTest : public CodexPeerTest {
 protected:
  static constexpr const char* kWeekKey = "sk-vn-demo-key-0002";

  void set_plans(const std::string& default_plan) {
    std::vector<gateway::PlanRoute> plans = {
        gateway::PlanRoute{"sub-month", "PLUS 旗舰月卡", kPlanKey, true, {}, 0},
        gateway::PlanRoute{"sub-week", "PRO 攻坚周卡", kWeekKey, true, {}, 1},
    };
    const auto status = gateway_->set_plans(plans, default_plan);
    ASSERT_TRUE(status.ok()) << status.error();
  }
  std::string tool_key() {
    const auto made = gateway_->tool_key("codex", "", false);
    EXPECT_TRUE(made.ok());
    return made.ok() ? made.value()["key"].get<std::string>() : "";
  }
  static std::vector<std::string> keys_seen() {
    std::vector<std::string> out;
    for (const auto& request : sandbox().requests()) out.push_back(request["key"].get<std::string>());
    return out;
  }
};

TEST_F(CodexProxyModeTest, APlanSwitchBetweenTwoRequestsChangesTheKeyTheServiceSees) {
  set_plans("sub-month");
  const std::string key = tool_key();
  const ProgramRun first = codex_exec(key);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  const std::size_t first_count = keys_seen().size();
  ASSERT_GT(first_count, 0u);
  set_plans("sub-week");  // the hot switch: no change to the tool's files, no restart
  const ProgramRun second = codex_exec(key);
  ASSERT_EQ(second.exit_code, 0) << second.output;
  EXPECT_NE(second.output.find(kReply), std::string::npos) << second.output;
  const auto keys = keys_seen();
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], i < first_count ? kPlanKey : kWeekKey) << i;

  const auto log = gateway_->log(0)["entries"];
  ASSERT_EQ(log.size(), keys.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i]["tool"], "codex");
    EXPECT_EQ(log[i]["plan_id"], i < first_count ? "sub-month" : "sub-week");
    EXPECT_EQ(log[i]["status"], 200);
  }
}

TEST_F(CodexProxyModeTest, ASpentPlanFailsOverAndTheCliGetsItsAnswer) {
  set_plans("sub-month");
  sandbox().scenario("gateway-quota", {{"key", kPlanKey}, {"window", "5h"}, {"seconds", 600}});
  const ProgramRun answer = codex_exec(tool_key());
  ASSERT_EQ(answer.exit_code, 0) << answer.output;
  EXPECT_NE(answer.output.find(kReply), std::string::npos) << answer.output;
  // The model requests: the first went out with the spent plan's key and got its quota answer,
  // which never reached the CLI; the week plan answered it and every later one.
  std::vector<nlohmann::json> asked;
  for (const auto& request : sandbox().requests())
    if (request["path"] == "/v1/responses") asked.push_back(request);
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0]["key"], kPlanKey);
  EXPECT_EQ(asked[0]["status"], 429);
  for (std::size_t i = 1; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i]["key"], kWeekKey) << asked[i].dump();
    EXPECT_EQ(asked[i]["status"], 200) << asked[i].dump();
  }

  std::size_t logged = 0;
  const auto log = gateway_->log(0)["entries"];
  for (const auto& entry : log) {
    if (entry["model"] == "") continue;  // not a model request
    ++logged;
    EXPECT_EQ(entry["tool"], "codex");
    EXPECT_EQ(entry["plan_id"], "sub-week");
    EXPECT_EQ(entry["plan_name"], "PRO 攻坚周卡");
    EXPECT_EQ(entry["failed_over_from"], "sub-month");
    EXPECT_EQ(entry["status"], 200);
  }
  EXPECT_EQ(logged, asked.size() - 1) << log.dump();
  const auto failover = gateway_->status()["last_failover"];
  ASSERT_TRUE(failover.is_object());
  EXPECT_EQ(failover["from_plan_id"], "sub-month");
  EXPECT_EQ(failover["to_plan_name"], "PRO 攻坚周卡");
  EXPECT_EQ(failover["tool"], "codex");
}

}  // namespace
#endif
