// The real Claude Code CLI (installed by scripts/install-deps.sh into tools/test-peers) after our
// injection into a throwaway home: `claude -p` reaches the sandbox's gateway with the plan's key
// and only models of the plan, and offers the mounted image skill to the model. In proxy mode it
// holds only its local key and goes through the local gateway, which sends the plan's key on.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "clients/claude_code/claude_code_room.h"
#include "clients/injector.h"
#include "clients/injector_skills.h"
#include "gateway/local_gateway.h"
#include "support/sandbox_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using testing_support::SandboxProcess;
using testing_support::TempHome;

constexpr const char* kPlanKey = "sk-vn-demo-key-0001";
constexpr const char* kReply = "Hello from the Vornic AI sandbox gateway";

fs::path claude_binary() {
  return fs::path(VORNIC_TEST_DATA_DIR) / ".." / ".." / "tools" / "test-peers" / "node_modules" / ".bin" / "claude";
}

struct ProgramRun {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

// Runs a program with only the given environment, no standard input, killed after `limit`.
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd,
                       std::chrono::seconds limit) {
  ProgramRun result;
  int out[2];
  if (::pipe(out) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::setpgid(0, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    ::execve(args[0], args.data(), vars.data());
    ::_exit(127);
  }
  ::close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(-pid, SIGKILL);
      result.output += "\n[killed after the time limit]";
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 500))) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    result.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::kill(-pid, SIGKILL);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

SandboxProcess& sandbox() {
  static SandboxProcess process;
  return process;
}

class ClaudeCodePeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(claude_binary())) GTEST_SKIP() << "Claude Code CLI missing (scripts/install-deps.sh installs it into tools/test-peers)";
    if (!sandbox().available()) GTEST_SKIP() << sandbox().why_unavailable();
    sandbox().reset();
    home_.set_env("APPDATA", (home_ / "AppData" / "Roaming").string());
    home_.set_env("LOCALAPPDATA", (home_ / "AppData" / "Local").string());
    fs::create_directories(home_ / "work");
  }

  // The plan's models as the page hands them over (no Claude "haiku": the background model must
  // still be one of these).
  const std::vector<clients::injector::InjectedModelItem> plan_models_ = {{"claude-sonnet-5", std::nullopt},
                                                                          {"gpt-6-sol", std::nullopt}};

  // `extra_env`: more variables, e.g. CLAUDE_CODE_MAX_RETRIES=0 where a refusal is expected (the
  // CLI otherwise retries a 401 for minutes).
  ProgramRun claude_print(const std::string& prompt, const std::vector<std::string>& extra_env = {}) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {"HOME=" + home_.path().string(), "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                                    "DISABLE_AUTOUPDATER=1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
                                    "DISABLE_TELEMETRY=1", "DISABLE_ERROR_REPORTING=1", "NO_COLOR=1"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return run_program({claude_binary().string(), "-p", prompt}, env, home_ / "work", std::chrono::seconds(120));
  }

  TempHome home_;
};

TEST_F(ClaudeCodePeerTest, AnswersThroughTheServiceWithThePlanKeyAndOnlyPlanModels) {
  auto steps = clients::injector::inject_client_configuration(clients::claude_code::kId, sandbox().gateway_url(), kPlanKey,
                                                              std::nullopt, std::nullopt, plan_models_);
  ASSERT_TRUE(steps) << steps.error();
  const ProgramRun answer = claude_print("Say hello");
  ASSERT_EQ(answer.exit_code, 0) << answer.output;
  EXPECT_NE(answer.output.find(kReply), std::string::npos) << answer.output;
  const auto seen = sandbox().requests();
  ASSERT_FALSE(seen.empty());
  const std::set<std::string> plan = {"claude-sonnet-5", "gpt-6-sol"};
  bool streamed_message = false;
  for (const auto& request : seen) {
    EXPECT_EQ(request["key"], kPlanKey) << request.dump();
    EXPECT_TRUE(request["model"].is_string() && plan.count(request["model"].get<std::string>())) << request.dump();
    if (request["path"] == "/v1/messages" && request["stream"] == true && request["status"] == 200) streamed_message = true;
  }
  EXPECT_TRUE(streamed_message);
}

TEST_F(ClaudeCodePeerTest, TheMountedImageSkillIsOfferedToTheModel) {
  ASSERT_TRUE(clients::injector::inject_client_configuration(clients::claude_code::kId, sandbox().gateway_url(), kPlanKey,
                                                             std::nullopt, std::nullopt, plan_models_));
  ASSERT_TRUE(clients::injector_skills::inject_image_skill_unified(clients::claude_code::kId, sandbox().gateway_url(),
                                                                   kPlanKey, std::nullopt));
  // The CLI lists what it offers in its start-up event of the stream-json output.
  const char* path = std::getenv("PATH");
  const ProgramRun run = run_program(
      {claude_binary().string(), "-p", "Say hello", "--output-format", "stream-json", "--verbose"},
      {"HOME=" + home_.path().string(), "PATH=" + std::string(path ? path : "/usr/bin:/bin"), "DISABLE_AUTOUPDATER=1",
       "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1", "DISABLE_TELEMETRY=1", "DISABLE_ERROR_REPORTING=1", "NO_COLOR=1"},
      home_ / "work", std::chrono::seconds(120));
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
    gateway_ = std::make_unique<gateway::LocalGateway>(home_ / "vornic-settings.json");
    gateway_->host();
    gateway::GatewayPatch patch;
    patch.enabled = true;
    patch.port = testing_support::free_port();
    patch.upstream_url = sandbox().gateway_url();
    patch.upstream_key = kPlanKey;
    const auto status = gateway_->configure(patch);
    ASSERT_TRUE(status.ok()) << status.error();
    endpoint_ = status.value()["endpoint_url"].get<std::string>();
    const auto planned = gateway_->set_plans({gateway::PlanRoute{"sub-month", "PLUS 旗舰月卡", kPlanKey, true, {}, 0}},
                                             "sub-month");
    ASSERT_TRUE(planned.ok()) << planned.error();
    const auto made = gateway_->tool_key(clients::claude_code::kId, "", false);
    ASSERT_TRUE(made.ok()) << made.error();
    tool_key_ = made.value()["key"].get<std::string>();
    ASSERT_NE(tool_key_, kPlanKey);
  }
  void TearDown() override { gateway_.reset(); }

  void inject(const std::string& key) {
    const auto steps = clients::injector::inject_client_configuration(clients::claude_code::kId, endpoint_, key,
                                                                      std::nullopt, std::nullopt, plan_models_);
    ASSERT_TRUE(steps) << steps.error();
  }

  std::unique_ptr<gateway::LocalGateway> gateway_;
  std::string endpoint_, tool_key_;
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
  const auto seen = sandbox().requests();
  ASSERT_FALSE(seen.empty());
  const std::set<std::string> plan = {"claude-sonnet-5", "gpt-6-sol"};
  bool streamed_message = false;
  for (const auto& request : seen) {
    EXPECT_EQ(request["key"], kPlanKey) << request.dump();
    EXPECT_TRUE(request["model"].is_string() && plan.count(request["model"].get<std::string>())) << request.dump();
    if (request["path"] == "/v1/messages" && request["stream"] == true && request["status"] == 200) streamed_message = true;
  }
  EXPECT_TRUE(streamed_message);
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
