/*
 * Runs a command-line program as a child with a fixed environment and a deadline, and prepares
 * what a peer test needs around it. A test first calls unavailable(), which resets the shared
 * sandbox and creates the "work" folder that run_peer() later uses as the current directory.
 * host_local_gateway() is optional and fits between the two: it puts a gateway in front of the
 * sandbox and leaves its endpoint and key in the fixture for the peer's settings.
 */
#include "support/peer_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace testing_support {

namespace fs = std::filesystem;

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
    // Exit code 127 stands for a failed chdir as well as a failed exec; _exit keeps the forked
    // copy from running the test binary's exit handlers.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    // The arrays borrow the strings of argv and env and must end in a null pointer. args[0] is
    // used as a path, with no search of PATH, and a relative one resolves against cwd.
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    args.push_back(nullptr);
    vars.push_back(nullptr);
    ::execve(args[0], args.data(), vars.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    result.output = "[fork failed]";
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(-pid, SIGKILL);
      result.output += "\n[killed after the time limit]";
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // Waits at most 500 ms at a time, then checks the deadline again: with 1200 ms left it waits
    // up to 500, with 80 left up to 80.
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 500))) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // Zero means that every holder of the write end has closed it, so a helper that inherited the
    // output keeps this loop reading after the program itself has ended.
    if (n <= 0) break;
    result.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::kill(-pid, SIGKILL);  // helpers the program left behind
  // A normal exit with 3 gives 3; death by SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

fs::path test_peer_binary(const std::string& name) {
  return fs::path(VORNIC_TEST_DATA_DIR) / ".." / ".." / "tools" / "test-peers" / "node_modules" / ".bin" / name;
}

SandboxProcess& peer_sandbox() {
  static SandboxProcess process;
  return process;
}

std::string PeerTest::unavailable(const fs::path& binary, const std::string& what) {
  // Checked before peer_sandbox() is touched, so a missing CLI does not start the sandbox.
  if (!fs::exists(binary)) return what + " missing (scripts/install-deps.sh installs it into tools/test-peers)";
  if (!peer_sandbox().available()) return peer_sandbox().why_unavailable();
  peer_sandbox().reset();
  fs::create_directories(home_ / "work");
  return "";
}

void PeerTest::host_local_gateway(const std::string& plan_key) {
  gateway_ = std::make_unique<gateway::LocalGateway>(home_ / "vornic-settings.json");
  gateway_->host();
  gateway::GatewayPatch patch;
  patch.enabled = true;
  patch.port = free_port();
  patch.upstream_url = peer_sandbox().gateway_url();
  patch.upstream_key = plan_key;
  const auto status = gateway_->configure(patch);
  // On failure this leaves only this function, with the key and endpoint unset.
  ASSERT_TRUE(status.ok()) << status.error();
  local_key_ = status.value()["local_key"].get<std::string>();
  endpoint_ = status.value()["endpoint_url"].get<std::string>();
}

ProgramRun PeerTest::run_peer(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                              std::chrono::seconds limit) const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> all = {"HOME=" + home_.path().string(), "PATH=" + std::string(path ? path : "/usr/bin:/bin")};
  all.insert(all.end(), env.begin(), env.end());
  return run_program(argv, all, home_ / "work", limit);
}

}  // namespace testing_support
#endif
