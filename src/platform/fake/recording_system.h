// A recording fake of the Windows system calls, for tests on any machine.
//
// Usage:
//   platform::fake::RecordingSystem system;
//   system.answer("tasklist", "codex.exe   1234 Console  1  10,000 K\r\n");   // canned stdout
//   system.answer("powershell", "===PROCS===\r\nC:\\Codex\\Codex.exe\r\n");
//   platform::windows::WindowsOs os(system);
//   platform::set_os(&os);            // the logic under test now runs "on Windows"
//   ... call the logic ...
//   platform::set_os(nullptr);
//   EXPECT_EQ(system.runs()[0].program, "tasklist");
//   EXPECT_EQ(system.runs()[0].args, (std::vector<std::string>{"/FI", "IMAGENAME eq codex.exe", "/NH"}));
//   EXPECT_EQ(system.runs()[0].creation_flags, platform::windows::kCreateNoWindow);
//
// Every call is kept in `calls()` in order; `runs()` lists the programs started (waited for
// or not). Unanswered programs start, exit with 0 and print nothing. Answers are matched by
// program name, first by a queued one-shot answer, then by the standing answer. Nothing here
// sleeps or ends the process: sleeps and exits are recorded.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/portable/system_calls.h"

namespace platform::fake {

using platform::windows::KnownFolder;
using platform::windows::ProgramRun;
using platform::windows::RunResult;

struct RecordedCall {
  enum class Kind { RunAndWait, Start, ShellOpen, VerifySignature, Sleep, Exit, ReadCommandLine };
  Kind kind;
  ProgramRun run;            // RunAndWait, Start
  std::string item;          // ShellOpen: the item; VerifySignature: the file
  std::string working_dir;   // ShellOpen
  std::string publisher;     // VerifySignature
  long long number = 0;      // Sleep: milliseconds; Exit: the code; ReadCommandLine: the pid
};

class RecordingSystem final : public platform::windows::SystemCalls {
 public:
  RecordingSystem();

  // --- canned answers ---------------------------------------------------------------
  // Standing answer for every run of `program` (stdout and exit code).
  void answer(const std::string& program, std::string output, int exit_code = 0);
  // One-shot answer for the next run of `program` (used before the standing one).
  void answer_once(const std::string& program, std::string output, int exit_code = 0);
  // `program` cannot be started; runs and starts of it fail with `error`.
  void refuse(const std::string& program, std::string error = "The system cannot find the file specified.");
  // A function that answers every run_and_wait (overrides the tables above when set).
  std::function<RunResult(const ProgramRun&)> responder;
  // Failure text for shell_open / for start of any program (empty: success).
  std::string shell_open_error;
  std::string start_error;
  // Failure text of the signature check (empty: the file passes).
  std::string signature_error;
  // Environment (names compared case-insensitively) and folders the fake system reports.
  std::map<std::string, std::string> environment;
  std::optional<std::string> profile = std::string("C:\\Users\\Alice");
  std::optional<std::string> downloads = std::string("C:\\Users\\Alice\\Downloads");
  std::string temp = "C:\\Users\\Alice\\AppData\\Local\\Temp";
  // The process list the fake system reports, and the command lines it answers by pid
  // (a pid not listed here has none that can be read).
  std::vector<platform::windows::ProcessImage> processes;
  std::map<std::uint32_t, std::string> process_command_lines;

  // --- what happened ------------------------------------------------------------------
  std::vector<RecordedCall> calls() const;
  // Programs started (run_and_wait and start), in order.
  std::vector<ProgramRun> runs() const;
  // The command lines CreateProcessW would receive for runs() (empty text when a run has
  // no valid command line).
  std::vector<std::string> command_lines() const;
  void clear();

  // --- SystemCalls ----------------------------------------------------------------------
  RunResult run_and_wait(const ProgramRun& run) override;
  vornic::Result<void> start(const ProgramRun& run) override;
  vornic::Result<void> shell_open(const std::string& item, const std::string& working_dir) override;
  std::optional<std::string> env(const std::string& name) const override;
  std::optional<std::string> known_folder(KnownFolder folder) const override;
  std::string temp_dir() const override;
  vornic::Result<void> verify_signature(const std::string& file, const std::string& publisher) override;
  std::vector<platform::windows::ProcessImage> list_processes() override;
  std::optional<std::string> process_command_line(std::uint32_t pid) override;
  void sleep(std::chrono::milliseconds duration) override;
  void exit_process(int code) override;

 private:
  struct Answer {
    std::string output;
    int exit_code = 0;
  };
  mutable std::mutex mutex_;
  std::vector<RecordedCall> calls_;
  std::map<std::string, Answer> standing_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::map<std::string, std::string> refused_;
};

}  // namespace platform::fake
