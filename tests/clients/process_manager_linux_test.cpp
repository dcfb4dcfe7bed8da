// A real process on Linux: a copy of a harmless program named like a client is started, seen
// by detection and the running-process probe, and stopped by kill_client_process.
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "clients/claude/claude_desktop_room.h"
#include "clients/claude_code/claude_code_room.h"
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

// Real processes for the stop tests: a copy of a system program at a path of the test's choosing,
// started with the given arguments (its first the process's name) and each in a process group of
// its own, so that the test ends it with everything it started.
class RunningCopies : public ::testing::Test {
 protected:
  pid_t start_copy_of(const fs::path& program, const fs::path& exe, const std::vector<std::string>& args) {
    std::error_code error;
    fs::create_directories(exe.parent_path());
    fs::copy_file(program, exe, fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << error.message();
    fs::permissions(exe, fs::perms::owner_all);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    started_.push_back(pid);
    // Wait until the child runs the copy.
    for (int i = 0; i < 300; ++i) {
      std::error_code link_error;
      if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", link_error) == exe) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
  }
  static bool still_runs(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  testing_support::TempHome home_;
  std::vector<pid_t> started_;
};

// Claude Desktop and Claude Code both run programs named "claude": the desktop app's stop ends
// the processes of its install folder only, never a Claude Code run from a bin folder.
class TwoClaudes : public RunningCopies {
 protected:
  pid_t start_copy(const fs::path& exe) {
    return start_copy_of(fs::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep", exe, {"claude", "120"});
  }
};

TEST_F(TwoClaudes, StoppingClaudeDesktopLeavesClaudeCodeRunning) {
  const fs::path desktop = home_ / "claude-desktop" / "claude";
  const fs::path code = home_ / "npm" / "bin" / "claude";
  const pid_t desktop_pid = start_copy(desktop);
  const pid_t code_pid = start_copy(code);
  ASSERT_TRUE(still_runs(desktop_pid));
  ASSERT_TRUE(still_runs(code_pid));

  EXPECT_EQ(claude_desktop::process_scope(), desktop.parent_path()) << "the detected app's own folder";
  const auto table = commands::build_command_table();
  EXPECT_EQ(table.dispatch("kill_client_process", commands::Json::parse(R"({"clientId":"claude"})")).value, true);
  int status = 0;
  ASSERT_EQ(::waitpid(desktop_pid, &status, 0), desktop_pid);
  EXPECT_TRUE(WIFSIGNALED(status)) << "Claude Desktop was stopped";
  EXPECT_TRUE(still_runs(code_pid)) << "Claude Code must keep running";

  // Nothing of the desktop app runs any more: a second stop finds nothing and ends nothing.
  EXPECT_EQ(table.dispatch("kill_client_process", commands::Json::parse(R"({"clientId":"claude"})")).value, false);
  EXPECT_TRUE(still_runs(code_pid));
}

// npm's Claude Code as node running the package's script, beside another node program: the
// command line is read from /proc and only the first is Claude Code. (The stop is limited to
// this test's processes: a real Claude Code of this user is not the test's to end.)
class TwoNodes : public RunningCopies {
 protected:
  // A copy of the shell named "node" that waits, its command line naming `script`.
  pid_t start_node(const fs::path& folder, const std::string& script) {
    return start_copy_of("/bin/sh", folder / "node", {"node", "-c", "sleep 60; :", script});
  }
};

TEST_F(TwoNodes, ClaudeCodesScriptIsStoppedAnotherNodeProgramIsNot) {
  const std::string script = (home_ / "npm/lib/node_modules/@anthropic-ai/claude-code/cli.js").string();
  const std::string other_script = (home_ / "tools/my-claude-tool.js").string();
  const pid_t code = start_node(home_ / "nodejs", script);
  const pid_t other = start_node(home_ / "nodejs-other", other_script);
  ASSERT_TRUE(still_runs(code));
  ASSERT_TRUE(still_runs(other));

  auto command_line_of = [](const std::vector<platform::RunningProcess>& table, pid_t pid) {
    for (const auto& process : table) {
      if (process.pid == static_cast<std::uint64_t>(pid)) return std::optional<std::string>(process.command_line);
    }
    return std::optional<std::string>();
  };
  auto& os = platform::os();
  EXPECT_EQ(command_line_of(os.running_processes({"node"}), code), "node -c sleep 60; : " + script);
  EXPECT_EQ(command_line_of(os.running_processes({"NODE.EXE"}), other), "node -c sleep 60; : " + other_script);
  EXPECT_EQ(command_line_of(os.running_processes(), code), "") << "read only when asked for";
  EXPECT_EQ(command_line_of(os.running_processes({"python"}), code), "");

  auto ours = [&](const platform::RunningProcess& process) {
    return process.pid == static_cast<std::uint64_t>(code) || process.pid == static_cast<std::uint64_t>(other);
  };
  EXPECT_TRUE(stop_processes_where(
      [&](const platform::RunningProcess& process) {
        return ours(process) &&
               claude_code::stops_as_claude_code(process.name, process.executable, process.command_line);
      },
      {"node"}));
  int status = 0;
  ASSERT_EQ(::waitpid(code, &status, 0), code);
  EXPECT_TRUE(WIFSIGNALED(status)) << "Claude Code was stopped";
  EXPECT_TRUE(still_runs(other)) << "another node program keeps running";
}

}  // namespace
}  // namespace clients::process_manager
#endif
