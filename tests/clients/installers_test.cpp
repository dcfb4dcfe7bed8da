/*
 * Checks how an installer is decoded, named, found, saved and started, with a FakeOs in place of
 * the real system, so no program runs and the test process does not exit. The fake records each
 * system call as a line in its log, and the tests compare that log to prove the order of steps and
 * what was not done. A successful start arms an exit timer that fires after the call has returned,
 * so tests wait for it before they read the full log. Files live in a temporary home whose
 * Downloads and Temp folders the fake reports.
 */
#include "clients/installers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "clients/commands.h"
#include "platform/fake/fake_os.h"
#include "support/scoped_os.h"
#include "support/temp_home.h"

namespace clients::installers {
namespace {

using platform::fake::FakeOs;
using Lines = std::vector<std::string>;

// Typed as a file size, so the products passed to resize_file are computed in that type.
constexpr std::uintmax_t kMiB = 1024 * 1024;

using testing_support::ScopedOs;

// Each test gets a fresh home and a fresh fake with empty Downloads and Temp folders, so neither
// files nor log lines carry over from one test to the next.
class InstallersTest : public ::testing::Test {
 protected:
  InstallersTest() : scoped_(os_) {
    os_.profile = home_.path();
    os_.downloads = home_ / "Downloads";
    os_.temp = home_ / "Temp";
    fs::create_directories(home_ / "Downloads");
    fs::create_directories(home_ / "Temp");
  }
  // The body of a destructor runs before the members go. A timer that fired later would reach a
  // fake that no longer exists, or the real system and its real exit.
  ~InstallersTest() override { wait_for_exit_timers(); }

  // The fake stays in place until every exit timer armed by the test has fired.
  static void wait_for_exit_timers() {
    // Polls for at most about two seconds (400 times 5 ms), so a timer that never fires makes a
    // test fail instead of hanging the run.
    for (int i = 0; i < 400 && pending_exit_timers() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Makes a file of the given size without writing its content: resize_file extends the empty
  // file, so sizes of 30 or 40 MiB cost little. Returns the path as the text that the log and the
  // answers are expected to show.
  std::string file(const std::string& relative, std::uintmax_t size) {
    const fs::path path = under(relative);
    testing_support::write_text(path, "");
    fs::resize_file(path, size);
    return at(relative);
  }
  // A path under the temporary home in this system's own separators.
  fs::path under(const std::string& relative) const { return (home_ / relative).make_preferred(); }
  // Expected texts pass through path_text, on a path with preferred separators, so that
  // comparisons hold on Windows as well as on POSIX systems.
  std::string at(const std::string& relative) const { return platform::path_text(under(relative)); }

  // The order of these members matters: they are destroyed in reverse, so scoped_ lets go of the
  // fake before os_ disappears, and the home folder goes last.
  testing_support::TempHome home_;
  FakeOs os_;
  ScopedOs scoped_;
};

// White space and "=" are skipped wherever they stand. What remains must come from the standard
// alphabet, so the ":" of a data URL and the "-" and "_" of the URL variant make the whole text
// invalid. Form feed is skipped but vertical tab is not. Bits left over at the end are dropped:
// "QQ" holds twelve bits, of which the first eight give "A".
TEST(Base64, SkipsWhiteSpaceAndPaddingAnywhereAndRejectsEverythingElse) {
  struct Case {
    const char* text;
    // nullopt means invalid text, while an empty string means valid text that holds no full byte.
    // The cases "" and "Q" expect the latter.
    std::optional<std::string> bytes;
  } cases[] = {
      {"SGVsbG8sIFZvcm5pYyE=", "Hello, Vornic!"},
      {"SGVs\r\nbG8s\nIFZv\tcm5p Yy\fE=\n", "Hello, Vornic!"},
      {"SGVsbG8sIFZvcm5pYyE", "Hello, Vornic!"},
      {"=S=GVsbG8sIFZvcm5pYyE==", "Hello, Vornic!"},
      {"QQ", "A"},
      {"Q", ""},  // six bits: no byte
      {"", ""},
      {"+/+/", "\xfb\xff\xbf"},
      {"data:application/octet-stream;base64,SGVsbG8=", std::nullopt},
      {"SGVs-_8=", std::nullopt},
      {"SGVsbG8\v", std::nullopt},
      {"SGVs\xE2\x80\x83", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base64(c.text), c.bytes);
  }
}

// Both kinds of slash separate components on each system, so the folders in
// "..\\..\\Windows\\evil.exe" fall away and the result cannot leave the folder it is joined to. A
// last component that is empty, "." or ".." names no file. A colon is refused because on Windows
// it can mark a drive or a stream of another file.
TEST(InstallerFileName, OnlyTheFinalComponentNamesTheFile) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
  } cases[] = {
      {"Vornic-AI-Setup-1.0.27.exe", "Vornic-AI-Setup-1.0.27.exe"},
      {"https://dl.example.com/v/Vornic-AI-Setup.exe", "Vornic-AI-Setup.exe"},
      {"..\\..\\Windows\\evil.exe", "evil.exe"},
      {"../../.bashrc", ".bashrc"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"setup/", std::nullopt},
      {"C:evil.exe", std::nullopt},
      {"setup.exe:stream", std::nullopt},
      {"set\nup.exe", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(installer_file_name(c.name), c.file);
  }
}

// The order of the list is the order of the search: the exact name in Downloads, then in the
// temporary folder, then the copies a browser would number. That makes 1 + 1 + 10 = 12 entries,
// and copy n sits at index n + 1.
TEST(InstallerCandidates, ExactNameTemporaryFolderThenTenNumberedCopies) {
  const fs::path dl = "/d";
  const fs::path tmp = "/t";
  auto list = installer_candidates(dl, tmp, "Setup-1.2.exe");
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list[0], dl / "Setup-1.2.exe");
  EXPECT_EQ(list[1], tmp / "Setup-1.2.exe");
  EXPECT_EQ(list[2], dl / "Setup-1.2 (1).exe");
  EXPECT_EQ(list[11], dl / "Setup-1.2 (10).exe");
  // Without an ending ".exe" the whole name is kept and the number and ".exe" follow it, which
  // gives "Setup.msi (2).exe".
  EXPECT_EQ(installer_candidates(dl, tmp, "Setup.msi")[3], dl / "Setup.msi (2).exe");
  // Repeated endings are removed together, so both ".exe" parts go before the number is added. The
  // next check shows that the ending is matched with exact case: ".EXE" stays in the name.
  EXPECT_EQ(installer_candidates(dl, tmp, "Setup.exe.exe")[2], dl / "Setup (1).exe");
  EXPECT_EQ(installer_candidates(dl, tmp, "Setup.EXE")[2], dl / "Setup.EXE (1).exe");
}

// The exact name exists but has just 1 MiB, so it counts as incomplete, and copy 1 is missing.
// Copy 2 wins over the larger copy 3 because the position in the list decides, not the size.
TEST_F(InstallersTest, RunInstallerPicksTheFirstCompleteCandidate) {
  file("Downloads/Setup.exe", 1 * kMiB);
  const std::string second = file("Downloads/Setup (2).exe", 30 * kMiB);
  file("Downloads/Setup (3).exe", 40 * kMiB);
  auto started = run_installer_file("Setup.exe");
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value(), "已启动安装程序: " + second);
  wait_for_exit_timers();
  // The process pauses after the start and then exits with code 0. Those two lines are added after
  // the call has returned, which is why the wait comes first.
  EXPECT_EQ(os_.log, (Lines{"verify_installer " + second, "start_installer " + second, "pause 400", "exit_process 0"}));
  EXPECT_EQ(os_.exit_codes, (std::vector<int>{0}));
}

// Exactly 2 MiB is still incomplete; one byte more, 2097153 in total, is enough. The empty log
// shows that no signature check is asked for when no candidate is complete.
TEST_F(InstallersTest, CompleteMeansStrictlyLargerThanTwoMebibytes) {
  file("Downloads/Setup.exe", 2 * kMiB);
  file("Downloads/Setup (1).exe", 0);
  fs::create_directories(home_ / "Downloads/Setup (2).exe");  // a folder is not a file
  auto none = run_installer_file("Setup.exe");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "未在下载目录找到该版本的完整安装包");
  EXPECT_TRUE(os_.log.empty());

  const std::string temp = file("Temp/Setup.exe", 2 * kMiB + 1);
  // The folder in the request is ignored: only "Setup.exe" is searched for, and the copy in the
  // temporary folder is found because the one in Downloads is too small.
  auto started = run_installer_file("C:\\elsewhere\\Setup.exe");
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value(), "已启动安装程序: " + temp);

  // A name that yields no file name gives the same answer as a search without a hit.
  EXPECT_EQ(run_installer_file("..").error(), "未在下载目录找到该版本的完整安装包");
}

// The exit timer may be armed only after a successful start; otherwise the user would lose the
// running program and have no installer open. A refused check ends the run before the start, and
// its text is passed on unchanged, while a failed start gets a prefix.
TEST_F(InstallersTest, RefusedOrUnstartableInstallersLeaveTheProcessRunning) {
  const std::string setup = file("Downloads/Setup.exe", 3 * kMiB);
  os_.verify_error = "安装包未通过签名校验，已阻止启动: 签名者不符";
  auto refused = run_installer_file("Setup.exe");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "安装包未通过签名校验，已阻止启动: 签名者不符");
  EXPECT_EQ(os_.log, (Lines{"verify_installer " + setup}));

  // Both fields are reset so that the second half gets past verification and its log holds only
  // its own lines.
  os_.log.clear();
  os_.verify_error.clear();
  os_.start_installer_error = "拒绝访问。";
  auto unstarted = run_installer_file("Setup.exe");
  EXPECT_EQ(unstarted.error(), "启动安装程序失败: 拒绝访问。");
  wait_for_exit_timers();
  EXPECT_EQ(os_.log, (Lines{"verify_installer " + setup, "start_installer " + setup}));
  EXPECT_TRUE(os_.exit_codes.empty());
}

// Five bytes are far below the 2 MiB that run_installer_file asks for. That limit helps to
// recognise unfinished downloads and does not apply to bytes that were handed over in full.
TEST_F(InstallersTest, SaveAndRunWritesTheDecodedBytesThenStartsThem) {
  file("Downloads/Setup.exe", 5);  // replaced
  auto started = save_and_run_installer("Setup.exe", "SGVs\r\nbG8=\n");
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string target = at("Downloads/Setup.exe");
  EXPECT_EQ(started.value(), "已成功启动安装包: " + target);
  EXPECT_EQ(testing_support::read_text(target), "Hello");
  wait_for_exit_timers();
  EXPECT_EQ(os_.log, (Lines{"verify_installer " + target, "start_installer " + target, "pause 400", "exit_process 0"}));
}

// An update package is saved beside what Downloads already holds, never over it, and the answer
// names the file really written.
TEST_F(InstallersTest, SaveUpdatePackageNamesTheFileItWrote) {
  struct Case {
    std::vector<std::string> present;
    std::string name;
    std::string written;
  };
  // Numbering starts at 2, since the file already there counts as the first. The number goes
  // before the extension: in "Vornic-AI-1.0.30.deb" the dots of the version are not taken for one,
  // while ".tar.gz" is kept whole. A name without an extension gets the number at its end.
  const Case cases[] = {
      {{}, "Vornic-AI-1.0.30.deb", "Downloads/Vornic-AI-1.0.30.deb"},
      {{"Vornic-AI-1.0.30.deb"}, "Vornic-AI-1.0.30.deb", "Downloads/Vornic-AI-1.0.30 (2).deb"},
      {{"Vornic-AI-1.0.30.deb", "Vornic-AI-1.0.30 (2).deb"}, "Vornic-AI-1.0.30.deb", "Downloads/Vornic-AI-1.0.30 (3).deb"},
      {{"vornic.tar.gz"}, "vornic.tar.gz", "Downloads/vornic (2).tar.gz"},
      {{"README"}, "README", "Downloads/README (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    // The folder is emptied for each case, because a package saved by the case before would raise
    // the number that is expected.
    fs::remove_all(home_ / "Downloads");
    fs::create_directories(home_ / "Downloads");
    for (const auto& name : c.present) testing_support::write_text(home_ / "Downloads" / name, "older");
    auto saved = save_update_package(c.name, "SGVsbG8=");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), at(c.written));
    EXPECT_EQ(testing_support::read_text(at(c.written)), "Hello");
    for (const auto& name : c.present) EXPECT_EQ(testing_support::read_text(at("Downloads/" + name)), "older");
  }
  EXPECT_TRUE(os_.log.empty()) << "nothing is started";
  EXPECT_EQ(save_update_package("x.deb", "%%%").error(), "Base64数据解析异常");
  fs::remove_all(home_ / "Downloads");
  EXPECT_FALSE(save_update_package("x.deb", "SGVsbG8=").ok());
  // A missing Downloads folder is a failure and is not created as a side effect.
  EXPECT_FALSE(fs::exists(home_ / "Downloads"));
}

TEST_F(InstallersTest, SaveAndRunFailures) {
  auto bad = save_and_run_installer("Setup.exe", "data:application/octet-stream;base64,SGVsbG8=");
  EXPECT_EQ(bad.error(), "Base64数据解析异常");
  // Decoding comes before the disk is touched, so bad data leaves no file behind.
  EXPECT_FALSE(fs::exists(home_ / "Downloads/Setup.exe"));

  // "../" has an empty last component, so there is no name to write to. This is reported as a
  // write failure, with the same prefix as a missing folder.
  auto bad_name = save_and_run_installer("../", "SGVsbG8=");
  EXPECT_TRUE(bad_name.error().starts_with("写入安装包文件失败: ")) << bad_name.error();

  fs::remove_all(home_ / "Downloads");
  auto no_folder = save_and_run_installer("Setup.exe", "SGVsbG8=");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_TRUE(no_folder.error().starts_with("写入安装包文件失败: ")) << no_folder.error();
  // The reason after the prefix comes from the system and differs between platforms, so the test
  // just checks that there is one.
  EXPECT_GT(no_folder.error().size(), std::string("写入安装包文件失败: ").size());
  EXPECT_FALSE(fs::exists(home_ / "Downloads")) << "the Downloads folder is never created";

  fs::create_directories(home_ / "Downloads");
  os_.verify_error = "安装包未通过签名校验，已阻止启动: 未签名";
  auto refused = save_and_run_installer("Setup.exe", "SGVsbG8=");
  EXPECT_EQ(refused.error(), "安装包未通过签名校验，已阻止启动: 未签名");
  wait_for_exit_timers();
  EXPECT_TRUE(os_.exit_codes.empty());
  // The log may hold the signature check, since that is what refused the file, but no line for a
  // start.
  for (const auto& line : os_.log) EXPECT_FALSE(line.starts_with("start_installer")) << line;
}

// What the Downloads folder may already hold under the installer's name: the new installer
// replaces the entry itself, never writes through it, and only a complete file appears there.
TEST_F(InstallersTest, SaveAndRunNeverWritesThroughWhatIsAlreadyThere) {
  const fs::path victim = home_ / ".bashrc";
  testing_support::write_text(victim, "alias ls='ls --color'\n");
  const fs::path target = home_ / "Downloads" / "Setup.exe";
  // Each prepares what is in the way; false where the system does not allow it (links on
  // Windows without the privilege to make them).
  struct Case {
    const char* what;
    std::function<bool()> prepare;
  };
  // Shared by the lambdas below, which capture it by reference, and by the remove call in the
  // loop. Each use sets it anew, so it reflects the latest operation.
  std::error_code error;
  const Case cases[] = {
      {"a link to a file of the person", [&] { fs::create_symlink(victim, target, error); return !error; }},
      {"a link to a missing file", [&] { fs::create_symlink(home_ / "missing", target, error); return !error; }},
      {"a hard link to a file of the person", [&] { fs::create_hard_link(victim, target, error); return !error; }},
      {"an older installer", [&] { testing_support::write_text(target, "old"); return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the entry itself: for a link the link goes and its target stays, so the person's
    // file is still there for the next case.
    fs::remove(target, error);
    if (!c.prepare()) continue;
    auto started = save_and_run_installer("Setup.exe", "SGVsbG8=");
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(testing_support::read_text(target), "Hello");
    // This matters most for the hard link: both names share one file, so writing into the target
    // in place would change .bashrc too. Replacing the directory entry leaves it alone.
    EXPECT_EQ(testing_support::read_text(victim), "alias ls='ls --color'\n");
    // Writing through the link to a missing file would have created that file.
    EXPECT_FALSE(fs::exists(home_ / "missing"));
    // no temporary file is left beside it
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(home_ / "Downloads")) {
      ++entries;
      EXPECT_EQ(entry.path().filename(), "Setup.exe");
    }
    // Exactly one entry means the installer is there and nothing lies beside it.
    EXPECT_EQ(entries, 1);
    wait_for_exit_timers();
  }
}

// Support is checked before anything is written, so Downloads stays empty. The two commands report
// the same reason differently: the download adds its prefix, saving passes the text on as it is.
TEST_F(InstallersTest, ASystemWithoutInstallersWritesAndDownloadsNothing) {
  os_.installers_unsupported = "Linux 版本不运行 Windows 安装程序";
  EXPECT_EQ(save_and_run_installer("Setup.exe", "SGVsbG8=").error(), "Linux 版本不运行 Windows 安装程序");
  EXPECT_EQ(download_and_run_installer("https://x/Setup.exe", "Setup.exe").error(),
            "下载并启动安装包失败: Linux 版本不运行 Windows 安装程序");
  EXPECT_TRUE(fs::is_empty(home_ / "Downloads"));
  EXPECT_TRUE(os_.log.empty());
}

// The name is reduced to its last component, so "x/../Setup.exe" ends up directly in Downloads.
// The address goes through unchanged, with its "&" and quotes, so quoting it for a command line is
// left to the platform layer.
TEST_F(InstallersTest, DownloadAndRunHandsTheTargetInDownloadsToTheLayer) {
  auto started = download_and_run_installer("https://dl.example.com/Setup.exe?a=1&b='x'", "x/../Setup.exe");
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value(), "已成功启动安装包: " + at("Downloads/Setup.exe"));
  EXPECT_EQ(os_.log, (Lines{"download_and_start_installer https://dl.example.com/Setup.exe?a=1&b='x' | " +
                            at("Downloads/Setup.exe")}));
  // Download and start are one call to the layer, and this path arms no exit timer, unlike the two
  // that start a local file.
  EXPECT_EQ(pending_exit_timers(), 0) << "no exit timer";

  os_.download_error = "找不到 powershell";
  EXPECT_EQ(download_and_run_installer("https://x", "Setup.exe").error(), "下载并启动安装包失败: 找不到 powershell");
  EXPECT_TRUE(download_and_run_installer("https://x", ".").error().starts_with("下载并启动安装包失败: "));
}

// A chosen path loses its trailing line break and then has to name an existing file. A cancelled
// dialog, a deleted file and a folder all count as no choice rather than as an error; just a
// dialog that could not be opened is one.
TEST_F(InstallersTest, PickerAndDownloadsFolder) {
  const std::string exe = file("Apps/Codex.exe", 1);
  struct Case {
    vornic::Result<std::optional<std::string>> picked;
    bool ok;
    std::optional<std::string> expected;
  } cases[] = {
      {std::optional<std::string>{}, true, std::nullopt},
      {std::optional<std::string>(exe + "\r\n"), true, exe},
      {std::optional<std::string>(at("Apps/Deleted.exe")), true, std::nullopt},
      {std::optional<std::string>(at("Apps")), true, std::nullopt},
      {vornic::fail("系统找不到指定的文件。"), false, std::nullopt},
  };
  for (const auto& c : cases) {
    os_.picked = c.picked;
    auto picked = pick_client_executable("Claude 桌面版本");
    ASSERT_EQ(picked.ok(), c.ok);
    if (c.ok) EXPECT_EQ(picked.value(), c.expected);
    else EXPECT_EQ(picked.error(), "打开系统文件选择框失败: 系统找不到指定的文件。");
  }
  EXPECT_EQ(os_.log.back(), "pick_executable Claude 桌面版本");

  EXPECT_EQ(open_downloads_folder().value(), "已打开下载目录: " + at("Downloads"));
  // With neither a Downloads folder nor a profile known, the path falls back to the default user's
  // Downloads. The folder error makes the answer a failure, so the path tried is read from the
  // log.
  os_.downloads.reset();
  os_.profile.reset();
  os_.open_folder_error = "拒绝访问。";
  EXPECT_EQ(open_downloads_folder().error(), "打开文件夹失败: 拒绝访问。");
  EXPECT_EQ(os_.log.back(), "open_folder " + platform::path_text(fs::path("C:\\Users\\Default") / "Downloads"));
}

// Goes through the command table as a caller would, to check that argument names, result types and
// failures survive the way there and back. Downloading is registered as async, saving as sync.
TEST_F(InstallersTest, CommandsAnswerThroughTheTable) {
  const auto table = commands::build_command_table();
  EXPECT_EQ(table.kind("download_and_run_installer"), commands::Kind::async);
  EXPECT_EQ(table.kind("save_and_run_installer"), commands::Kind::sync);
  auto answer = table.dispatch("run_installer_file", commands::Json::parse(R"({"fileName":"Nope.exe"})"));
  EXPECT_EQ(answer.status, commands::Answer::Status::failed);
  EXPECT_EQ(answer.text, "未在下载目录找到该版本的完整安装包");
  // The content argument is missing, so the table answers bad_arguments, which callers can tell
  // apart from an installer that failed.
  answer = table.dispatch("save_and_run_installer", commands::Json::parse(R"({"fileName":"Setup.exe"})"));
  EXPECT_EQ(answer.status, commands::Answer::Status::bad_arguments);
  answer = table.dispatch("pick_client_executable", commands::Json::parse(R"({"clientName":"O'Brien"})"));
  EXPECT_EQ(answer.status, commands::Answer::Status::ok);
  // No file chosen comes back as JSON null with status ok, so a caller has to test the value as
  // well as the status.
  EXPECT_EQ(answer.value, nullptr);
  answer = table.dispatch("open_downloads_folder", commands::Json::object());
  EXPECT_EQ(answer.value, "已打开下载目录: " + at("Downloads"));
}

}  // namespace
}  // namespace clients::installers
