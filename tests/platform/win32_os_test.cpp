// The real Windows layer (Win32 system calls). Runs on Windows and under Wine; what needs
// Windows PowerShell or a desktop is skipped with the reason where they are missing.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "clients/process_manager.h"
#include "platform/fake/fake_os.h"
#include "support/scoped_os.h"
#include "platform/os.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
// Runs the native Os against the real system: environment, folders, program starts, installer
// checks and the process table. Tests that depend on tools or a desktop the machine may lack probe
// for them or skip. The largest test starts helper processes under chosen names, feeds the real
// process table to a fake Os to learn which pids the Claude Code stop would pick, and only then
// passes those pids to the real stop.
platform::Os& os() { return platform::native_os(); }

bool have_powershell() {
  // Wine ships a stub that starts, prints nothing and ends with 0: ask for real output.
  auto run = os().run_program("powershell", {"-NoProfile", "-NonInteractive", "-Command", "Write-Output 'vornic'"});
  return run.ok() && run->output.find("vornic") != std::string::npos;
}

TEST(Win32Os, EnvironmentKeepsUnsetAndEmptyApart) {
  SetEnvironmentVariableW(L"VORNIC_TEST_VAR", L"C:\\值 & more");
  EXPECT_EQ(os().env("VORNIC_TEST_VAR"), "C:\\值 & more");
  SetEnvironmentVariableW(L"VORNIC_TEST_VAR", L"");
  EXPECT_EQ(os().env("VORNIC_TEST_VAR"), "");
  // A null value deletes the variable, while the empty string above leaves it set, so the two
  // reads must differ: an empty string there, nullopt here.
  SetEnvironmentVariableW(L"VORNIC_TEST_VAR", nullptr);
  EXPECT_EQ(os().env("VORNIC_TEST_VAR"), std::nullopt);
}

TEST(Win32Os, KnownFoldersExist) {
  auto profile = os().profile_dir();
  ASSERT_TRUE(profile.has_value());
  EXPECT_TRUE(fs::is_directory(*profile)) << platform::path_text(*profile);
  EXPECT_EQ(os().downloads_dir(), *profile / "Downloads");
  EXPECT_TRUE(fs::is_directory(os().temp_dir())) << platform::path_text(os().temp_dir());
}

TEST(Win32Os, UnicodePathsSurviveTextConversion) {
  fs::path folder = testing_support::make_temp_dir();
  fs::path file = platform::text_path(platform::path_text(folder) + "\\客户端 Ünïcødé.exe");
  std::ofstream(file) << "x";
  bool seen = false;
  // The name is read back from the directory listing, so a match covers both directions: text_path
  // when the file was made and path_text here.
  for (const auto& entry : fs::directory_iterator(folder)) {
    seen = seen || platform::path_text(entry.path().filename()) == "客户端 Ünïcødé.exe";
  }
  EXPECT_TRUE(seen);
  fs::remove_all(folder);
}

TEST(Win32Os, RunsProgramsAndCapturesTheirOutput) {
  auto echo = os().run_program("cmd", {"/c", "echo", "hello"});
  ASSERT_TRUE(echo.ok()) << echo.error();
  EXPECT_NE(echo->output.find("hello"), std::string::npos);
  EXPECT_EQ(echo->exit_code, 0);
  // A non-zero exit is still an ok() result that carries the code; an error is kept for a program
  // that could not be started, as with the missing one below.
  auto code = os().run_program("cmd", {"/c", "exit 3"});
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(code->exit_code, 3);
  auto missing = os().run_program("no-such-program-vornic", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("os error"), std::string::npos) << missing.error();
}

TEST(Win32Os, TasklistSeesThisProcess) {
  auto listing = os().run_program("tasklist", {"/NH"});
  if (!listing.ok()) GTEST_SKIP() << "tasklist is not available here";
  if (listing->output.empty()) GTEST_SKIP() << "this tasklist lists no processes (Wine ships a stub)";
  EXPECT_TRUE(os().is_process_running("vornic_tests.exe"));
  EXPECT_FALSE(os().is_process_running("no-such-image-vornic.exe"));
}

TEST(Win32Os, FailedStartsReportTheSystemsText) {
  auto spawned = os().spawn_detached("C:\\no\\such\\client.exe", "C:\\");
  ASSERT_FALSE(spawned.ok());
  EXPECT_NE(spawned.error().find("os error"), std::string::npos) << spawned.error();
  EXPECT_FALSE(os().shell_open("C:\\no\\such\\client.exe", "C:\\").ok());
}

TEST(Win32Os, UnsignedInstallersAreNotStarted) {
  fs::path folder = testing_support::make_temp_dir();
  fs::path installer = folder / "Vornic-AI-Setup.exe";
  // The file is 4096 letters M and so has no signature. start_installer is called separately below
  // and must refuse it by itself, without relying on the caller having verified first.
  std::ofstream(installer, std::ios::binary) << std::string(4096, 'M');
  auto verified = os().verify_installer(installer);
  ASSERT_FALSE(verified.ok());
  EXPECT_NE(verified.error().find("签名"), std::string::npos) << verified.error();
  EXPECT_FALSE(os().start_installer(installer).ok());
  fs::remove_all(folder);
}

TEST(Win32Os, DiscoveryWithWindowsPowerShell) {
  if (!have_powershell()) GTEST_SKIP() << "Windows PowerShell is not available (Wine ships only a stub)";
  auto snapshot = os().discovery_snapshot();
  // What is installed differs by machine, so only the shape of the answer can be checked: no
  // shortcut may have an empty name.
  for (const auto& [name, target] : snapshot.shortcuts) EXPECT_FALSE(name.empty());
  auto probe = os().running_executable("vornic_tests");
  ASSERT_TRUE(probe.ok());
}

// A program that only waits, started under the name and with the command line we choose.
class WaitingProcess {
 public:
  // Copies the helper program that lies beside the test executable to the wanted path and starts
  // the copy, so the process table shows the chosen image name. A failed start leaves started_
  // false, which the tests check through started().
  WaitingProcess(const fs::path& program, const std::wstring& arguments) {
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path helper = fs::path(std::wstring(self, length)).parent_path() / "vornic_waiting_program.exe";
    fs::create_directories(program.parent_path());
    fs::copy_file(helper, program, fs::copy_options::overwrite_existing);
    line_ = L"\"" + program.wstring() + L"\" " + arguments;
    // CreateProcessW may write into the command line buffer, so it gets a copy and line_ stays
    // intact for command_line().
    std::wstring buffer = line_;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(program.wstring().c_str(), buffer.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &startup, &info_);
  }
  // Waits up to five seconds after terminating, because Windows does not let a running
  // executable's file be deleted and the test folder is removed afterwards.
  ~WaitingProcess() {
    if (!started_) return;
    ::TerminateProcess(info_.hProcess, 1);
    ::WaitForSingleObject(info_.hProcess, 5000);
    ::CloseHandle(info_.hThread);
    ::CloseHandle(info_.hProcess);
  }
  bool started() const { return started_; }
  std::uint64_t pid() const { return info_.dwProcessId; }
  std::string command_line() const { return platform::path_text(fs::path(line_)); }
  // A wait of 0 only polls: it tells at once whether the process has ended.
  bool ended_within(DWORD milliseconds) const { return ::WaitForSingleObject(info_.hProcess, milliseconds) == WAIT_OBJECT_0; }

 private:
  std::wstring line_;
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

std::optional<platform::RunningProcess> find_process(const std::vector<platform::RunningProcess>& table, std::uint64_t pid) {
  for (const auto& process : table) {
    if (process.pid == pid) return process;
  }
  return std::nullopt;
}

// Wine's ntdll exports wine_get_version and the Windows one does not, so finding the symbol tells
// the two apart.
bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// npm's Claude Code on Windows: node.exe running the package's cli.js (older packages and
// `node cli-wrapper.cjs`) or the package's own bin\claude.exe. node's command line is read and
// the Claude Code stop picks both kinds, never another node program. A system that does not
// answer a process's command line (Wine 8 answers STATUS_INVALID_INFO_CLASS) leaves node's
// command lines empty: then no node process is picked at all.
TEST(Win32Os, ClaudeCodeRunByNodeIsSeenByItsCommandLineAndStopped) {
  fs::path folder = testing_support::make_temp_dir();
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{folder};  // declared first: runs after the processes have ended
  const fs::path package = folder / L"npm" / L"node_modules" / L"@anthropic-ai" / L"claude-code";
  WaitingProcess code(folder / L"node js" / L"node.exe", L"\"" + (package / L"cli.js").wstring() + L"\" --resume");
  // A near miss: also node.exe, with "claude" in its script name, but outside the claude-code
  // package. It must never be picked.
  WaitingProcess other(folder / L"other" / L"node.exe", L"C:\\tools\\my-claude-tool.js --port 3456");
  WaitingProcess native(package / L"bin" / L"claude.exe", L"--continue");
  ASSERT_TRUE(code.started() && other.started() && native.started());

  const auto plain = find_process(os().running_processes(), code.pid());
  ASSERT_TRUE(plain.has_value()) << "the toolhelp snapshot lists the child";
  EXPECT_EQ(plain->name, "node.exe");
  EXPECT_EQ(plain->command_line, "") << "read only when asked for";

  // The test's own process serves as the probe. It surely has a command line, so an empty one
  // means that the system does not answer such queries, and the expectations below switch on that.
  const auto self = find_process(os().running_processes({"vornic_tests"}), ::GetCurrentProcessId());
  ASSERT_TRUE(self.has_value());
  const bool answers = !self->command_line.empty();
  const auto table = os().running_processes({"node"});
  const auto read = find_process(table, code.pid());
  ASSERT_TRUE(read.has_value());
  if (answers) {
    EXPECT_EQ(read->command_line, code.command_line());
    EXPECT_EQ(find_process(table, other.pid())->command_line, other.command_line());
  } else {
    std::printf("note: this system does not answer a process's command line (node is never stopped)\n");
    EXPECT_EQ(read->command_line, "");
  }
  EXPECT_EQ(find_process(table, native.pid())->command_line, "") << "not node: not read";

  // What the stop picks from the real process table.
  std::vector<std::uint64_t> expected = {native.pid()};
  if (answers) expected.push_back(code.pid());
  std::sort(expected.begin(), expected.end());
  std::vector<std::uint64_t> picked;
  {
    // The fake holds the real process table but only logs the stop request, so the choice of pids
    // can be checked before anything is ended. ScopedOs is declared after the fake and is
    // therefore destroyed first.
    platform::fake::FakeOs fake;
    fake.processes = os().running_processes({"node"});
    testing_support::ScopedOs scoped(fake);
    EXPECT_TRUE(clients::process_manager::kill_client_process("claude-code"));
    ASSERT_FALSE(fake.log.empty());
    std::string line = fake.log.front();
    ASSERT_EQ(line.rfind("stop_processes ", 0), 0u) << line;
    // Reads the pids from a line such as "stop_processes 12,34": the first starts after the space,
    // each comma ends one, and the end of the line closes the last. Both lists are sorted because
    // the order of the pids does not matter.
    for (std::size_t at = line.find(' ') + 1; at < line.size();) {
      std::size_t comma = line.find(',', at);
      if (comma == std::string::npos) comma = line.size();
      picked.push_back(std::stoull(line.substr(at, comma - at)));
      at = comma + 1;
    }
    std::sort(picked.begin(), picked.end());
  }
  EXPECT_EQ(picked, expected);

  // And the real stop ends them (Wine 8's taskkill refuses /T, so under Wine it ends nothing).
  os().stop_processes(picked);
  if (under_wine()) {
    std::printf("note: under Wine taskkill /T is refused: the real stop is not checked here\n");
  } else {
    EXPECT_TRUE(native.ended_within(5000)) << "npm's native Claude Code was stopped";
    // Without readable command lines this process was not picked and must still run, so a poll is
    // enough; otherwise it gets five seconds to end.
    EXPECT_EQ(code.ended_within(answers ? 5000 : 0), answers) << "node running Claude Code's cli.js";
  }
  EXPECT_FALSE(other.ended_within(0)) << "another node program keeps running";
}

TEST(Win32Os, FilePickerNeedsADesktop) {
  GTEST_SKIP() << "the file dialog needs an interactive desktop and Windows PowerShell";
}

}  // namespace

#endif  // _WIN32
