// A real CLI peer (installed by scripts/install-deps.sh into tools/test-peers) run against the
// sandbox cloud: a throwaway home, one sandbox for the whole test binary, an optional local gateway
// in front of the sandbox's gateway, and the CLI run with its own environment and a time limit.
#pragma once

#ifndef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gateway/local_gateway.h"
#include "support/sandbox_process.h"
#include "support/temp_home.h"

namespace testing_support {

// The sandbox's demo plan key, and the text its gateway answers every model request with.
inline constexpr const char* kSandboxPlanKey = "sk-vn-demo-key-0001";
inline constexpr const char* kSandboxReply = "Hello from the Vornic AI sandbox gateway";

struct ProgramRun {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

// Runs a program with only the given environment, no standard input, in its own process group,
// killed (with whatever it started) after `limit`; the output then ends with a note saying so.
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::filesystem::path& cwd, std::chrono::seconds limit);

// tools/test-peers/node_modules/.bin/<name>
std::filesystem::path test_peer_binary(const std::string& name);

// The sandbox cloud shared by the peer tests of this binary (started on first use).
SandboxProcess& peer_sandbox();

class PeerTest : public ::testing::Test {
 protected:
  static constexpr const char* kPlanKey = kSandboxPlanKey;
  static constexpr const char* kReply = kSandboxReply;
  static SandboxProcess& sandbox() { return peer_sandbox(); }

  // Why the peer at `binary` cannot run here (its CLI or the sandbox missing), or "". Otherwise
  // the sandbox starts afresh and the home gets an empty "work" folder, where the peer runs.
  std::string unavailable(const std::filesystem::path& binary, const std::string& what);

  // Hosts a local gateway (its settings in the home) in front of the sandbox's gateway with
  // `plan_key` as the service key; fills `endpoint_` and `local_key_`. Fatal failure otherwise.
  void host_local_gateway(const std::string& plan_key = kSandboxPlanKey);

  // Runs the peer in the home's "work" folder with HOME, PATH and `env`.
  ProgramRun run_peer(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      std::chrono::seconds limit) const;

  void TearDown() override { gateway_.reset(); }

  TempHome home_;
  std::unique_ptr<gateway::LocalGateway> gateway_;
  std::string endpoint_, local_key_;
};

}  // namespace testing_support
#endif
