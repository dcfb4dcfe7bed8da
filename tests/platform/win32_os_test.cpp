// The real Windows layer (Win32 system calls). Runs on Windows and under Wine; what needs
// Windows PowerShell or a desktop is skipped with the reason where they are missing.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "platform/os.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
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
  for (const auto& [name, target] : snapshot.shortcuts) EXPECT_FALSE(name.empty());
  auto probe = os().running_executable("vornic_tests");
  ASSERT_TRUE(probe.ok());
}

TEST(Win32Os, FilePickerNeedsADesktop) {
  GTEST_SKIP() << "the file dialog needs an interactive desktop and Windows PowerShell";
}

}  // namespace

#endif  // _WIN32
