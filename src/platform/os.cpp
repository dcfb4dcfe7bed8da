/*
 * Routes OS access through one replaceable object and supplies defaults for some Os methods. os()
 * prefers the pointer given to set_os(), and null brings back the native layer. The pointer is not
 * owned, so a replacement must outlive its use, and it should be swapped only while no other
 * thread calls os().
 */
#include "platform/os.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace platform {
namespace {
Os* g_override = nullptr;
}

Os& os() { return g_override != nullptr ? *g_override : native_os(); }

void set_os(Os* replacement) { g_override = replacement; }

// Holds on to the Os it began with, so begin and end reach the same object even if set_os() runs
// in between.
DetectionPass::DetectionPass() : os_(os()) { os_.begin_detection_pass(); }
DetectionPass::~DetectionPass() { os_.end_detection_pass(); }

vornic::Result<ProgramOutput> Os::run_program(const std::string&, const std::vector<std::string>&) {
  return vornic::fail("not supported by this OS layer");
}

vornic::Result<void> Os::start_program(const std::string&, const std::vector<std::string>&, const std::string&) {
  return vornic::fail("not supported by this OS layer");
}

std::vector<RunningProcess> Os::running_processes(const std::vector<std::string>&) { return {}; }

bool is_one_of_images(const std::vector<std::string>& images, const std::string& name, const std::string& executable) {
  if (images.empty()) return false;
  auto key = [](std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Runs after lowercasing, so "Codex.EXE" and "codex" both become "codex".
    if (out.ends_with(".exe")) out.resize(out.size() - 4);
    return out;
  };
  std::string_view file = executable;
  if (const auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const std::string name_key = key(name);
  const std::string file_key = key(file);
  return std::any_of(images.begin(), images.end(), [&](const std::string& image) {
    const std::string wanted = key(image);
    // An image of "" or ".exe" has an empty key, which would otherwise match a process with an
    // empty name.
    return !wanted.empty() && (wanted == name_key || wanted == file_key);
  });
}

void Os::stop_processes(const std::vector<std::uint64_t>&) {}

vornic::Result<void> Os::installers_supported() const { return {}; }

void Os::pause(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

// Ends at once, without running static destructors or atexit handlers.
void Os::exit_process(int code) { std::_Exit(code); }

}  // namespace platform
