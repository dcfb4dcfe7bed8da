// The real Claude Code CLI (installed by scripts/install-deps.sh into tools/test-peers) after our
// injection into a throwaway home: `claude -p` reaches the sandbox's gateway with the plan's key
// and only models of the plan, and offers the mounted image skill to the model. In proxy mode it
// holds only its local key and goes through the local gateway, which sends the plan's key on.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fstream>
#include <set>

#include "clients/claude_code/claude_code_room.h"
#include "clients/injector.h"
#include "clients/injector_skills.h"
#include "support/peer_fixture.h"

namespace {

using testing_support::ProgramRun;

class ClaudeCodePeerTest : public testing_support::PeerTest {
 protected:
  void SetUp() override {
    if (const auto why = unavailable(testing_support::test_peer_binary("claude"), "Claude Code CLI"); !why.empty())
      GTEST_SKIP() << why;
    home_.set_env("APPDATA", (home_ / "AppData" / "Roaming").string());
    home_.set_env("LOCALAPPDATA", (home_ / "AppData" / "Local").string());
  }

  // The plan's models as the page hands them over (no Claude "haiku": the background model must
  // still be one of these).
  const std::vector<clients::injector::InjectedModelItem> plan_models_ = {{"claude-sonnet-5", std::nullopt},
                                                                          {"gpt-6-sol", std::nullopt}};

  // `extra_env`: more variables, e.g. CLAUDE_CODE_MAX_RETRIES=0 where a refusal is expected (the
  // CLI otherwise retries a 401 for minutes).
  // `options`: more arguments after the prompt.
  ProgramRun claude_print(const std::string& prompt, const std::vector<std::string>& extra_env = {},
                          const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {testing_support::test_peer_binary("claude").string(), "-p", prompt};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<std::string> env = {"DISABLE_AUTOUPDATER=1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
                                    "DISABLE_TELEMETRY=1", "DISABLE_ERROR_REPORTING=1", "NO_COLOR=1"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return run_peer(argv, env, std::chrono::seconds(120));
  }

  // Every request the service saw carried the plan's key and asked for one of the plan's models,
  // and a streamed message was answered.
  static void expect_plan_key_and_models() {
    const auto seen = sandbox().requests();
    ASSERT_FALSE(seen.empty());
    const std::set<std::string> plan = {"claude-sonnet-5", "gpt-6-sol"};
    bool streamed_message = false;
    for (const auto& request : seen) {
      EXPECT_EQ(request["key"], kPlanKey) << request.dump();
      EXPECT_TRUE(request["model"].is_string() && plan.count(request["model"].get<std::string>())) << request.dump();
      if (request["path"] == "/v1/messages" && request["stream"] == true && request["status"] == 200)
        streamed_message = true;
    }
    EXPECT_TRUE(streamed_message);
  }
};

TEST_F(ClaudeCodePeerTest, AnswersThroughTheServiceWithThePlanKeyAndOnlyPlanModels) {
  auto steps = clients::injector::inject_client_configuration(clients::claude_code::kId, sandbox().gateway_url(), kPlanKey,
                                                              std::nullopt, std::nullopt, plan_models_);
  ASSERT_TRUE(steps) << steps.error();
  const ProgramRun answer = claude_print("Say hello");
  ASSERT_EQ(answer.exit_code, 0) << answer.output;
  EXPECT_NE(answer.output.find(kReply), std::string::npos) << answer.output;
  ASSERT_NO_FATAL_FAILURE(expect_plan_key_and_models());
}

TEST_F(ClaudeCodePeerTest, TheMountedImageSkillIsOfferedToTheModel) {
  ASSERT_TRUE(clients::injector::inject_client_configuration(clients::claude_code::kId, sandbox().gateway_url(), kPlanKey,
                                                             std::nullopt, std::nullopt, plan_models_));
  ASSERT_TRUE(clients::injector_skills::inject_image_skill_unified(clients::claude_code::kId, sandbox().gateway_url(),
                                                                   kPlanKey, std::nullopt));
  // The CLI lists what it offers in its start-up event of the stream-json output.
  const ProgramRun run = claude_print("Say hello", {}, {"--output-format", "stream-json", "--verbose"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::string init;
  std::size_t start = 0;
  while (start < run.output.size()) {
    std::size_t end = run.output.find('\n', start);
    if (end == std::string::npos) end = run.output.size();
    const auto line = nlohmann::json::parse(run.output.substr(start, end - start), nullptr, false);
    if (line.is_object() && line.value("type", "") == "system" && line.value("subtype", "") == "init") init = line.dump();
    start = end + 1;
  }
  ASSERT_FALSE(init.empty()) << run.output;
  EXPECT_NE(init.find("ai-image-generator"), std::string::npos) << init;
}

// Proxy mode: the CLI is pointed at the local gateway with its own local key; the gateway puts
// the plan's key on every request it sends to the service.
class ClaudeCodeProxyModeTest : public ClaudeCodePeerTest {
 protected:
  void SetUp() override {
    ClaudeCodePeerTest::SetUp();
    if (IsSkipped()) return;
    host_local_gateway();
    if (HasFatalFailure()) return;
    const auto planned = gateway_->set_plans({gateway::PlanRoute{"sub-month", "PLUS 旗舰月卡", kPlanKey, true, {}, 0}},
                                             "sub-month");
    ASSERT_TRUE(planned.ok()) << planned.error();
    const auto made = gateway_->tool_key(clients::claude_code::kId, "", false);
    ASSERT_TRUE(made.ok()) << made.error();
    tool_key_ = made.value()["key"].get<std::string>();
    ASSERT_NE(tool_key_, kPlanKey);
  }
  void inject(const std::string& key) {
    const auto steps = clients::injector::inject_client_configuration(clients::claude_code::kId, endpoint_, key,
                                                                      std::nullopt, std::nullopt, plan_models_);
    ASSERT_TRUE(steps) << steps.error();
  }

  std::string tool_key_;
};

TEST_F(ClaudeCodeProxyModeTest, AnswersThroughTheLocalGatewayWithThePlanKey) {
  inject(tool_key_);
  // The tool's files hold the local gateway and the local key, never the plan's key.
  std::ifstream settings(home_ / ".claude" / "settings.json");
  const std::string written((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.find(kPlanKey), std::string::npos) << written;
  EXPECT_NE(written.find(tool_key_), std::string::npos) << written;

  const ProgramRun answer = claude_print("Say hello");
  ASSERT_EQ(answer.exit_code, 0) << answer.output;
  EXPECT_NE(answer.output.find(kReply), std::string::npos) << answer.output;
  ASSERT_NO_FATAL_FAILURE(expect_plan_key_and_models());
  bool logged_for_tool = false;
  const auto log = gateway_->log(0);
  for (const auto& entry : log["entries"])
    if (entry["tool"] == std::string(clients::claude_code::kId) && entry["plan_id"] == "sub-month") logged_for_tool = true;
  EXPECT_TRUE(logged_for_tool) << log.dump();
}

TEST_F(ClaudeCodeProxyModeTest, AWrongLocalKeyFailsAndTheServiceSeesNothing) {
  inject("sk-local-not-the-key");
  const ProgramRun answer = claude_print("Say hello", {"CLAUDE_CODE_MAX_RETRIES=0"});
  EXPECT_NE(answer.exit_code, 0) << answer.output;
  EXPECT_EQ(answer.output.find("[killed after the time limit]"), std::string::npos) << answer.output;
  EXPECT_EQ(answer.output.find(kReply), std::string::npos) << answer.output;
  EXPECT_TRUE(sandbox().requests().empty());
}

}  // namespace
#endif
