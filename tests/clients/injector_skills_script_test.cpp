// The generated generate.py, run with python3 against a local stand-in for the gateway.
#ifndef _WIN32

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/injector_skills.h"
#include "support/temp_home.h"

namespace clients::injector_skills {
namespace {

namespace fs = std::filesystem;
using testing_support::make_temp_dir;
using testing_support::read_text;
using testing_support::TempHome;

// Wraps a path in single quotes for the shell, where only a single quote itself needs care. Each
// one closes the string, adds an escaped quote and opens the string again, so a'b becomes
// 'a'\''b'.
std::string quoted(const fs::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The exit status of a trivial import decides. Both output streams are discarded, so a machine
// without python3 leaves no shell error in the test log.
bool have_python() { return std::system("python3 -c 'import sys' >/dev/null 2>&1") == 0; }

// The gateway stub, started for one test and stopped at its end.
class GatewayStub {
 public:
  // Blocks until the stub prints its port and process id, so a port above 0 means both numbers
  // were read. A failed start or a half-read line leaves the port at 0, which the tests turn into
  // a failure with ASSERT_GT.
  GatewayStub(const std::string& mode, const fs::path& report) {
    // With exec the shell is replaced by python3 and no extra process stays between this pipe and
    // the stub.
    std::string command = "exec python3 " + quoted(fs::path(VORNIC_TEST_DATA_DIR) / "skills" / "gateway_stub.py") + " " +
                          mode + " " + quoted(report) + " </dev/null";
    pipe_ = popen(command.c_str(), "r");
    if (pipe_ == nullptr) return;
    if (std::fscanf(pipe_, "%d %d", &port_, &pid_) != 2) port_ = 0;
  }
  ~GatewayStub() {
    // The signal must come before pclose, which waits for the child to end and would hang on a
    // stub that is still serving. The check on the id matters too: kill with pid 0 would signal
    // the test's own process group.
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (pipe_ != nullptr) pclose(pipe_);
  }
  int port() const { return port_; }

 private:
  FILE* pipe_ = nullptr;
  int port_ = 0;
  int pid_ = 0;
};

struct ScriptRun {
  // Stays -1 when the script did not exit normally, for example when a signal ended it.
  int exit_code = -1;
  std::string out;
  std::string err;
};

ScriptRun run_script(const fs::path& script, const fs::path& workdir) {
  fs::path out = workdir / ".stdout";
  fs::path err = workdir / ".stderr";
  // The script starts inside the work folder because the tests look for its "outputs" folder
  // there. Output goes to two files, since std::system returns nothing but a status.
  std::string command = "cd " + quoted(workdir) + " && python3 " + quoted(script) +
                        " --prompt '一只在月球上看书的猫' >" + quoted(out) + " 2>" + quoted(err) + " </dev/null";
  int status = std::system(command.c_str());
  ScriptRun run;
  // std::system returns a wait status, not the exit code, so a script that ends with 1 has to be
  // unpacked with WEXITSTATUS before it compares equal to 1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_text(out);
  run.err = read_text(err);
  fs::remove(out);
  fs::remove(err);
  return run;
}

class GenerateScript : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_python()) GTEST_SKIP() << "python3 is not available";
    // Keeps a base URL from the developer's own environment out of the script's run.
    home_.set_env("OPENAI_BASE_URL", std::nullopt);
    workdir_ = make_temp_dir("vornic-skill-run-");
    report_ = workdir_ / ".report.json";
  }
  void TearDown() override {
    std::error_code error;
    // A skipped test still reaches TearDown with no work folder set, hence the check. The
    // error_code overload keeps a failed removal from throwing.
    if (!workdir_.empty()) fs::remove_all(workdir_, error);
  }

  // Writes the package with the stub as gateway (given with a trailing "/" and without "/v1").
  fs::path write_package(int port) {
    fs::path skill = home_ / ".codex" / "skills" / "ai-image-generator";
    auto written = write_skill_to_dir(skill, "http://127.0.0.1:" + std::to_string(port) + "/", "sk-test-key");
    // EXPECT is used because ASSERT macros return without a value and cannot stand in a function
    // that returns a path.
    EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error());
    return skill / "scripts" / "generate.py";
  }

  nlohmann::json report() const { return nlohmann::json::parse(read_text(report_)); }

  TempHome home_;
  fs::path workdir_;
  fs::path report_;
};

// The address is given without "/v1", yet the stub must see "/v1/images/completions", so the
// script adds that part itself. The body is compared as parsed JSON, which leaves key order and
// spacing free.
TEST_F(GenerateScript, SendsTheRequestAndSavesADataUrlImageUnderOutputs) {
  GatewayStub stub("data_url", report_);
  ASSERT_GT(stub.port(), 0);
  ScriptRun run = run_script(write_package(stub.port()), workdir_);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  nlohmann::json requests = report();
  ASSERT_EQ(requests.size(), 1u) << requests.dump();
  const auto& request = requests[0];
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/v1/images/completions");
  EXPECT_EQ(request["headers"]["authorization"], "Bearer sk-test-key");
  EXPECT_EQ(request["headers"]["content-type"], "application/json");
  EXPECT_EQ(request["headers"]["user-agent"],
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Client/1.0");
  nlohmann::json body = nlohmann::json::parse(request["body"].get<std::string>());
  EXPECT_EQ(body, nlohmann::json::parse(R"({"model":"gpt-image-2.5","messages":[
      {"role":"user","content":"请为我生成一张高质量图片：一只在月球上看书的猫"}]})"));

  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(workdir_ / "outputs")) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].extension(), ".png");
  EXPECT_EQ(saved[0].filename().string().rfind("img_", 0), 0u);
  EXPECT_EQ(read_text(saved[0]), std::string("\x89PNG\r\n\x1a\nstub-image-bytes"));
  EXPECT_NE(run.out.find("📁 **[图片已自动保存至本地工作区]**: `outputs/" + saved[0].filename().string() + "`"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("![Generated Image](data:image/png;base64,"), std::string::npos) << run.out;
}

TEST_F(GenerateScript, DownloadsALinkedImageFromADataList) {
  GatewayStub stub("link", report_);
  ASSERT_GT(stub.port(), 0);
  ScriptRun run = run_script(write_package(stub.port()), workdir_);
  ASSERT_EQ(run.exit_code, 0) << run.err;

  nlohmann::json requests = report();
  // The first request is the POST that returns the link; the second is the script fetching that
  // link. The printed Markdown then carries the link instead of embedded data.
  ASSERT_EQ(requests.size(), 2u) << requests.dump();
  EXPECT_EQ(requests[1]["method"], "GET");
  EXPECT_EQ(requests[1]["path"], "/files/cat.png");
  EXPECT_EQ(requests[1]["headers"]["user-agent"], "Mozilla/5.0");
  std::string url = "http://127.0.0.1:" + std::to_string(stub.port()) + "/files/cat.png";
  EXPECT_NE(run.out.find("![Generated Image](" + url + ")"), std::string::npos) << run.out;
  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(workdir_ / "outputs")) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(read_text(saved[0]), std::string("\x89PNG\r\n\x1a\nstub-image-bytes"));
}

TEST_F(GenerateScript, AnErrorStatusExitsWithOneAndTheErrorText) {
  GatewayStub stub("error", report_);
  ASSERT_GT(stub.port(), 0);
  ScriptRun run = run_script(write_package(stub.port()), workdir_);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "生图请求失败 [HTTP 401]: {\"error\": {\"message\": \"无效的 API Key\"}}\n");
  EXPECT_EQ(run.out, "");
  // A refused request must leave no folder behind, so "outputs" may appear only once there is an
  // image to save.
  EXPECT_FALSE(fs::exists(workdir_ / "outputs"));
}

TEST_F(GenerateScript, AnUnreachableGatewayExitsWithOneAndTheExceptionText) {
  // Port 1 on the loopback refuses connections.
  ScriptRun run = run_script(write_package(1), workdir_);
  EXPECT_EQ(run.exit_code, 1);
  // Only the prefix is fixed, as the rest is the exception's own text.
  EXPECT_EQ(run.err.rfind("生图发生异常: ", 0), 0u) << run.err;
}

}  // namespace
}  // namespace clients::injector_skills

#endif  // _WIN32
