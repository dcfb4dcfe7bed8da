// A scriptable Os for tests of the decision logic: set the answers, run the logic, read
// `log` (one line per call, in order). Nothing real is started, stopped, slept or exited.
//
//   platform::fake::FakeOs fake;
//   fake.running_images = {"codex.exe"};
//   fake.start_file_result = false;                 // the PowerShell start "fails"
//   platform::set_os(&fake);
//   ... logic ...
//   platform::set_os(nullptr);
//   EXPECT_EQ(fake.log, (std::vector<std::string>{"is_process_running codex.exe", "kill_image codex.exe", ...}));
//
// Log lines: "<method> <arg>" or "<method> <arg> | <arg2>" for two-argument methods;
// pause logs "pause <ms>", exit_process "exit_process <code>". env(), folders, discovery and
// the running checks are logged only where noted (is_process_running, discovery_snapshot).
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "platform/os.h"

namespace platform::fake {

class FakeOs final : public Os {
 public:
  // --- answers ----------------------------------------------------------------------
  std::map<std::string, std::string> environment;
  std::optional<fs::path> profile = fs::path("/home/alice");
  std::optional<fs::path> downloads = fs::path("/home/alice/Downloads");
  fs::path temp = fs::path("/tmp");
  std::set<std::string> running_images;   // compared case-insensitively
  // What running_processes answers; each command line only when asked for (as the real layers).
  std::vector<RunningProcess> processes;
  DiscoverySnapshot snapshot;
  std::map<std::string, std::optional<std::string>> running_executables;  // by process name
  std::string probe_error;                // non-empty: running_executable fails with it
  std::map<std::string, ProgramOutput> program_outputs;  // by program name
  bool start_file_result = true;
  std::string shell_open_error, spawn_error, open_url_error, open_folder_error;
  vornic::Result<std::optional<std::string>> picked = std::optional<std::string>{};
  std::string verify_error, start_installer_error, download_error;
  std::string installers_unsupported;     // non-empty: installers_supported fails with it

  // --- what happened -----------------------------------------------------------------
  std::vector<std::string> log;
  std::vector<int> exit_codes;

  std::optional<std::string> env(const std::string& name) const override;
  std::optional<fs::path> profile_dir() const override { return profile; }
  std::optional<fs::path> downloads_dir() const override { return downloads; }
  fs::path temp_dir() const override { return temp; }
  bool is_process_running(const std::string& image_name) override;
  DiscoverySnapshot discovery_snapshot() override;
  void kill_image(const std::string& image_name) override;
  void stop_matching(const std::string& pattern) override;
  std::vector<RunningProcess> running_processes(const std::vector<std::string>& command_lines_of = {}) override;
  void stop_processes(const std::vector<std::uint64_t>& pids) override;  // logs "stop_processes 12,34"
  vornic::Result<std::optional<std::string>> running_executable(const std::string& process_name) override;
  vornic::Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args) override;
  void start_app(const std::string& target) override;
  void open_link(const std::string& target) override;
  bool start_file(const std::string& path, const std::string& working_dir) override;
  vornic::Result<void> shell_open(const std::string& path, const std::string& working_dir) override;
  vornic::Result<void> spawn_detached(const std::string& path, const std::string& working_dir) override;
  vornic::Result<void> start_program(const std::string& path, const std::vector<std::string>& args,
                                     const std::string& working_dir) override;
  vornic::Result<void> open_url(const std::string& url) override;
  vornic::Result<void> open_folder(const std::string& folder) override;
  vornic::Result<std::optional<std::string>> pick_executable(const std::string& client_name) override;
  vornic::Result<void> installers_supported() const override;
  vornic::Result<void> verify_installer(const fs::path& file) override;
  vornic::Result<void> start_installer(const fs::path& file) override;
  vornic::Result<void> download_and_start_installer(const std::string& url, const fs::path& target) override;
  void pause(std::chrono::milliseconds duration) override;
  void exit_process(int code) override;

 private:
  void note(std::string line);
  std::mutex mutex_;
};

}  // namespace platform::fake
