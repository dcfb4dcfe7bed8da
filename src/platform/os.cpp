#include "platform/os.h"

#include <cstdlib>
#include <thread>

namespace platform {
namespace {
Os* g_override = nullptr;
}

Os& os() { return g_override != nullptr ? *g_override : native_os(); }

void set_os(Os* replacement) { g_override = replacement; }

DetectionPass::DetectionPass() : os_(os()) { os_.begin_detection_pass(); }
DetectionPass::~DetectionPass() { os_.end_detection_pass(); }

vornic::Result<ProgramOutput> Os::run_program(const std::string&, const std::vector<std::string>&) {
  return vornic::fail("not supported by this OS layer");
}

vornic::Result<void> Os::start_program(const std::string&, const std::vector<std::string>&, const std::string&) {
  return vornic::fail("not supported by this OS layer");
}

std::vector<RunningProcess> Os::running_processes() { return {}; }

void Os::stop_processes(const std::vector<std::uint64_t>&) {}

vornic::Result<void> Os::installers_supported() const { return {}; }

void Os::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void Os::exit_process(int code) { std::_Exit(code); }

}  // namespace platform
