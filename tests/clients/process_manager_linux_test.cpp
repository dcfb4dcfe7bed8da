// A real process on Linux: a copy of a harmless program named like a client is started, seen
// by detection and the running-process probe, and stopped by kill_client_process.
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "clients/commands.h"
#include "clients/detector.h"
#include "clients/process_manager.h"
#include "support/temp_home.h"

namespace clients::process_manager {
namespace {

namespace fs = std::filesystem;

class RealClientProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    const fs::path sleep_program = fs::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep";
    exe_ = home_ / "Apps" / "OpenClaw" / "openclaw";
    fs::create_directories(exe_.parent_path());
    fs::copy_file(sleep_program, exe_, error);
    ASSERT_FALSE(error) << error.message();
    fs::permissions(exe_, fs::perms::owner_all);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::execl(exe_.c_str(), "openclaw", "120", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until the child runs the copy.
    for (int i = 0; i < 200 && !detector::is_process_running("openclaw.exe"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void TearDown() override {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  testing_support::TempHome home_;
  fs::path exe_;
  pid_t pid_ = -1;
};

TEST_F(RealClientProcess, IsDetectedProbedAndStopped) {
  ASSERT_TRUE(detector::is_process_running("OpenClaw.exe"));

  const auto records = detector::detect_all_clients();
  const auto& clawbot = records.at(4);
  EXPECT_TRUE(clawbot.is_running);
  EXPECT_EQ(clawbot.source, "running_process");
  EXPECT_EQ(clawbot.install_path, exe_.string());

  const auto table = commands::build_command_table();
  const auto probe = table.dispatch("detect_running_client_process", commands::Json::parse(R"({"clientId":"clawbot"})"));
  ASSERT_EQ(probe.status, commands::Answer::Status::ok) << probe.text;
  EXPECT_EQ(probe.value, exe_.string());

  const auto killed = table.dispatch("kill_client_process", commands::Json::parse(R"({"clientId":"openclaw"})"));
  EXPECT_EQ(killed.value, true);
  int status = 0;
  ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the client was stopped, not left to finish";
  pid_ = -1;
  EXPECT_FALSE(detector::is_process_running("openclaw.exe"));
  EXPECT_EQ(table.dispatch("kill_client_process", commands::Json::parse(R"({"clientId":"clawbot"})")).value, false);
}

}  // namespace
}  // namespace clients::process_manager
#endif
