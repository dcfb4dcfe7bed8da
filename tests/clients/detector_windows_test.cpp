// Detection, stopping and launching as they run on Windows: the Windows layer over a recording
// fake of its system calls, so the programs, arguments and scripts are asserted exactly and
// detection is fed a canned PowerShell discovery output and canned tasklist answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "build_settings.h"
#include "clients/detector.h"
#include "clients/installers.h"
#include "clients/process_manager.h"
#include "platform/fake/recording_system.h"
#include "platform/windows/portable/scripts.h"
#include "platform/windows/portable/windows_os.h"
#include "support/temp_home.h"

namespace clients {
namespace {

using platform::fake::RecordedCall;
using platform::fake::RecordingSystem;
using platform::windows::kCreateNoWindow;
using platform::windows::ProgramRun;
using platform::windows::RunResult;
namespace fs = std::filesystem;

// The unsigned char parameter keeps bytes above 0x7F from reaching std::tolower as negative
// values, for which its behaviour is undefined.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Each test sets `running_`, `discovery_` and `powershell_exit_` first, then calls the client
// code, which reaches `os_` through the platform's global pointer. Every program it runs is
// answered by respond() and recorded in `system_`, where the test reads the calls back in order.
class WindowsFlowTest : public ::testing::Test {
 protected:
  WindowsFlowTest() : os_(system_) {
    system_.profile = platform::path_text(home_.path());
    // These folders all lie under the temporary home, so a lookup through these variables finds
    // just the files a test has created with touch().
    system_.environment = {{"LOCALAPPDATA", at("AppData/Local")},
                           {"APPDATA", at("AppData/Roaming")},
                           {"ProgramFiles", at("Program Files")}};
    // The lambda holds `this` and not copies, so a test may change the canned answers between two
    // calls and the next run sees the new values.
    system_.responder = [this](const ProgramRun& run) { return respond(run); };
    platform::set_os(&os_);
  }
  // The destructor body runs before the members are destroyed, so the global pointer is cleared
  // while `os_` still exists.
  ~WindowsFlowTest() override { platform::set_os(nullptr); }

  // tasklist lists the images in `running_` (as Windows would print them); PowerShell prints
  // `discovery_` for the discovery script and ends with `powershell_exit_` otherwise.
  RunResult respond(const ProgramRun& run) {
    RunResult result;
    result.started = true;
    result.exit_code = 0;
    if (run.program == "tasklist") {
      // Cuts the 13 characters of "IMAGENAME eq " from the filter, so "IMAGENAME eq Codex.exe"
      // leaves "Codex.exe". A tasklist call without a second argument makes at() throw.
      const std::string image = run.args.at(1).substr(std::string("IMAGENAME eq ").size());
      // The lookup ignores case as tasklist does, and the name is printed in lower case even when
      // it was asked for with capitals. The exit code is 0 in both answers, so the caller has to
      // read the text to learn whether the image runs.
      result.output = running_.count(lower(image))
                          ? "\r\n" + lower(image) + "                    4242 Console                    1    81,232 K\r\n"
                          : "INFO: No tasks are running which match the specified criteria.\r\n";
    } else if (run.program == "powershell") {
      // The script must match the discovery script exactly. Any other script gets no output and
      // `powershell_exit_`, while a program such as taskkill passes both branches and ends with 0
      // and no output.
      if (run.args.back() == platform::windows::discovery_script()) {
        result.output = discovery_;
      } else {
        result.exit_code = powershell_exit_;
      }
    }
    return result;
  }

  std::string touch(const std::string& relative) {
    testing_support::write_text(under(relative), "x");
    return at(relative);
  }
  // A path under the temporary home in this system's own separators.
  fs::path under(const std::string& relative) const { return (home_ / relative).make_preferred(); }
  std::string at(const std::string& relative) const { return platform::path_text(under(relative)); }

  // Builds a complete expected run. Tests compare the whole value, so a change in argument order,
  // creation flags or working folder fails them too.
  static ProgramRun tasklist(const std::string& image) {
    return {"tasklist", {"/FI", "IMAGENAME eq " + image, "/NH"}, kCreateNoWindow, ""};
  }
  static ProgramRun powershell(const std::string& script) {
    return {"powershell", {"-NoProfile", "-NonInteractive", "-Command", script}, kCreateNoWindow, ""};
  }

  // The order of these members matters: `os_` is built over `system_`, and destruction runs in
  // reverse, so `os_` goes before the system it uses.
  testing_support::TempHome home_;
  RecordingSystem system_;
  platform::windows::WindowsOs os_;
  // Names must be stored in lower case, because respond() lowers the requested image before it
  // looks here.
  std::set<std::string> running_;
  std::string discovery_;
  int powershell_exit_ = 0;
};

TEST_F(WindowsFlowTest, DetectionFromACannedDiscoveryOutput) {
  // The shortcut below points at a file that exists, unlike the Claude path, which is just text in
  // the process list.
  const std::string opencode = touch("Apps/OpenCode/OpenCode.exe");
  // Each section carries something the parser must survive: a line with a bar before the first
  // marker, spaces around a path, an empty line, and a shortcut line without a bar. Lines end in
  // CRLF, as on Windows.
  discovery_ =
      "WARNING: profile noise before the first marker|C:\\x\\codex.exe\r\n"
      "===PROCS===\r\n"
      "  C:\\Program Files\\Claude\\claude.exe  \r\n"
      "\r\n"
      "===LNKS===\r\n"
      "a shortcut line without a bar\r\n"
      "OpenCode.lnk|" + opencode + "\r\n"
      "===APPS===\r\n"
      "Codex|OpenAI.Codex_2p2nqsd0c76g0!App\r\n";
  running_ = {"codex.exe", "claude.exe"};

  const auto records = detector::detect_all_clients();
  ASSERT_EQ(records.size(), 6u);
  EXPECT_FALSE(records[5].is_running) << "the Claude desktop app is not Claude Code";
  EXPECT_FALSE(records[5].installed);
  // The app's source wins for Codex although codex.exe is also running. Its path is the text after
  // the bar with "shell:AppsFolder\" put in front.
  EXPECT_EQ(records[0].source, "uwp_appx");
  EXPECT_EQ(records[0].install_path, "shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App");
  EXPECT_TRUE(records[0].is_running);
  // The path comes from the process section with the two spaces on either side trimmed.
  EXPECT_EQ(records[1].source, "running_process");
  EXPECT_EQ(records[1].install_path, "C:\\Program Files\\Claude\\claude.exe");
  EXPECT_EQ(records[2].source, "desktop_shortcut");
  EXPECT_EQ(records[2].install_path, opencode);
  // Installed and running are answered separately: the shortcut proves the first, while none of
  // the image names tried for this client is listed.
  EXPECT_FALSE(records[2].is_running);
  EXPECT_FALSE(records[3].installed);
  EXPECT_FALSE(records[4].installed);

  // One PowerShell run, then the running checks with short-circuit evaluation, client by client.
  const std::vector<ProgramRun> expected = {
      powershell(platform::windows::discovery_script()),
      tasklist("codex.exe"),
      tasklist("Claude.exe"),
      tasklist("opencode.exe"), tasklist("OpenCode.exe"), tasklist("OpenCode"),
      tasklist("hermes.exe"), tasklist("Hermes.exe"), tasklist("Hermes"),
      tasklist("openclaw.exe"), tasklist("OpenClaw.exe"), tasklist("clawbot.exe"), tasklist("claw.exe"),
      tasklist("OpenClaw"), tasklist("ClawBot"),
  };
  // The first image that is listed ends the checks for its client, so Codex and Claude cost one
  // tasklist run each. The clients that are not running go through all their names: 3, 3 and 6.
  // With the discovery run that makes 15, and records[5] adds no tasklist run.
  EXPECT_EQ(system_.runs(), expected);
}

TEST_F(WindowsFlowTest, DetectionWithoutPowerShellFallsBackToTheRunningChecksAndLocations) {
  // Without a responder the canned answers of the fixture play no part in this test.
  system_.responder = nullptr;
  system_.refuse("powershell");
  system_.refuse("tasklist");
  // This is the one file the test puts in the home. Codex is then reported with its link instead
  // of a path to a program.
  touch(".codex/config.toml");
  const auto records = detector::detect_all_clients();
  EXPECT_EQ(records[0].source, "protocol_fallback");
  EXPECT_EQ(records[0].install_path, "codex://");
  // A running check that gets no answer must count as not running, for every client.
  for (const auto& record : records) EXPECT_FALSE(record.is_running) << record.id;
}

TEST_F(WindowsFlowTest, KillRunsTaskkillPerRunningImageThenStopProcessThenPauses) {
  // The canned list does not shrink after a taskkill, so both spellings of codex.exe are found and
  // killed in turn. ChatGPT.exe is not listed and therefore gets a check but no taskkill.
  running_ = {"codex.exe", "openai codex.exe"};
  EXPECT_TRUE(process_manager::kill_client_process("codex"));
  const std::vector<std::string> lines = system_.command_lines();
  const std::vector<std::string> expected = {
      "tasklist /FI \"IMAGENAME eq codex.exe\" /NH",
      "taskkill /F /T /IM codex.exe",
      "tasklist /FI \"IMAGENAME eq Codex.exe\" /NH",  // tasklist ignores case: listed again
      "taskkill /F /T /IM Codex.exe",
      "tasklist /FI \"IMAGENAME eq OpenAI Codex.exe\" /NH",
      "taskkill /F /T /IM \"OpenAI Codex.exe\"",
      "tasklist /FI \"IMAGENAME eq ChatGPT.exe\" /NH",
      "powershell -NoProfile -NonInteractive -Command \"Stop-Process -Name codex*,ChatGPT* -Force -ErrorAction "
      "SilentlyContinue\"",
  };
  // The order is part of the contract: each image is checked and killed before the next one, and
  // the Stop-Process sweep by name pattern comes after all of them.
  EXPECT_EQ(lines, expected);
  for (const auto& run : system_.runs()) EXPECT_EQ(run.creation_flags, kCreateNoWindow) << run.program;
  const auto calls = system_.calls();
  ASSERT_FALSE(calls.empty());
  // The pause has to be the last call, after the sweep, so that the processes have had time to end
  // when the function returns.
  EXPECT_EQ(calls.back().kind, RecordedCall::Kind::Sleep);
  EXPECT_EQ(calls.back().number, 600);
}

TEST_F(WindowsFlowTest, LaunchingAHostilePathKeepsItInsideItsLiterals) {
  // The folder name holds an apostrophe, which would end a single-quoted PowerShell literal, and
  // characters that cmd or PowerShell would otherwise act on.
  const std::string exe = touch("Apps/O'Brien & Co^ $(calc) `x`/Claude.exe");
  const std::string folder = at("Apps/O'Brien & Co^ $(calc) `x`");
  // Doubles each apostrophe, as a single-quoted PowerShell literal requires. In "O'Brien" the
  // quote at 1 becomes a pair at 1 and 2, and the search goes on at 3. Resuming at 2 would find
  // the moved quote again and never end.
  auto quoted = [](std::string text) {
    for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) text.insert(at, "'");
    return text;
  };
  auto started = process_manager::launch_client_app("claude", exe);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value(), "已成功启动桌面客户端: " + exe);
  // Just the apostrophe is changed: `$(calc)` and the backticks stay as they are, because
  // PowerShell expands nothing inside single quotes.
  const ProgramRun start = system_.runs().back();
  EXPECT_EQ(start, powershell("$exe = [System.IO.Path]::GetFullPath('" + quoted(exe) +
                              "'); $wd = [System.IO.Path]::GetFullPath('" + quoted(folder) +
                              "'); if ($exe.EndsWith('.lnk')) { Start-Process -FilePath $exe | Out-Null; } else { "
                              "Start-Process -FilePath $exe -WorkingDirectory $wd | Out-Null; }"));

  // PowerShell ends with 1: the shell opens the path as one item; refused too: a detached start.
  system_.clear();
  powershell_exit_ = 1;
  system_.shell_open_error = "拒绝访问。";
  started = process_manager::launch_client_app("claude", exe);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value(), "已通过后备通道拉起客户端: " + exe);
  const auto calls = system_.calls();
  // Searched for and not taken by position, because the failed PowerShell run comes before it and
  // the detached start after it.
  const auto shell = std::find_if(calls.begin(), calls.end(),
                                  [](const RecordedCall& c) { return c.kind == RecordedCall::Kind::ShellOpen; });
  ASSERT_NE(shell, calls.end());
  // The shell gets the path as it is, without doubled apostrophes, because no script is parsed on
  // this way.
  EXPECT_EQ(shell->item, exe);
  EXPECT_EQ(shell->working_dir, folder);
  EXPECT_EQ(calls.back().kind, RecordedCall::Kind::Start);
  EXPECT_EQ(calls.back().run, (ProgramRun{exe, {}, 0x208, folder}));
}

TEST_F(WindowsFlowTest, LaunchingAStartMenuAppAndTheCodexLink) {
  // A discovery output with one section is enough; the process and shortcut sections may be
  // absent.
  discovery_ = "===APPS===\r\nCodex|OpenAI.Codex_2p2nqsd0c76g0!App\r\n";
  auto app = process_manager::launch_client_app("codex", std::nullopt);
  ASSERT_TRUE(app.ok());
  // Without a given path the launch has to run detection first, so just the last run is compared.
  EXPECT_EQ(system_.runs().back(),
            powershell("Start-Process -FilePath 'explorer.exe' -ArgumentList "
                       "'shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App' | Out-Null"));

  system_.clear();
  discovery_.clear();
  powershell_exit_ = 1;  // a failing link start still answers success
  auto link = process_manager::launch_client_app("codex", std::nullopt);
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link.value(), "已通过系统协议成功唤起客户端: codex://");
  EXPECT_EQ(system_.runs().back(), powershell("Start-Process 'codex://' | Out-Null"));
}

TEST_F(WindowsFlowTest, AddressesGoToTheShellUnchangedAndOthersNowhere) {
  const std::string url = "https://example.com/pay?a=1&b=^2&c=$(x)&d=`y`";
  ASSERT_TRUE(process_manager::open_external_url(url).ok());
  auto calls = system_.calls();
  // Exactly one call means that no helper program stands between the address and the shell, so
  // nothing can reinterpret `&`, `^` or `$(x)`.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, RecordedCall::Kind::ShellOpen);
  EXPECT_EQ(calls[0].item, url);

  system_.clear();
  // Both are refused before a system call is made: one has a scheme that is not accepted, the
  // other is a command line without a scheme.
  EXPECT_FALSE(process_manager::open_external_url("file:///C:/Windows/System32/cmd.exe").ok());
  EXPECT_FALSE(process_manager::open_external_url("cmd.exe /c calc").ok());
  EXPECT_TRUE(system_.calls().empty());
}

TEST_F(WindowsFlowTest, PickerTitleKeepsAQuotedNameInsideItsLiteral) {
  const std::string exe = touch("Apps/Codex.exe");
  // Replaces the fixture's responder, so whatever runs answers with the chosen path and a CRLF.
  // The picker has to strip the line end to return `exe` itself.
  system_.responder = [&](const ProgramRun&) { return RunResult{true, "", 0, exe + "\r\n"}; };
  auto picked = installers::pick_client_executable("O'Brien's Codex");
  ASSERT_TRUE(picked.ok());
  EXPECT_EQ(picked.value(), exe);
  // The title doubles the apostrophes of the name. `-Sta` is there because Windows Forms dialogs
  // need a single-threaded apartment.
  EXPECT_EQ(system_.runs().back(),
            (ProgramRun{"powershell",
                        {"-NoProfile", "-Sta", "-Command",
                         "Add-Type -AssemblyName System.Windows.Forms; $d = New-Object System.Windows.Forms.OpenFileDialog; "
                         "$d.Title = '请选择 O''Brien''s Codex 的可执行文件 (.exe)'; $d.Filter = '可执行程序 (*.exe)|*.exe|所有文件 "
                         "(*.*)|*.*'; $d.RestoreDirectory = $true; if ($d.ShowDialog() -eq "
                         "[System.Windows.Forms.DialogResult]::OK) { Write-Output $d.FileName }"},
                        0, ""}));
}

TEST_F(WindowsFlowTest, InstallerIsCheckedStartedThenTheProcessEnds) {
  // The layer names the folder profile + "\\Downloads"; on Linux that is a sibling of the home.
  const fs::path downloads = *os_.downloads_dir();
  fs::create_directories(downloads);
  // Cleans up in a destructor because a failing ASSERT returns from the test early. The error_code
  // overload keeps remove_all from throwing there.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{downloads};
  auto saved = installers::save_and_run_installer("Vornic-AI-Setup-1.0.27.exe", "TVqQAAMAAAAEAAAA//8AALgAAAA=");
  ASSERT_TRUE(saved.ok()) << saved.error();
  // The exit is carried out by a timer after the call has returned. This waits at most 400 times 5
  // ms, about two seconds, so that the sleep and the exit are recorded before the calls are read.
  for (int i = 0; i < 400 && installers::pending_exit_timers() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string target = platform::path_text(downloads / "Vornic-AI-Setup-1.0.27.exe");
  std::vector<std::string> story;
  // Flattens the calls into short lines in their recorded order, so one comparison checks both
  // what was done and when.
  for (const auto& call : system_.calls()) {
    switch (call.kind) {
      case RecordedCall::Kind::VerifySignature: story.push_back("verify " + call.item + " " + call.publisher); break;
      case RecordedCall::Kind::ShellOpen: story.push_back("open " + call.item); break;
      case RecordedCall::Kind::Sleep: story.push_back("sleep " + std::to_string(call.number)); break;
      case RecordedCall::Kind::Exit: story.push_back("exit " + std::to_string(call.number)); break;
      default: story.push_back("run " + call.run.program);
    }
  }
  const std::string publisher = vornic::build::kInstallerPublisher;
  // The layer checks again right before it starts the file.
  EXPECT_EQ(story, (std::vector<std::string>{"verify " + target + " " + publisher, "verify " + target + " " + publisher,
                                             "open " + target, "sleep 400", "exit 0"}));

  // A file that fails the check is not started and the process keeps running.
  system_.clear();
  // From here on the signature check fails. The message names the wrong signer, and it must reach
  // the caller's error text.
  system_.signature_error = "签名者不是 " + publisher;
  auto refused = installers::save_and_run_installer("Vornic-AI-Setup-1.0.27.exe", "TVqQ");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("签名者不是"), std::string::npos) << refused.error();
  EXPECT_EQ(installers::pending_exit_timers(), 0);
  // Nothing but checks may be recorded: no start, no sleep and no exit.
  for (const auto& call : system_.calls()) EXPECT_EQ(call.kind, RecordedCall::Kind::VerifySignature);
}

TEST_F(WindowsFlowTest, DownloadStartsAVisiblePowerShellWithBothValuesQuoted) {
  auto started = installers::download_and_run_installer("https://dl.example.com/a'b.exe?x=1&y=$(z)", "Set'up.exe");
  ASSERT_TRUE(started.ok()) << started.error();
  const auto runs = system_.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, "powershell");
  // Other PowerShell runs hide their console with kCreateNoWindow; this one must not.
  EXPECT_EQ(runs[0].creation_flags, 0u) << "the console shows the download";
  ASSERT_EQ(runs[0].args.size(), 3u);
  const std::string& script = runs[0].args[2];
  // The apostrophe in the address is doubled, while `&` and `$(z)` pass unchanged inside the
  // literal.
  EXPECT_NE(script.find("DownloadFile('https://dl.example.com/a''b.exe?x=1&y=$(z)', $target)"), std::string::npos)
      << script;
  EXPECT_NE(script.find("Set''up.exe'"), std::string::npos) << script;
  EXPECT_EQ(installers::pending_exit_timers(), 0) << "no exit timer";
}

}  // namespace
}  // namespace clients
