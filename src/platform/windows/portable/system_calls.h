// The few Windows system calls the Windows layer is built on. WindowsOs (windows_os.h) turns
// every operation into calls of this interface; the real implementation is Win32
// (platform/windows/win32_system_calls.cpp), and platform/fake/recording_system.h records the
// calls so the exact programs, arguments and scripts are asserted on any machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace platform::windows {

// Process creation flags (winbase.h values).
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;
inline constexpr std::uint32_t kDetachedProcess = 0x00000008;
inline constexpr std::uint32_t kCreateNewConsole = 0x00000010;
inline constexpr std::uint32_t kCreateNewProcessGroup = 0x00000200;

// One program to start. `program` is a name found on the search path ("powershell") or a
// full path; `args` are the arguments after it, each one argv element for the child.
struct ProgramRun {
  std::string program;
  std::vector<std::string> args;
  std::uint32_t creation_flags = 0;
  std::string working_dir;  // empty: inherit ours
  bool operator==(const ProgramRun&) const = default;
};

// What running a program to its end gave.
struct RunResult {
  bool started = false;
  std::string error;    // the system's error text when not started
  int exit_code = -1;   // when started
  std::string output;   // standard output (console code-page text converted to UTF-8)
};

enum class KnownFolder { Profile, Downloads };

// One entry of the process list.
struct ProcessImage {
  std::uint32_t pid = 0;
  std::string image;  // the executable's file name ("claude.exe")
  std::string path;   // its full path (UTF-8); "" when it cannot be read
  bool operator==(const ProcessImage&) const = default;
};

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  // Starts the program, captures its standard output and waits for it to end.
  virtual RunResult run_and_wait(const ProgramRun& run) = 0;
  // Starts the program and closes its handles without waiting.
  virtual vornic::Result<void> start(const ProgramRun& run) = 0;
  // The shell's open operation (ShellExecuteExW, verb "open") on one item: a file, folder or
  // address. Never a command interpreter.
  virtual vornic::Result<void> shell_open(const std::string& item, const std::string& working_dir) = 0;
  virtual std::optional<std::string> env(const std::string& name) const = 0;
  // The user's folders (Win32: USERPROFILE when it names a folder, else SHGetKnownFolderPath).
  virtual std::optional<std::string> known_folder(KnownFolder folder) const = 0;
  virtual std::string temp_dir() const = 0;
  // WinVerifyTrust on the file, and the signer's subject name must equal `publisher`.
  // Fails with a display text.
  virtual vornic::Result<void> verify_signature(const std::string& file, const std::string& publisher) = 0;
  // The running processes (a toolhelp snapshot; each path from QueryFullProcessImageNameW).
  virtual std::vector<ProcessImage> list_processes() = 0;
  // One process's command line as UTF-8 (NtQueryInformationProcess with
  // ProcessCommandLineInformation, the process opened for limited query only); nullopt when it
  // cannot be read (gone, another user's, a system that does not answer it).
  virtual std::optional<std::string> process_command_line(std::uint32_t pid) = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  virtual void exit_process(int code) = 0;
};

}  // namespace platform::windows
