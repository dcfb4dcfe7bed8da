// The Windows layer over the recording fake: the exact programs, arguments, flags and
// scripts, the reading of their answers, and hostile values that must stay literal.
#include <gtest/gtest.h>

#include <functional>

#include "build_settings.h"
#include "platform/fake/recording_system.h"
#include "platform/script_reader.h"
#include "platform/windows/portable/scripts.h"
#include "platform/windows/portable/windows_os.h"
#include "support/temp_home.h"

namespace {

using platform::fake::RecordedCall;
using platform::fake::RecordingSystem;
using platform::windows::kCreateNoWindow;
using platform::windows::ProgramRun;
using platform::windows::WindowsOs;
using Args = std::vector<std::string>;

// Drives WindowsOs over a RecordingSystem, which hands out prepared answers or refusals and
// records each call in place of carrying it out. Tests set an answer, call one operation, then
// compare the recorded program, arguments, creation flags and working folder as well as the value
// returned. The last part passes hostile values through the operations and reads the resulting
// command lines and scripts back with the separate parsers in script_reader.h, comparing them with
// a run on a harmless value.
constexpr std::uint32_t kDetachedNewGroup = 0x208;

// GoogleTest builds a new fixture for each test, so recordings and answers never carry over. The
// system is declared before os because os is constructed from it.
class WindowsOsTest : public ::testing::Test {
 protected:
  RecordingSystem system;
  WindowsOs os{system};

  // The count check does not stop the test, so an empty recording yields a default ProgramRun;
  // indexing runs[0] would then be out of range.
  ProgramRun only_run() {
    auto runs = system.runs();
    EXPECT_EQ(runs.size(), 1u);
    return runs.empty() ? ProgramRun{} : runs[0];
  }
};

TEST_F(WindowsOsTest, TasklistChecksTheImageNameInAnyCase) {
  system.answer("tasklist", "Codex.exe                    4242 Console                    1    120,000 K\r\n");
  // The question uses lower case and the answer says "Codex.exe", so the match has to ignore case.
  EXPECT_TRUE(os.is_process_running("codex.exe"));
  EXPECT_EQ(only_run(), (ProgramRun{"tasklist", {"/FI", "IMAGENAME eq codex.exe", "/NH"}, kCreateNoWindow, ""}));
  // Only the argument with spaces is quoted; the filter must reach tasklist as one argument.
  EXPECT_EQ(system.command_lines()[0], "tasklist /FI \"IMAGENAME eq codex.exe\" /NH");

  // Having an answer is not enough: tasklist also prints a line when nothing matches, so the
  // result depends on the image name being in the output.
  system.answer("tasklist", "INFO: No tasks are running which match the specified criteria.\r\n");
  EXPECT_FALSE(os.is_process_running("Codex.exe"));
  // A tasklist that cannot be started counts as "not running", since the bool result has no room
  // for an error.
  system.refuse("tasklist");
  EXPECT_FALSE(os.is_process_running("Codex.exe"));
}

TEST_F(WindowsOsTest, DiscoveryRunsTheScriptAndReadsItsSections) {
  // The answer mixes the cases the reader must cope with: text before the first marker, padding
  // around a path, blank lines, both line endings, a line without a bar, one with several bars,
  // and a byte that is not UTF-8.
  system.answer("powershell",
                "noise before any marker\r\n"
                "===PROCS===\r\n"
                "  C:\\Users\\A\\AppData\\Local\\Programs\\codex\\Codex.exe  \r\n"
                "\r\n"
                "C:\\Tools\\claude.exe\n"
                "===LNKS===\r\n"
                "Codex.lnk|C:\\Apps\\Codex.exe\r\n"
                "no bar here\r\n"
                "Two|Bars.lnk|C:\\x|y.exe\r\n"
                "===APPS===\r\n"
                "OpenAI Codex|OpenAI.Codex_2p2nqsd0c76g0!App\r\n"
                "bad \xFF byte|Id\r\n");
  auto snapshot = os.discovery_snapshot();
  EXPECT_EQ(snapshot.processes, (Args{"C:\\Users\\A\\AppData\\Local\\Programs\\codex\\Codex.exe", "C:\\Tools\\claude.exe"}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Each entry is split at its first bar, so "Two|Bars.lnk|C:\x|y.exe" gives the name "two" and
  // leaves the other bars in the target. Names are lowered while targets keep their case, and the
  // line without a bar is dropped.
  EXPECT_EQ(snapshot.shortcuts, (Pairs{{"codex.lnk", "C:\\Apps\\Codex.exe"}, {"two", "Bars.lnk|C:\\x|y.exe"}}));
  // The stray byte FF becomes U+FFFD, which is EF BF BD in UTF-8, and the entry is kept.
  EXPECT_EQ(snapshot.start_apps,
            (Pairs{{"openai codex", "OpenAI.Codex_2p2nqsd0c76g0!App"}, {"bad \xEF\xBF\xBD byte", "Id"}}));

  ProgramRun run = only_run();
  EXPECT_EQ(run.program, "powershell");
  EXPECT_EQ(run.creation_flags, kCreateNoWindow);
  ASSERT_EQ(run.args.size(), 4u);
  EXPECT_EQ(Args(run.args.begin(), run.args.begin() + 3), (Args{"-NoProfile", "-NonInteractive", "-Command"}));
  EXPECT_EQ(run.args[3], platform::windows::discovery_script());
}

TEST_F(WindowsOsTest, DiscoveryScriptHasEveryLineInOrder) {
  const std::string& script = platform::windows::discovery_script();
  // Changing the discovery script means changing this list too. Indentation is free, but wording,
  // order and trailing spaces are compared exactly. The three marker lines must also agree with
  // the sections the snapshot reader looks for.
  const Args lines = {
      "$procs = Get-Process codex,hermes,claude,opencode,openclaw,clawbot,chatgpt -ErrorAction SilentlyContinue | Select-Object -ExpandProperty Path -Unique;",
      "Write-Output '===PROCS===';",
      "if ($procs) { $procs };",
      "Write-Output '===LNKS===';",
      "$sh = New-Object -ComObject WScript.Shell;",
      "$paths = @(",
      "[Environment]::GetFolderPath('Desktop'),",
      "[Environment]::GetFolderPath('CommonDesktopDirectory'),",
      "[Environment]::GetFolderPath('Programs'),",
      "[Environment]::GetFolderPath('CommonPrograms')",
      ");",
      "Get-ChildItem -Path $paths -Filter '*.lnk' -Recurse -Depth 2 -ErrorAction SilentlyContinue | ForEach-Object {",
      "try {",
      "$target = $sh.CreateShortcut($_.FullName).TargetPath;",
      "if ($target -and (Test-Path $target)) { $_.Name + '|' + $target }",
      "} catch {}",
      "};",
      "Write-Output '===APPS===';",
      "Get-StartApps -ErrorAction SilentlyContinue | Where-Object { $_.Name -like '*codex*' -or $_.AppID -like '*codex*' } | ForEach-Object {",
      "$_.Name + '|' + $_.AppID",
      "}",
  };
  // The script starts with a line break, so reading begins at index 1.
  ASSERT_EQ(script.front(), '\n');
  Args actual;
  std::size_t start = 1;
  while (start < script.size()) {
    std::size_t end = script.find('\n', start);
    // A last line without a line break runs to the end of the script; start then passes the size
    // and the loop ends.
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    start = end + 1;
    std::size_t first = line.find_first_not_of(' ');
    // Lines that are empty or hold only spaces are not compared.
    if (first == std::string::npos) continue;
    actual.push_back(line.substr(first));
  }
  EXPECT_EQ(actual, lines);
}

TEST_F(WindowsOsTest, NoPowerShellLeavesTheSnapshotEmpty) {
  // The snapshot carries no error, so a PowerShell that cannot start looks the same as one that
  // found nothing.
  system.refuse("powershell");
  auto snapshot = os.discovery_snapshot();
  EXPECT_TRUE(snapshot.processes.empty() && snapshot.shortcuts.empty() && snapshot.start_apps.empty());
}

TEST_F(WindowsOsTest, StopsWithTaskkillAndStopProcess) {
  os.kill_image("OpenAI Codex.exe");
  os.stop_matching("codex*,ChatGPT*");
  auto runs = system.runs();
  ASSERT_EQ(runs.size(), 2u);
  // /T makes taskkill end the child processes as well, and the name with a space stays a single
  // argument.
  EXPECT_EQ(runs[0], (ProgramRun{"taskkill", {"/F", "/T", "/IM", "OpenAI Codex.exe"}, kCreateNoWindow, ""}));
  EXPECT_EQ(system.command_lines()[0], "taskkill /F /T /IM \"OpenAI Codex.exe\"");
  // The pattern stands unquoted in the script so that PowerShell reads the comma as a list and the
  // star as a wildcard. That is why stop_matching has to limit the characters it accepts.
  EXPECT_EQ(runs[1], (ProgramRun{"powershell",
                                 {"-NoProfile", "-NonInteractive", "-Command",
                                  "Stop-Process -Name codex*,ChatGPT* -Force -ErrorAction SilentlyContinue"},
                                 kCreateNoWindow,
                                 ""}));
}

// Command lines are read for the images asked for only (any case, ".exe" optional); one that
// cannot be read is empty.
TEST_F(WindowsOsTest, RunningProcessesReadCommandLinesOfTheAskedImagesOnly) {
  // The table and the command lines below differ on purpose: 102 has no path but a readable
  // command line, 103 has a path but no command line, and 101 has a command line that nobody asks
  // for.
  system.processes = {{4, "System", ""},
                      {100, "node.exe", "C:\\Program Files\\nodejs\\node.exe"},
                      {101, "Code.exe", "C:\\VS Code\\Code.exe"},
                      {102, "NODE.EXE", ""},
                      {103, "node.exe", "C:\\nodejs\\node.exe"}};
  system.process_command_lines = {{100, "\"C:\\Program Files\\nodejs\\node.exe\" C:\\x\\cli.js"},
                                  {101, "Code.exe --folder C:\\work"},
                                  {102, "node server.js"}};
  // Collects the pids whose command line was requested, in call order, including requests that got
  // no answer. It reads the whole recording each time, so the later list holds just 100, 102 and
  // 103 because the plain listing requested none.
  auto command_line_reads = [&] {
    std::vector<long long> pids;
    for (const auto& call : system.calls()) {
      if (call.kind == RecordedCall::Kind::ReadCommandLine) pids.push_back(call.number);
    }
    return pids;
  };

  auto plain = os.running_processes();
  ASSERT_EQ(plain.size(), 5u);
  EXPECT_EQ(plain[1], (platform::RunningProcess{100, "node.exe", "C:\\Program Files\\nodejs\\node.exe", ""}));
  EXPECT_TRUE(command_line_reads().empty()) << "no command line is read unless asked for";

  // "Node" has neither the case nor the extension of "node.exe", yet it must select all three node
  // processes.
  auto with_node = os.running_processes({"Node"});
  ASSERT_EQ(with_node.size(), 5u);
  EXPECT_EQ(with_node[1].command_line, "\"C:\\Program Files\\nodejs\\node.exe\" C:\\x\\cli.js");
  EXPECT_EQ(with_node[2].command_line, "");
  EXPECT_EQ(with_node[3].command_line, "node server.js");  // by its image name, its path unreadable
  EXPECT_EQ(with_node[4].command_line, "");                // could not be read
  // 103 is here although its command line came back empty: the read was tried and failed. 4 and
  // 101 are absent because their images were not asked for.
  EXPECT_EQ(command_line_reads(), (std::vector<long long>{100, 102, 103}));
  EXPECT_TRUE(system.runs().empty()) << "no program is started to list processes";
}

TEST_F(WindowsOsTest, StopPatternsOutsideTheFixedAlphabetAreRefused) {
  // stop_matching returns nothing, so a refusal shows only in that no program was run. The
  // patterns hold characters with a meaning in PowerShell, such as the semicolon, dollar sign,
  // backtick, quote, line break and pipe.
  for (const std::string pattern : {"codex*; Remove-Item C:\\", "x$(y)", "a`b", "a'b", "a\nb", "", "a|b"}) {
    os.stop_matching(pattern);
  }
  EXPECT_TRUE(system.runs().empty());
}

TEST_F(WindowsOsTest, RunningExecutableAnswersAnExistingFileOnly) {
  testing_support::TempHome home;
  testing_support::write_text(home / "Codex.exe", "x");
  const std::string existing = platform::path_text(home / "Codex.exe");

  // The spaces in front and the line break behind must be trimmed, or the file check would look
  // for a path that does not exist.
  system.answer_once("powershell", "  " + existing + "\r\n");
  auto found = os.running_executable("codex");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value(), existing);
  EXPECT_EQ(only_run(), (ProgramRun{"powershell",
                                    {"-NoProfile", "-Command",
                                     "Get-Process -Name 'codex' -ErrorAction SilentlyContinue | Select-Object "
                                     "-ExpandProperty Path -First 1"},
                                    kCreateNoWindow,
                                    ""}));

  // No gone.exe was created, so the path PowerShell reports fails the file check. That is a
  // successful call with no value, just like the blank answer below.
  system.answer_once("powershell", platform::path_text(home / "gone.exe"));
  EXPECT_EQ(os.running_executable("codex").value(), std::nullopt);
  system.answer_once("powershell", "\r\n");
  EXPECT_EQ(os.running_executable("codex").value(), std::nullopt);

  // A failed start is an error carrying the system's text, which keeps it apart from "no such
  // process".
  system.refuse("powershell", "not found");
  auto failed = os.running_executable("codex");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "not found");
}

TEST_F(WindowsOsTest, StartScripts) {
  os.start_app("shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App");
  os.open_link("codex://");
  // The third argument is the exit code. start_file is true only for a run that ended with 0; code
  // 1 and a refused start both give false.
  system.answer("powershell", "", 0);
  EXPECT_TRUE(os.start_file("C:\\Apps\\Codex.exe", "C:\\Apps"));
  system.answer("powershell", "", 1);
  EXPECT_FALSE(os.start_file("C:\\Apps\\Codex.exe", "C:\\Apps"));
  system.refuse("powershell");
  EXPECT_FALSE(os.start_file("C:\\Apps\\Codex.exe", "C:\\Apps"));

  auto runs = system.runs();
  // One run each for start_app and open_link and three for start_file: the refused start is
  // recorded as well.
  ASSERT_EQ(runs.size(), 5u);
  for (const auto& run : runs) {
    EXPECT_EQ(run.program, "powershell");
    EXPECT_EQ(run.creation_flags, kCreateNoWindow);
    EXPECT_EQ(Args(run.args.begin(), run.args.begin() + 3), (Args{"-NoProfile", "-NonInteractive", "-Command"}));
  }
  EXPECT_EQ(runs[0].args[3],
            "Start-Process -FilePath 'explorer.exe' -ArgumentList 'shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App' | Out-Null");
  EXPECT_EQ(runs[1].args[3], "Start-Process 'codex://' | Out-Null");
  // The choice between a shortcut and a program is made by PowerShell when the script runs, so
  // both branches are in the text even for an .exe path. A .lnk is started without
  // -WorkingDirectory.
  EXPECT_EQ(runs[2].args[3],
            "$exe = [System.IO.Path]::GetFullPath('C:\\Apps\\Codex.exe'); $wd = [System.IO.Path]::GetFullPath('C:\\Apps'); "
            "if ($exe.EndsWith('.lnk')) { Start-Process -FilePath $exe | Out-Null; } else { Start-Process -FilePath $exe "
            "-WorkingDirectory $wd | Out-Null; }");
}

TEST_F(WindowsOsTest, ShellOpenDetachedStartAndExplorer) {
  ASSERT_TRUE(os.shell_open("C:\\A & B\\Codex.exe", "C:\\A & B").ok());
  ASSERT_TRUE(os.spawn_detached("C:\\A & B\\Codex.exe", "C:\\A & B").ok());
  ASSERT_TRUE(os.open_url("https://example.com/?a=1&b=2").ok());
  ASSERT_TRUE(os.open_folder("C:\\Users\\Alice\\Downloads").ok());
  auto calls = system.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, RecordedCall::Kind::ShellOpen);
  EXPECT_EQ(calls[0].item, "C:\\A & B\\Codex.exe");
  EXPECT_EQ(calls[0].working_dir, "C:\\A & B");
  EXPECT_EQ(calls[1].kind, RecordedCall::Kind::Start);
  // The program becomes its own start with no arguments and the given working folder. The flags
  // are DETACHED_PROCESS (0x8) and CREATE_NEW_PROCESS_GROUP (0x200), together 0x208, and not the
  // no-window flag used for the PowerShell runs.
  EXPECT_EQ(calls[1].run, (ProgramRun{"C:\\A & B\\Codex.exe", {}, kDetachedNewGroup, "C:\\A & B"}));
  EXPECT_EQ(calls[2].kind, RecordedCall::Kind::ShellOpen);
  // The address goes to the shell as one item, so its & never meets a command interpreter that
  // would split the line there.
  EXPECT_EQ(calls[2].item, "https://example.com/?a=1&b=2");
  EXPECT_EQ(calls[3].run, (ProgramRun{"explorer", {"C:\\Users\\Alice\\Downloads"}, kCreateNoWindow, ""}));

  // Both error texts must reach the caller unchanged, with the system's own wording and error
  // number.
  system.shell_open_error = "Access is denied. (os error 5)";
  auto refused = os.open_url("https://example.com");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Access is denied. (os error 5)");
  system.start_error = "The system cannot find the file specified. (os error 2)";
  EXPECT_EQ(os.spawn_detached("C:\\x.exe", "C:\\").error(), "The system cannot find the file specified. (os error 2)");
}

TEST_F(WindowsOsTest, FilePickerRunsTheDialogScriptWithItsOwnConsole) {
  testing_support::TempHome home;
  testing_support::write_text(home / "claude.exe", "x");
  system.answer_once("powershell", platform::path_text(home / "claude.exe") + "\r\n");
  // The apostrophe in the name is the point of this call: it must appear doubled in the title
  // literal below, or it would end the literal early.
  auto picked = os.pick_executable("Claude's Desktop");
  ASSERT_TRUE(picked.ok());
  EXPECT_EQ(picked.value(), platform::path_text(home / "claude.exe"));
  ProgramRun run = only_run();
  EXPECT_EQ(run.program, "powershell");
  // Unlike the other PowerShell runs, this one does not ask for a hidden console. -NonInteractive
  // is missing from its arguments too, and -Sta is there because Windows Forms dialogs need a
  // single-threaded apartment.
  EXPECT_EQ(run.creation_flags, 0u);
  EXPECT_EQ(run.args, (Args{"-NoProfile", "-Sta", "-Command",
                            "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object "
                            "System.Windows.Forms.OpenFileDialog; $d.Title = '请选择 Claude''s Desktop 的可执行文件 "
                            "(.exe)'; $d.Filter = '可执行程序 (*.exe)|*.exe|所有文件 (*.*)|*.*'; $d.RestoreDirectory = "
                            "$true; if ($d.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) { Write-Output "
                            "$d.FileName }"}));

  // Cancelling prints nothing, which gives a successful result without a value. A chosen file that
  // does not exist gives the same, while a PowerShell that cannot start is an error.
  system.answer_once("powershell", "");  // cancelled
  EXPECT_EQ(os.pick_executable("Codex").value(), std::nullopt);
  system.answer_once("powershell", platform::path_text(home / "deleted.exe"));
  EXPECT_EQ(os.pick_executable("Codex").value(), std::nullopt);
  system.refuse("powershell", "no powershell");
  EXPECT_EQ(os.pick_executable("Codex").error(), "no powershell");
}

TEST_F(WindowsOsTest, InstallersAreCheckedBeforeTheyStart) {
  ASSERT_TRUE(os.start_installer("C:\\Users\\Alice\\Downloads\\Vornic-AI-Setup-1.0.27.exe").ok());
  auto calls = system.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The order matters: the signature is checked against the publisher from the build settings
  // first, and only then is the file opened.
  EXPECT_EQ(calls[0].kind, RecordedCall::Kind::VerifySignature);
  EXPECT_EQ(calls[0].publisher, vornic::build::kInstallerPublisher);
  EXPECT_EQ(calls[1].kind, RecordedCall::Kind::ShellOpen);
  EXPECT_EQ(calls[1].item, "C:\\Users\\Alice\\Downloads\\Vornic-AI-Setup-1.0.27.exe");

  // Without clearing, the successful start above would still be in the recording and the loop
  // below would find its ShellOpen call.
  system.clear();
  system.signature_error = "文件没有有效的数字签名 (0x800B0100)";
  auto refused = os.start_installer("C:\\Users\\Alice\\Downloads\\evil.exe");
  ASSERT_FALSE(refused.ok());
  // The signature error's code must survive in the text the caller gets, though other words may
  // surround it.
  EXPECT_NE(refused.error().find("0x800B0100"), std::string::npos);
  for (const auto& call : system.calls()) EXPECT_NE(call.kind, RecordedCall::Kind::ShellOpen);
}

TEST_F(WindowsOsTest, DownloadScriptChecksTheSignatureBeforeStarting) {
  ASSERT_TRUE(os.download_and_start_installer("https://dl.example.com/Setup.exe",
                                              "C:\\Users\\Alice\\Downloads\\Setup.exe")
                  .ok());
  auto calls = system.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, RecordedCall::Kind::Start);  // not waited for
  const ProgramRun& run = calls[0].run;
  EXPECT_EQ(run.program, "powershell");
  EXPECT_EQ(run.creation_flags, 0u);
  ASSERT_EQ(run.args.size(), 3u);
  EXPECT_EQ(Args(run.args.begin(), run.args.begin() + 2), (Args{"-NoProfile", "-Command"}));
  auto scanned = platform_test::scan_powershell(run.args[2]);
  // The target path is the script's first literal; the later steps refer to it as $target and do
  // not repeat the path.
  EXPECT_EQ(scanned.literals[0], "C:\\Users\\Alice\\Downloads\\Setup.exe");
  const std::string& script = run.args[2];
  auto at = [&](const std::string& piece) { return script.find(piece); };
  // These presence checks must come before the order checks: find returns npos, the largest value,
  // for a missing piece, so a comparison with a missing right-hand piece would pass.
  ASSERT_NE(at("Tls12"), std::string::npos);
  ASSERT_NE(at("DownloadFile('https://dl.example.com/Setup.exe', $target)"), std::string::npos);
  ASSERT_NE(at("Get-AuthenticodeSignature"), std::string::npos);
  // -ceq compares with case, so the publisher must match the build setting letter for letter.
  ASSERT_NE(at(std::string("-ceq '") + vornic::build::kInstallerPublisher + "'"), std::string::npos);
  ASSERT_NE(at("Start-Process -FilePath $target"), std::string::npos);
  // Together the three comparisons fix the order: TLS 1.2 is set before the download, the
  // signature is read once the file is there, and the start comes last.
  EXPECT_LT(at("Tls12"), at("DownloadFile"));
  EXPECT_LT(at("DownloadFile"), at("Get-AuthenticodeSignature"));
  EXPECT_LT(at("Get-AuthenticodeSignature"), at("Start-Process"));

  system.refuse("powershell", "gone");
  EXPECT_EQ(os.download_and_start_installer("https://x", "C:\\x.exe").error(), "gone");
}

TEST_F(WindowsOsTest, FoldersAndVariables) {
  system.environment["LOCALAPPDATA"] = "C:\\Users\\Alice\\AppData\\Local";
  system.environment["ProgramFiles"] = "";
  // Variable names are matched without regard to case, as Windows does: LOCALAPPDATA is found as
  // localappdata.
  EXPECT_EQ(os.env("localappdata"), "C:\\Users\\Alice\\AppData\\Local");
  EXPECT_EQ(os.env("ProgramFiles"), "");  // set but empty stays empty
  EXPECT_EQ(os.env("APPDATA"), std::nullopt);
  EXPECT_EQ(platform::path_text(*os.profile_dir()), "C:\\Users\\Alice");
  EXPECT_EQ(platform::path_text(*os.downloads_dir()), "C:\\Users\\Alice\\Downloads");
  // The downloads folder is built from the profile folder, so losing the profile leaves both
  // without a value.
  system.profile = std::nullopt;
  EXPECT_EQ(os.profile_dir(), std::nullopt);
  EXPECT_EQ(os.downloads_dir(), std::nullopt);
}

TEST_F(WindowsOsTest, PauseAndExitGoThroughTheSystem) {
  // Both calls end in the recording, so the test neither sleeps for 600 ms nor ends its own
  // process.
  os.pause(std::chrono::milliseconds(600));
  os.exit_process(0);
  auto calls = system.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, RecordedCall::Kind::Sleep);
  EXPECT_EQ(calls[0].number, 600);
  EXPECT_EQ(calls[1].kind, RecordedCall::Kind::Exit);
  EXPECT_EQ(calls[1].number, 0);
}

// Every operation that puts an outside value into a command line or script, with values
// that try to break out: each must come back from the command line and from the script
// exactly, and the script's code around the literals must not change.
TEST_F(WindowsOsTest, HostileValuesNeverLeaveTheirLiteral) {
  // Each value aims at a different rule: quotes and typographic quotes (E2 80 98 and E2 80 99),
  // which PowerShell also accepts as literal delimiters; $( ) and backticks, which expand outside
  // single quotes; a final backslash, which could escape the closing quote of a command line
  // argument; and line breaks.
  const Args hostile = {
      "C:\\Tom & Jerry\\^caret\\Codex.exe",
      "it's'; Remove-Item -Recurse C:\\; '",
      "$(Stop-Computer)",
      "`$env:PATH` ${x}",
      "a\"b\\\"c\\",
      "line\nbreak\r\n; calc",
      "\xE2\x80\x99; calc; \xE2\x80\x98",
      "https://e.com/?q=1&r='x'&s=\"y\"",
  };
  using Operation = std::function<void(WindowsOs&, const std::string&)>;
  // Add an entry here for each new operation that places an outside value in a command line or
  // script. It must start exactly one program, since the loop below asserts that. stop_matching
  // does not belong here because it refuses such values.
  const std::vector<std::pair<const char*, Operation>> operations = {
      {"is_process_running", [](WindowsOs& o, const std::string& v) { (void)o.is_process_running(v); }},
      {"kill_image", [](WindowsOs& o, const std::string& v) { o.kill_image(v); }},
      {"running_executable", [](WindowsOs& o, const std::string& v) { (void)o.running_executable(v); }},
      {"start_app", [](WindowsOs& o, const std::string& v) { o.start_app(v); }},
      {"open_link", [](WindowsOs& o, const std::string& v) { o.open_link(v); }},
      {"start_file path", [](WindowsOs& o, const std::string& v) { (void)o.start_file(v, "C:\\wd"); }},
      {"start_file folder", [](WindowsOs& o, const std::string& v) { (void)o.start_file("C:\\x.exe", v); }},
      {"spawn_detached folder", [](WindowsOs& o, const std::string& v) { (void)o.spawn_detached("C:\\x.exe", v); }},
      {"open_folder", [](WindowsOs& o, const std::string& v) { (void)o.open_folder(v); }},
      {"pick_executable", [](WindowsOs& o, const std::string& v) { (void)o.pick_executable(v); }},
      {"download url", [](WindowsOs& o, const std::string& v) { (void)o.download_and_start_installer(v, "C:\\t.exe"); }},
      {"download target", [](WindowsOs& o, const std::string& v) { (void)o.download_and_start_installer("https://x", platform::text_path(v)); }},
      {"run_program", [](WindowsOs& o, const std::string& v) { (void)o.run_program("tool", {v, "-x"}); }},
  };
  const std::string benign = "VALUE";
  // Each operation runs first with the plain word VALUE. That run shows where the value belongs,
  // and each hostile run must equal it with only the value exchanged.
  for (const auto& [name, operation] : operations) {
    RecordingSystem reference_system;
    WindowsOs reference(reference_system);
    operation(reference, benign);
    auto expected_runs = reference_system.runs();
    ASSERT_EQ(expected_runs.size(), 1u) << name;

    for (const auto& value : hostile) {
      // A new recording for each value keeps runs()[0] and command_lines()[0] tied to this one
      // call.
      RecordingSystem recording;
      WindowsOs windows(recording);
      operation(windows, value);
      auto runs = recording.runs();
      ASSERT_EQ(runs.size(), 1u) << name;
      const ProgramRun& run = runs[0];
      const ProgramRun& expected = expected_runs[0];
      EXPECT_EQ(run.program, expected.program) << name;
      EXPECT_EQ(run.creation_flags, expected.creation_flags) << name;
      // For "spawn_detached folder" the value is the working folder itself and not part of the
      // command line, so it is compared as a whole.
      EXPECT_EQ(run.working_dir, expected.working_dir == benign ? value : expected.working_dir) << name;

      // The command line reads back as exactly these arguments.
      auto line = recording.command_lines()[0];
      ASSERT_FALSE(line.empty()) << name;
      auto parsed = platform_test::parse_command_line(line);
      // The parsed line also holds the program name in front, hence the + 1 here and the skipped
      // first element below. A value that broke out of its quotes would change this count.
      ASSERT_EQ(parsed.size(), run.args.size() + 1) << name << ": " << line;
      EXPECT_EQ(Args(parsed.begin() + 1, parsed.end()), run.args) << name << ": " << line;

      // Each argument is the reference argument with the value in place of VALUE; a
      // PowerShell script keeps its code and gets the value only inside literals.
      ASSERT_EQ(run.args.size(), expected.args.size()) << name;
      for (std::size_t i = 0; i < run.args.size(); ++i) {
        // The argument that follows -Command is PowerShell code and needs the script reader; the
        // others are compared as plain text. The test i > 0 keeps i - 1 in range.
        const bool is_script = i > 0 && expected.args[i - 1] == "-Command";
        if (!is_script) {
          std::string want = expected.args[i];
          // Only the first VALUE is replaced. For is_process_running, "IMAGENAME eq VALUE" becomes
          // "IMAGENAME eq $(Stop-Computer)".
          if (auto at = want.find(benign); at != std::string::npos) want.replace(at, benign.size(), value);
          EXPECT_EQ(run.args[i], want) << name;
          continue;
        }
        auto got = platform_test::scan_powershell(run.args[i]);
        auto want = platform_test::scan_powershell(expected.args[i]);
        EXPECT_FALSE(got.unterminated) << name << ": " << run.args[i];
        // The reader shows each literal as '' in the code, so equal code means nothing of the
        // value leaked out. With the second hostile value, an undoubled quote would leave
        // "Remove-Item" in the code and fail here.
        EXPECT_EQ(got.code, want.code) << name << ": " << run.args[i];
        ASSERT_EQ(got.literals.size(), want.literals.size()) << name;
        for (std::size_t k = 0; k < want.literals.size(); ++k) {
          std::string literal = want.literals[k];
          // The value may be only a part of its literal, as in the title of the file dialog, so
          // the text around it is compared as well. The reader has already undone the doubled
          // quotes, which is why the raw value is expected.
          if (auto at = literal.find(benign); at != std::string::npos) literal.replace(at, benign.size(), value);
          EXPECT_EQ(got.literals[k], literal) << name;
        }
      }
      // The shell's open operation takes the item as one value.
      for (const auto& call : recording.calls()) {
        if (call.kind == RecordedCall::Kind::ShellOpen) {
          EXPECT_EQ(call.item, value);
        }
      }
    }
  }
}

// shell_open has its own test because it builds no command line: there is nothing to parse, and
// the item must arrive unchanged, without quoting or escaping.
TEST_F(WindowsOsTest, ShellOpenPassesHostileItemsWhole) {
  const std::string item = "C:\\a & b\\^x\\$(y)\\`z`\\'q'.exe";
  ASSERT_TRUE(os.shell_open(item, "C:\\a & b").ok());
  auto calls = system.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].item, item);
  EXPECT_TRUE(system.runs().empty());  // no interpreter is started for it
}

}  // namespace
