/*
 * Plays back canned results for system calls and records calls before deciding their answer, so
 * refused and failed ones are kept too; environment, folder and process list queries leave no
 * record. Setup methods fill tables keyed by exact program name, which run_and_wait() consults in
 * the order refusal, queued answer, standing answer. One mutex guards the tables and the call
 * list, and callers receive copies. Tests write the public fields without that mutex, so set them
 * before calls arrive from other threads.
 */
#include "platform/fake/recording_system.h"

#include <cctype>

#include "platform/windows/portable/command_line.h"

namespace platform::fake {

RecordingSystem::RecordingSystem() = default;

void RecordingSystem::answer(const std::string& program, std::string output, int exit_code) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier standing answer for the program, whereas answer_once() appends to a queue.
  standing_[program] = Answer{std::move(output), exit_code};
}

void RecordingSystem::answer_once(const std::string& program, std::string output, int exit_code) {
  std::lock_guard lock(mutex_);
  queued_[program].push_back(Answer{std::move(output), exit_code});
}

void RecordingSystem::refuse(const std::string& program, std::string error) {
  std::lock_guard lock(mutex_);
  refused_[program] = std::move(error);
}

std::vector<RecordedCall> RecordingSystem::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<ProgramRun> RecordingSystem::runs() const {
  std::lock_guard lock(mutex_);
  std::vector<ProgramRun> out;
  for (const auto& call : calls_) {
    if (call.kind == RecordedCall::Kind::RunAndWait || call.kind == RecordedCall::Kind::Start) {
      out.push_back(call.run);
    }
  }
  return out;
}

std::vector<std::string> RecordingSystem::command_lines() const {
  std::vector<std::string> out;
  // runs() takes the lock itself, so mutex_ must not be held here.
  for (const auto& run : runs()) {
    // A run without a valid command line still adds an entry, which keeps indexes aligned with
    // runs().
    out.push_back(platform::windows::build_command_line(run.program, run.args).value_or(""));
  }
  return out;
}

void RecordingSystem::clear() {
  std::lock_guard lock(mutex_);
  // Drops only the record; standing answers, refusals and unused queued answers stay in force.
  calls_.clear();
}

RunResult RecordingSystem::run_and_wait(const ProgramRun& run) {
  std::function<RunResult(const ProgramRun&)> respond;
  {
    // The responder is copied under the lock but called after its release, so it can use this
    // object, for example calls(), without deadlocking.
    std::lock_guard lock(mutex_);
    calls_.push_back(RecordedCall{RecordedCall::Kind::RunAndWait, run, "", "", "", 0});
    respond = responder;
  }
  if (respond) return respond(run);
  std::lock_guard lock(mutex_);
  // Checked before the queue, so a refused run does not use up a one-shot answer.
  if (auto refused = refused_.find(run.program); refused != refused_.end()) {
    return RunResult{false, refused->second, -1, ""};
  }
  Answer answer;
  // A drained queue keeps its map entry, hence the empty check. With "A" queued and "B" standing,
  // three runs print A, B, B.
  if (auto queue = queued_.find(run.program); queue != queued_.end() && !queue->second.empty()) {
    answer = queue->second.front();
    queue->second.pop_front();
  } else if (auto standing = standing_.find(run.program); standing != standing_.end()) {
    answer = standing->second;
  }
  return RunResult{true, "", answer.exit_code, answer.output};
}

vornic::Result<void> RecordingSystem::start(const ProgramRun& run) {
  std::lock_guard lock(mutex_);
  calls_.push_back(RecordedCall{RecordedCall::Kind::Start, run, "", "", "", 0});
  // A refusal of this program takes precedence over start_error, which applies to any program.
  // Queued answers are not consumed by a start.
  if (auto refused = refused_.find(run.program); refused != refused_.end()) return vornic::fail(refused->second);
  if (!start_error.empty()) return vornic::fail(start_error);
  return {};
}

vornic::Result<void> RecordingSystem::shell_open(const std::string& item, const std::string& working_dir) {
  std::lock_guard lock(mutex_);
  calls_.push_back(RecordedCall{RecordedCall::Kind::ShellOpen, {}, item, working_dir, "", 0});
  if (!shell_open_error.empty()) return vornic::fail(shell_open_error);
  return {};
}

std::optional<std::string> RecordingSystem::env(const std::string& name) const {
  std::lock_guard lock(mutex_);
  // Keys differing only in case can coexist in the map; the first in map order wins, so "PATH"
  // beats "Path".
  for (const auto& [key, value] : environment) {
    // Equal lengths keep name[i] in bounds below and stop "PATH" from matching "PATHEXT".
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(key[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    }
    if (same) return value;
  }
  return std::nullopt;
}

std::optional<std::string> RecordingSystem::known_folder(KnownFolder folder) const {
  std::lock_guard lock(mutex_);
  return folder == KnownFolder::Profile ? profile : downloads;
}

std::string RecordingSystem::temp_dir() const {
  std::lock_guard lock(mutex_);
  return temp;
}

vornic::Result<void> RecordingSystem::verify_signature(const std::string& file, const std::string& publisher) {
  std::lock_guard lock(mutex_);
  calls_.push_back(RecordedCall{RecordedCall::Kind::VerifySignature, {}, file, "", publisher, 0});
  if (!signature_error.empty()) return vornic::fail(signature_error);
  return {};
}

std::vector<platform::windows::ProcessImage> RecordingSystem::list_processes() {
  std::lock_guard lock(mutex_);
  return processes;
}

std::optional<std::string> RecordingSystem::process_command_line(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  // Recorded before the lookup, so a pid without a readable command line still shows as asked for.
  calls_.push_back(RecordedCall{RecordedCall::Kind::ReadCommandLine, {}, "", "", "", pid});
  auto found = process_command_lines.find(pid);
  if (found == process_command_lines.end()) return std::nullopt;
  return found->second;
}

void RecordingSystem::sleep(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  calls_.push_back(RecordedCall{RecordedCall::Kind::Sleep, {}, "", "", "", duration.count()});
}

void RecordingSystem::exit_process(int code) {
  std::lock_guard lock(mutex_);
  calls_.push_back(RecordedCall{RecordedCall::Kind::Exit, {}, "", "", "", code});
}

}  // namespace platform::fake
