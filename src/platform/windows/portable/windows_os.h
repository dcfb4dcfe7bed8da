// The Windows layer: every operation of platform::Os as the programs, arguments, flags and
// scripts Windows runs, over the SystemCalls interface. Builds on any OS so tests can run it
// over the recording fake (platform/fake/recording_system.h).
#pragma once

#include "platform/os.h"
#include "platform/windows/portable/system_calls.h"

namespace platform::windows {

// Apart from the reference to the system calls, the class keeps no state of its own, so operations
// share nothing through the object itself. Everything that touches the machine has to go through
// system_.
class WindowsOs final : public Os {
 public:
  // The reference is stored, not owned: the SystemCalls object must be built first and outlive
  // this one. native_os() does that by declaring its two statics in that order.
  explicit WindowsOs(SystemCalls& system) : system_(system) {}

  std::optional<std::string> env(const std::string& name) const override;
  std::optional<fs::path> profile_dir() const override;
  std::optional<fs::path> downloads_dir() const override;
  fs::path temp_dir() const override;

  bool is_process_running(const std::string& image_name) override;
  DiscoverySnapshot discovery_snapshot() override;
  void kill_image(const std::string& image_name) override;
  void stop_matching(const std::string& pattern) override;
  std::vector<RunningProcess> running_processes(const std::vector<std::string>& command_lines_of = {}) override;
  // These pids are 64 bits wide, while SystemCalls::process_command_line takes 32, so handing one
  // on there narrows it.
  void stop_processes(const std::vector<std::uint64_t>& pids) override;
  // The type keeps three outcomes apart: an error, a success that carries no text, and a success
  // with text. Test ok() before looking into the optional.
  vornic::Result<std::optional<std::string>> running_executable(const std::string& process_name) override;
  vornic::Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args) override;

  // start_app and open_link return nothing, so a caller cannot learn of a failure from them.
  // start_file gives a bare bool, and the calls after it carry an error text.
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
  vornic::Result<void> verify_installer(const fs::path& file) override;
  vornic::Result<void> start_installer(const fs::path& file) override;
  vornic::Result<void> download_and_start_installer(const std::string& url, const fs::path& target) override;

  void pause(std::chrono::milliseconds duration) override;
  void exit_process(int code) override;

 private:
  // powershell with these switches and the script, without a console window, waited for.
  RunResult run_powershell(std::vector<std::string> switches, const std::string& script,
                           std::uint32_t flags = kCreateNoWindow);

  SystemCalls& system_;
};

}  // namespace platform::windows
