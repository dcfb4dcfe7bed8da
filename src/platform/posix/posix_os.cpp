// Minimal Linux layer: environment and folders. Process and desktop operations follow.
#include <cstdlib>
#include <thread>

#include "platform/os.h"

namespace platform {
namespace {

class PosixOs final : public Os {
 public:
  std::optional<std::string> env(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  std::optional<fs::path> profile_dir() const override {
    auto home = env("HOME");
    if (!home || home->empty()) return std::nullopt;
    return fs::path(*home);
  }
  std::optional<fs::path> downloads_dir() const override {
    auto home = profile_dir();
    if (!home) return std::nullopt;
    return *home / "Downloads";
  }
  fs::path temp_dir() const override { return fs::temp_directory_path(); }
  bool is_process_running(const std::string&) override { return false; }
  DiscoverySnapshot discovery_snapshot() override { return {}; }
  void kill_image(const std::string&) override {}
  void stop_matching(const std::string&) override {}
  vornic::Result<std::optional<std::string>> running_executable(const std::string&) override {
    return std::optional<std::string>{};
  }
  vornic::Result<ProgramOutput> run_program(const std::string&, const std::vector<std::string>&) override {
    return vornic::fail("not supported");
  }
  void start_app(const std::string&) override {}
  void open_link(const std::string&) override {}
  bool start_file(const std::string&, const std::string&) override { return false; }
  vornic::Result<void> shell_open(const std::string&, const std::string&) override { return vornic::fail("not supported"); }
  vornic::Result<void> spawn_detached(const std::string&, const std::string&) override { return vornic::fail("not supported"); }
  vornic::Result<void> open_url(const std::string&) override { return vornic::fail("not supported"); }
  vornic::Result<void> open_folder(const std::string&) override { return vornic::fail("not supported"); }
  vornic::Result<std::optional<std::string>> pick_executable(const std::string&) override { return vornic::fail("not supported"); }
  vornic::Result<void> verify_installer(const fs::path&) override { return vornic::fail("not supported"); }
  vornic::Result<void> start_installer(const fs::path&) override { return vornic::fail("not supported"); }
  vornic::Result<void> download_and_start_installer(const std::string&, const fs::path&) override { return vornic::fail("not supported"); }
  void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
  void exit_process(int code) override { std::_Exit(code); }
};

}  // namespace

Os& native_os() {
  static PosixOs instance;
  return instance;
}

}  // namespace platform
