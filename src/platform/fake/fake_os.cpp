/*
 * Answers OS requests from public fields that a test fills in beforehand, and records requests as
 * text lines in `log`. Logging methods write their line through note() before they look at the
 * scripted answer, so a call that is set to fail still shows up. env(), installers_supported() and
 * running_processes() answer without leaving a line. The mutex covers only the appends to `log`
 * and `exit_codes`; answer fields are read without it, so set them before other threads call in.
 */
#include "platform/fake/fake_os.h"

#include <algorithm>
#include <cctype>

namespace platform::fake {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Maps a scripted error field to a result: empty text is success, other text becomes the failure
// message.
vornic::Result<void> outcome(const std::string& error) {
  if (error.empty()) return {};
  return vornic::fail(error);
}

}  // namespace

// Takes the lock itself, so a caller must not already hold mutex_, which is not recursive.
void FakeOs::note(std::string line) {
  std::lock_guard lock(mutex_);
  log.push_back(std::move(line));
}

std::optional<std::string> FakeOs::env(const std::string& name) const {
  auto found = environment.find(name);
  if (found == environment.end()) return std::nullopt;
  return found->second;
}

bool FakeOs::is_process_running(const std::string& image_name) {
  note("is_process_running " + image_name);
  // Both sides are lowercased, so "Codex.exe" matches a query for "codex.exe"; the extension still
  // counts, so "codex" does not.
  return std::any_of(running_images.begin(), running_images.end(),
                     [&](const std::string& name) { return lower(name) == lower(image_name); });
}

DiscoverySnapshot FakeOs::discovery_snapshot() {
  note("discovery_snapshot");
  return snapshot;
}

void FakeOs::kill_image(const std::string& image_name) { note("kill_image " + image_name); }

void FakeOs::stop_matching(const std::string& pattern) { note("stop_matching " + pattern); }

std::vector<RunningProcess> FakeOs::running_processes(const std::vector<std::string>& command_lines_of) {
  // Works on a copy, so blanking command lines below leaves the scripted `processes` intact for
  // the next call.
  std::vector<RunningProcess> out = processes;
  for (auto& process : out) {
    if (!is_one_of_images(command_lines_of, process.name, process.executable)) process.command_line.clear();
  }
  return out;
}

void FakeOs::stop_processes(const std::vector<std::uint64_t>& pids) {
  std::string line = "stop_processes ";
  // The comma precedes each pid but the first: {12, 34} gives "12,34", and an empty list logs just
  // the method name and a space.
  for (std::size_t i = 0; i < pids.size(); ++i) line += (i == 0 ? "" : ",") + std::to_string(pids[i]);
  note(line);
}

vornic::Result<std::optional<std::string>> FakeOs::running_executable(const std::string& process_name) {
  note("running_executable " + process_name);
  // A probe error wins over the table. An unlisted name is a success holding no value, which
  // differs from a failed probe; names are matched with exact case here.
  if (!probe_error.empty()) return vornic::fail(probe_error);
  auto found = running_executables.find(process_name);
  if (found == running_executables.end()) return std::optional<std::string>{};
  return found->second;
}

vornic::Result<ProgramOutput> FakeOs::run_program(const std::string& program, const std::vector<std::string>& args) {
  std::string line = "run_program " + program;
  for (const auto& arg : args) line += " | " + arg;
  note(line);
  auto found = program_outputs.find(program);
  // An unlisted program succeeds with a default ProgramOutput instead of failing.
  if (found == program_outputs.end()) return ProgramOutput{};
  return found->second;
}

void FakeOs::start_app(const std::string& target) { note("start_app " + target); }

void FakeOs::open_link(const std::string& target) { note("open_link " + target); }

bool FakeOs::start_file(const std::string& path, const std::string& working_dir) {
  note("start_file " + path + " | " + working_dir);
  return start_file_result;
}

vornic::Result<void> FakeOs::shell_open(const std::string& path, const std::string& working_dir) {
  note("shell_open " + path + " | " + working_dir);
  return outcome(shell_open_error);
}

vornic::Result<void> FakeOs::spawn_detached(const std::string& path, const std::string& working_dir) {
  note("spawn_detached " + path + " | " + working_dir);
  return outcome(spawn_error);
}

vornic::Result<void> FakeOs::start_program(const std::string& path, const std::vector<std::string>& args,
                                           const std::string& working_dir) {
  std::string line = "start_program " + path;
  for (const auto& arg : args) line += " | " + arg;
  // For path "a", arguments "x" and "y" and directory "/w" the line is "start_program a | x | y @
  // /w".
  note(line + " @ " + working_dir);
  return outcome(spawn_error);
}

vornic::Result<void> FakeOs::open_url(const std::string& url) {
  note("open_url " + url);
  return outcome(open_url_error);
}

vornic::Result<void> FakeOs::open_folder(const std::string& folder) {
  note("open_folder " + folder);
  return outcome(open_folder_error);
}

vornic::Result<std::optional<std::string>> FakeOs::pick_executable(const std::string& client_name) {
  note("pick_executable " + client_name);
  return picked;
}

vornic::Result<void> FakeOs::installers_supported() const {
  if (!installers_unsupported.empty()) return vornic::fail(installers_unsupported);
  return {};
}

vornic::Result<void> FakeOs::verify_installer(const fs::path& file) {
  note("verify_installer " + path_text(file));
  return outcome(verify_error);
}

vornic::Result<void> FakeOs::start_installer(const fs::path& file) {
  note("start_installer " + path_text(file));
  // verify_error is reported ahead of start_installer_error, so a test that sets both sees the
  // verification failure.
  if (!verify_error.empty()) return vornic::fail(verify_error);
  return outcome(start_installer_error);
}

vornic::Result<void> FakeOs::download_and_start_installer(const std::string& url, const fs::path& target) {
  note("download_and_start_installer " + url + " | " + path_text(target));
  return outcome(download_error);
}

void FakeOs::pause(std::chrono::milliseconds duration) { note("pause " + std::to_string(duration.count())); }

// Returns to the caller, so logic under test runs on past the point where a real process would
// have ended.
void FakeOs::exit_process(int code) {
  note("exit_process " + std::to_string(code));
  // Locked only after note() has released the same mutex; taking it earlier would deadlock.
  std::lock_guard lock(mutex_);
  exit_codes.push_back(code);
}

}  // namespace platform::fake
