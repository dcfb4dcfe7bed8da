/*
 * Drives the stopping, launching, probing and address opening of client apps against a fake
 * operating system, so no real process is touched. A test creates files in the temporary home,
 * fills the fake's snapshot, process table or error texts, calls one function and compares both
 * its answer and the log of calls the fake received, where order matters. The fake keeps its state
 * for the length of a test, so the log is cleared between steps and settings made earlier still
 * apply. The last fixture goes through the command table instead, to check how arguments, results
 * and failures are passed on.
 */
#include "clients/process_manager.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>

#include "clients/claude/claude_desktop_room.h"
#include "clients/commands.h"
#include "platform/fake/fake_os.h"
#include "support/empty_machine.h"
#include "support/temp_home.h"

namespace clients::process_manager {
namespace {

using platform::fake::FakeOs;
using Lines = std::vector<std::string>;

using testing_support::ScopedOs;

// A machine with nothing installed, its folders inside a temporary home.
class ProcessManagerTest : public testing_support::EmptyMachineTest {
 protected:
  // The log without the running checks and the snapshot: what was stopped, paused and started.
  Lines actions() const {
    // The remaining entries keep their order, which the tests rely on to show that a stop and its
    // pause come before a start.
    Lines out;
    for (const auto& line : os_.log) {
      // rfind with position 0 is a prefix test, needed because these entries go on with an image
      // name, as in "is_process_running Claude.exe".
      if (line.rfind("is_process_running", 0) == 0 || line == "discovery_snapshot") continue;
      out.push_back(line);
    }
    return out;
  }
};

// The full sequence is the listed images found running, then the name pattern, then the pause.
// With no image running, codex still gets its pattern stop and the pause, but the answer is false.
// Ids are case-sensitive: "Codex" is treated like the unknown "notepad" and only pauses.
TEST_F(ProcessManagerTest, KillStopsListedImagesThenThePatternThenPauses) {
  struct Case {
    const char* id;
    // Image names the fake reports as running. They match without regard to case: "Codex.exe"
    // alone accounts for both the codex.exe and the Codex.exe stop, and "chatgpt.exe" for
    // ChatGPT.exe.
    std::set<std::string> running;
    // The expected answer of kill_client_process, true where a listed image was running.
    bool found;
    Lines actions;
  } cases[] = {
      {"codex", {"Codex.exe", "chatgpt.exe"}, true,
       {"kill_image codex.exe", "kill_image Codex.exe", "kill_image ChatGPT.exe", "stop_matching codex*,ChatGPT*",
        "pause 600"}},
      {"codex", {}, false, {"stop_matching codex*,ChatGPT*", "pause 600"}},
      {"clawbot", {"claw.exe"}, true, {"kill_image claw.exe", "stop_matching openclaw*,claw*", "pause 600"}},
      {"openclaw", {"claw.exe"}, true, {"kill_image claw.exe", "stop_matching openclaw*,claw*", "pause 600"}},
      // Claude Desktop is stopped by its install folder: not detected, nothing is stopped.
      {"claude", {"claude-helper.exe"}, false, {"pause 600"}},
      {"hermes", {"Hermes.exe"}, true, {"kill_image hermes.exe", "kill_image Hermes.exe", "stop_matching hermes*",
                                        "pause 600"}},
      {"opencode", {"opencode.exe"}, true,
       {"kill_image OpenCode.exe", "kill_image opencode.exe", "stop_matching opencode*", "pause 600"}},
      {"Codex", {"codex.exe"}, false, {"pause 600"}},
      {"notepad", {"notepad.exe"}, false, {"pause 600"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    os_.log.clear();
    // Replaces the whole set, so images of the previous case do not count as running.
    os_.running_images = c.running;
    EXPECT_EQ(kill_client_process(c.id), c.found);
    EXPECT_EQ(actions(), c.actions);
  }
  os_.log.clear();
  os_.running_images.clear();
  kill_client_process("claude");  // detection finds where the app is installed
  // The raw log is read here because actions() drops exactly these entries. The snapshot has to
  // come first, followed by the checks for both spellings of the name.
  EXPECT_EQ(os_.log[0], "discovery_snapshot");
  EXPECT_EQ(os_.log[1], "is_process_running Claude.exe");
  EXPECT_EQ(os_.log[2], "is_process_running claude.exe");
}

// Claude Desktop and Claude Code both run programs named "claude". Each stop ends its own
// processes only: the desktop app's by its detected install folder, Claude Code's by a
// command-line location (node renamed "claude", a bin folder, the native installer's versions).
TEST_F(ProcessManagerTest, ClaudeDesktopAndClaudeCodeStopsAreKeptApart) {
  // The file must exist and also be listed as a running path in the snapshot, from which detection
  // learns the install location.
  const std::string desktop = touch("AppData/Local/AnthropicClaude/app-1.0.0/claude.exe");
  os_.snapshot.processes = {desktop};
  // Name and location disagree on purpose. Process 12 has no "claude" in its name but lies in the
  // app's folder, so it belongs to the desktop app; 13 to 15 carry the name but lie elsewhere.
  os_.processes = {
      {11, "claude.exe", desktop},
      {12, "chrome_crashpad_handler", at("AppData/Local/AnthropicClaude/app-1.0.0/crashpad_handler.exe")},
      {13, "claude", at("nodejs/bin/node")},
      {14, "claude", at(".local/share/claude/versions/2.0.1")},
      {15, "claude.exe", at(".local/bin/claude.exe")},
      {16, "claude", at("AppData/Local/AnthropicClaudeOld/claude.exe")},  // another folder, not the app's
      {17, "node", at("nodejs/bin/node")},                                // some other node program
      {18, "claude", ""},                                                 // unreadable: never stopped
  };
  // The versioned folder app-1.0.0 is stepped over, so the scope covers whatever runs from any
  // version folder of the app.
  EXPECT_EQ(claude_desktop::process_scope(), under("AppData/Local/AnthropicClaude"));

  os_.log.clear();
  EXPECT_TRUE(kill_client_process("claude"));
  // Process 16 is left out although its folder name begins with the same letters, so folders must
  // be compared as whole names.
  EXPECT_EQ(actions(), (Lines{"stop_processes 11,12", "pause 600"}));

  os_.log.clear();
  EXPECT_TRUE(kill_client_process("claude-code"));
  // Process 17 runs the same node executable as 13 and differs in its process name, so the
  // location alone does not make it Claude Code.
  EXPECT_EQ(actions(), (Lines{"stop_processes 13,14,15", "pause 600"}));

  // Nothing of either runs: nothing is stopped and the answer is false.
  os_.processes = {{17, "node", at("nodejs/bin/node")}};
  os_.log.clear();
  // The snapshot still lists the desktop app, so it is still detected; the answer is false because
  // the process table has nothing inside its folder.
  EXPECT_FALSE(kill_client_process("claude"));
  EXPECT_FALSE(kill_client_process("claude-code"));
  // Each of the two calls pauses even though it stopped nothing.
  EXPECT_EQ(actions(), (Lines{"pause 600", "pause 600"}));
}

// The scope decides what a stop may end, so it must not grow to a folder shared with other
// programs. "Apps/x64/claude" shows this: neither x64 nor Apps belongs to the app, and the scope
// stays at the file.
TEST_F(ProcessManagerTest, ClaudeDesktopScopeIsItsOwnFolderOrTheFileAlone) {
  // This folder is created because its case passes a directory as the install path, and the
  // expected scope is that directory itself, not its parent.
  fs::create_directories(under("Programs/Claude"));
  struct Case {
    std::string install;
    fs::path scope;
  } cases[] = {
      {"AppData/Local/AnthropicClaude/claude.exe", under("AppData/Local/AnthropicClaude")},
      {"AppData/Local/AnthropicClaude/app-1.0.0/claude.exe", under("AppData/Local/AnthropicClaude")},
      {"opt/claude-desktop/claude-desktop", under("opt/claude-desktop")},
      {"Programs/Claude", under("Programs/Claude")},  // a folder given as the install path
      // A shared folder: only the program itself.
      {"Applications/Claude.AppImage", under("Applications/Claude.AppImage")},
      {"claude-apps/Claude-0.9.AppImage", under("claude-apps/Claude-0.9.AppImage")},
      {"Apps/claude", under("Apps/claude")},
      {"Apps/x64/claude", under("Apps/x64/claude")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.install);
    EXPECT_EQ(claude_desktop::process_scope_of(under(c.install)), c.scope);
  }
  // Without an install path there is no scope at all, as opposed to an empty path that could be
  // compared with something.
  EXPECT_EQ(claude_desktop::process_scope_of(fs::path()), std::nullopt);
}

// The comparison goes by whole path components after ".." is resolved:
// "AnthropicClaude/../Other/claude.exe" begins with the folder's text but lies in Other. The
// target itself counts as within, which is what makes a single file usable as a target. An empty
// executable path is within nothing.
TEST_F(ProcessManagerTest, ExecutableWithinATargetFolderOrFile) {
  const fs::path folder = under("AnthropicClaude");
  struct Case {
    std::string executable;
    // Either a folder or a single file, the two kinds of scope that process_scope_of gives.
    fs::path target;
    bool within;
  } cases[] = {
      {at("AnthropicClaude/claude.exe"), folder, true},
      {at("AnthropicClaude/app-1.0/claude.exe"), folder, true},
      {at("AnthropicClaude"), folder, true},
      {at("AnthropicClaudeOld/claude.exe"), folder, false},  // a longer name is another folder
      {at("Other/claude.exe"), folder, false},
      {at("AnthropicClaude/../Other/claude.exe"), folder, false},
      {at("Apps/Claude.AppImage"), under("Apps/Claude.AppImage"), true},
      {at("Apps/Claude.AppImage2"), under("Apps/Claude.AppImage"), false},
      {"", folder, false},
#ifdef _WIN32
      {"C:\\Users\\A\\APPDATA\\local\\anthropicclaude\\Claude.exe", fs::path("C:/Users/A/AppData/Local/AnthropicClaude"), true},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(executable_within(c.executable, c.target), c.within);
  }
}

// The protocol link is the last resort for codex, used when neither detection nor a known location
// yields a file.
TEST_F(ProcessManagerTest, LaunchingCodexWithNothingInstalledUsesTheLink) {
  auto started = launch_client_app("codex", std::string("   "));  // blank: detection decides
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value(), "已通过系统协议成功唤起客户端: codex://");
  // The stop and its pause come before the link is opened; the other way round, the stop would hit
  // the client just started.
  EXPECT_EQ(actions(), (Lines{"stop_matching codex*,ChatGPT*", "pause 600", "open_link codex://"}));
}

TEST_F(ProcessManagerTest, LaunchingAMissingCustomPath) {
  // Claude has no fallback location, so a custom path that does not exist ends the launch with an
  // error.
  auto claude = launch_client_app("claude", at("nowhere/Claude.exe"));
  ASSERT_FALSE(claude.ok());
  EXPECT_EQ(claude.error(), "目标可执行文件或快捷方式不存在: " + at("nowhere/Claude.exe"));
  // The pause shows that the stop step runs before the path is checked. Claude is not detected
  // here, so there was nothing to stop.
  EXPECT_EQ(actions(), (Lines{"pause 600"}));

  // Codex falls back to its first known location and is stopped a second time.
  os_.log.clear();
  // Creating the file is enough for the fallback search to find it; the snapshot is left as it
  // was.
  const std::string fallback = touch("AppData/Local/Programs/codex/Codex.exe");
  auto codex = launch_client_app("codex", at("nowhere/Codex.exe"));
  ASSERT_TRUE(codex.ok()) << codex.error();
  EXPECT_EQ(codex.value(), "已成功启动桌面客户端: " + fallback);
  // The start_file entry gives the file and, after the bar, the folder it is started in, which is
  // the folder holding the file.
  EXPECT_EQ(actions(), (Lines{"stop_matching codex*,ChatGPT*", "pause 600", "stop_matching codex*,ChatGPT*",
                              "pause 600", "start_file " + fallback + " | " + at("AppData/Local/Programs/codex")}));
}

// The ways are tried in the order start_file, shell_open, spawn_detached, and the next one is used
// only when the one before has failed. The success text differs for each, so it tells which way
// worked.
TEST_F(ProcessManagerTest, LaunchWalksTheThreeWaysOfStartingAFile) {
  // The folder name has a space, "&" and "^", which the Windows command shell treats specially.
  // The log must show the path as it is, without added quoting or escapes.
  const std::string exe = touch("Apps/Claude & Co^/Claude.exe");
  const std::string folder = at("Apps/Claude & Co^");
  struct Case {
    const char* name;
    bool start_file;
    // An empty text means that this way succeeds; anything else is the error it reports.
    std::string shell_error, spawn_error;
    bool ok;
    std::string text;
    Lines starts;
  } cases[] = {
      {"script", true, "", "", true, "已成功启动桌面客户端: " + exe, {"start_file " + exe + " | " + folder}},
      {"shell", false, "", "", true, "已通过系统服务拉起客户端: " + exe,
       {"start_file " + exe + " | " + folder, "shell_open " + exe + " | " + folder}},
      {"detached", false, "denied", "", true, "已通过后备通道拉起客户端: " + exe,
       {"start_file " + exe + " | " + folder, "shell_open " + exe + " | " + folder,
        "spawn_detached " + exe + " | " + folder}},
      {"all fail", false, "denied", "Access is denied.", false, "启动客户端失败 (" + exe + "): Access is denied.",
       {"start_file " + exe + " | " + folder, "shell_open " + exe + " | " + folder,
        "spawn_detached " + exe + " | " + folder}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    os_.log.clear();
    os_.start_file_result = c.start_file;
    os_.shell_open_error = c.shell_error;
    os_.spawn_error = c.spawn_error;
    auto started = launch_client_app("claude", exe);
    ASSERT_EQ(started.ok(), c.ok);
    // When all three fail, the text carries the last error: "Access is denied." from the spawn,
    // not "denied" from the shell.
    EXPECT_EQ(c.ok ? started.value() : started.error(), c.text);
    // The pause belongs to the stop that precedes a launch and is the same in each case, so the
    // table lists just the starts.
    Lines expected = {"pause 600"};
    expected.insert(expected.end(), c.starts.begin(), c.starts.end());
    EXPECT_EQ(actions(), expected);
  }
}

TEST_F(ProcessManagerTest, LaunchUsesTheDetectedPathByItsKind) {
  os_.snapshot.start_apps = {{"codex", "OpenAI.Codex_2p2nqsd0c76g0!App"}};
  auto app = launch_client_app("codex", std::nullopt);
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.value(), "已成功唤起 Windows 现代应用: shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App");
  // Only the last action is compared, since the stop entries before it are covered by other tests.
  EXPECT_EQ(actions().back(), "start_app shell:AppsFolder\\OpenAI.Codex_2p2nqsd0c76g0!App");

  os_.log.clear();
  const std::string lnk = touch("Desktop/Claude.lnk");
  // The shortcut is started itself, with its own folder as the working folder; it is not resolved
  // to the program it points to.
  os_.snapshot.shortcuts = {{"claude.lnk", lnk}};
  auto shortcut = launch_client_app("claude", std::nullopt);
  ASSERT_TRUE(shortcut.ok());
  EXPECT_EQ(actions().back(), "start_file " + lnk + " | " + at("Desktop"));
}

TEST_F(ProcessManagerTest, LaunchFailuresForUnknownAndUninstalledClients) {
  // The id is checked before anything is stopped, hence the empty list of actions, without even a
  // pause.
  auto unknown = launch_client_app("notepad", std::nullopt);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "未识别的客户端 ID: notepad");
  EXPECT_TRUE(actions().empty()) << "nothing is stopped, and nothing waits for a stop";

  // The stop accepts "openclaw" as another name for clawbot, but a launch does not.
  auto openclaw = launch_client_app("openclaw", std::nullopt);
  EXPECT_EQ(openclaw.error(), "未识别的客户端 ID: openclaw") << "detection knows the client as clawbot";

  // Hermes is a known client, so the message names it by its display name and asks for an
  // installation instead of rejecting the id.
  auto hermes = launch_client_app("hermes", std::nullopt);
  ASSERT_FALSE(hermes.ok());
  EXPECT_EQ(hermes.error(), "未在本机检测到【Hermes 桌面版本】的桌面安装路径，请先下载安装");

  // Claude known only by its configuration file: no path, no fallback.
  touch("AppData/Roaming/Claude/claude_desktop_config.json");
  // The configuration file makes Claude known to detection without giving a path to start, so the
  // outcome is the same as for a client that is not installed.
  EXPECT_EQ(launch_client_app("claude", std::nullopt).error(),
            "未在本机检测到【Claude 桌面版本】的桌面安装路径，请先下载安装");
}

// Files are added from the least preferred location to the more preferred ones and are never
// removed, so each new result shows that the later file outranks those already there.
TEST_F(ProcessManagerTest, FallbackLocationsInOrderSkippingCommandLinePaths) {
  EXPECT_EQ(find_fallback_client_path("codex"), std::nullopt);
  const std::string seventh = touch("Program Files (x86)/OpenAI Codex/Codex.exe");
  EXPECT_EQ(find_fallback_client_path("codex"), fs::path(seventh));
  const std::string fifth = touch("Program Files/OpenAI Codex/Codex.exe");
  EXPECT_EQ(find_fallback_client_path("codex"), fs::path(fifth));
  // Moves the local application folder below a folder named bin. The Codex.exe created there would
  // otherwise be the preferred match.
  os_.environment["LOCALAPPDATA"] = at("bin/Local");
  touch("bin/Local/codex/Codex.exe");
  EXPECT_EQ(find_fallback_client_path("codex"), fs::path(fifth)) << "locations under bin are skipped";
  // With the variable gone, the search still reaches AppData/Local inside the home, and the file
  // found there outranks the one in Program Files.
  os_.environment.erase("LOCALAPPDATA");
  const std::string profile_local = touch("AppData/Local/OpenAI/Codex/Codex.exe");
  EXPECT_EQ(find_fallback_client_path("codex"), fs::path(profile_local));
  // For claude there are no fallback locations, even with files for codex present.
  EXPECT_EQ(find_fallback_client_path("claude"), std::nullopt);
}

// An answer from the system is trimmed and then checked on disk: the path of gone.exe, which does
// not exist, gives no result, though not an error. "clawbot" and "openclaw" both ask for openclaw.
// "Codex" is unknown by its case, so nothing is asked and the answer is empty but successful.
TEST_F(ProcessManagerTest, RunningProcessProbe) {
  const std::string exe = touch("Apps/Hermes/hermes.exe");
  struct Case {
    const char* id;
    // What the fake returns as the running executable, before trimming; nullopt means that none
    // was found.
    std::optional<std::string> answer;
    std::string error;
    bool ok;
    std::optional<std::string> expected;
    Lines log;
  } cases[] = {
      {"hermes", std::nullopt, "", true, std::nullopt, {"running_executable hermes"}},
      {"hermes", "  " + exe + "\r\n", "", true, exe, {"running_executable hermes"}},
      {"hermes", at("Apps/Hermes/gone.exe"), "", true, std::nullopt, {"running_executable hermes"}},
      {"openclaw", exe, "", true, exe, {"running_executable openclaw"}},
      {"clawbot", exe, "", true, exe, {"running_executable openclaw"}},
      {"Codex", exe, "", true, std::nullopt, {}},
      {"codex", std::nullopt, "找不到 powershell", false, std::nullopt, {"running_executable codex"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    os_.log.clear();
    os_.running_executables.clear();
    // The three names get the same answer, so the log, not the value, shows which name was asked
    // for.
    os_.running_executables["hermes"] = c.answer;
    os_.running_executables["openclaw"] = c.answer;
    os_.running_executables["codex"] = c.answer;
    // Set in each round, as the error text would otherwise carry over to the next case.
    os_.probe_error = c.error;
    auto found = detect_running_client_process(c.id);
    ASSERT_EQ(found.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(found.value(), c.expected);
    } else {
      EXPECT_EQ(found.error(), "探测进程失败: " + c.error);
    }
    // The raw log is compared, so the probe may make no other call, such as a stop or a running
    // check.
    EXPECT_EQ(os_.log, c.log);
  }
}

TEST_F(ProcessManagerTest, OnlyWebMailAndMessagingAddressesAreOpened) {
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      // what the portal's support contacts hand over
      {"https://example.com/a?x=1&y=2", true},
      {"HTTP://EXAMPLE.COM/", true},
      {"https://[::1]:8443/x", true},
      {"https://例子.中国/路径", true},
      {"mailto:support@example.com?subject=a&body=b", true},
      {"mailto:support@example.com?body=line%0Aline", true},
      {"tel:+86-10-1234-5678", true},
      {"tg://resolve?domain=vornic", true},
      {"Https://t.me/vornic", true},
      {"tencent://message/?uin=123456&Site=vornic&Menu=yes", true},
      {"mqqwpa://im/chat?chat_type=wpa&uin=123456", true},
      {"weixin://dl/chat?vornic", true},
      {"whatsapp://send?phone=15551234567", true},
      {"discord://-/channels/1/2", true},
      {"line://ti/p/@vornic", true},
      {"skype:vornic?chat", true},
      {"viber://chat?number=15551234567", true},
      {"sgnl://signal.me/#p/+15551234567", true},
      {"slack://open?team=T1", true},
      {"dingtalk://dingtalkclient/action/sendmsg?dingtalk_id=x", true},
      {"lark://applink.feishu.cn/client/chat/open", true},
      // what can run or read local things, or is not a whole address
      {"mailto:a@example.com?attach=C:\\Users\\a\\.ssh\\id_rsa", false},
      {"mailto:a@example.com?subject=x&Attachment=%2Fetc%2Fpasswd", false},
      {"mailto:a@example.com?subject=x&%61ttach=/etc/passwd", false},
      {"https:///path-only", false},
      {"https:example.com", false},
      {"https://", false},
      {"https://user@/x", false},
      {"tg:resolve?domain=x", false},
      {"weixin://", false},
      {"tencent:///?uin=1", false},
      {"vbscript:msgbox(1)", false},
      {"shell:startup", false},
      {"smb://server/share/setup.exe", false},
      {"ms-msdt:/id PCWDiagnostic", false},
      {"ms-officecmd:{}", false},
      {"search:query=x", false},
      {"ssh://host", false},
      {"steam://run/1", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"codex://open", false},  // a client's own scheme is for launching it, not for the opener
      {"", false},
      {"javascript:alert(1)", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"\\\\server\\share\\setup.exe", false},
      {"calc.exe", false},
      {" https://example.com", false},
      {"ms-settings:privacy", false},
      {"search-ms:query=x", false},
      {"https//example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    os_.log.clear();
    auto opened = open_external_url(c.url);
    EXPECT_EQ(opened.ok(), c.opened);
    if (c.opened) {
      EXPECT_EQ(os_.log, (Lines{std::string("open_url ") + c.url})) << "the address is passed unchanged";
    } else {
      EXPECT_TRUE(os_.log.empty()) << "never handed over";
      EXPECT_TRUE(opened.error().starts_with("无法打开浏览器: ")) << opened.error();
      // A longer text than the prefix alone proves that a reason follows it.
      EXPECT_GT(opened.error().size(), std::string("无法打开浏览器: ").size()) << "says why";
    }
  }
  // raw line breaks and other control characters, wherever they stand
  for (const std::string& url : {std::string("https://example.com/\n"), std::string("https://exa\nmple.com/"),
                                std::string("mailto:a@example.com\r\nbcc:b@example.com"),
                                std::string("https://example.com/\0.exe", 25), std::string("tg://resolve?domain=x\t")}) {
    // One address is built with an explicit length, 20 characters plus a NUL plus ".exe", which
    // makes 25. Without the length the string would end at the NUL and leave an ordinary, accepted
    // address.
    SCOPED_TRACE(url);
    os_.log.clear();
    auto opened = open_external_url(url);
    ASSERT_FALSE(opened.ok());
    // The text looked for means "control characters", so these must be refused for that reason and
    // not for a scheme or host fault.
    EXPECT_NE(opened.error().find("控制字符"), std::string::npos) << opened.error();
    EXPECT_TRUE(os_.log.empty());
  }
  // An allowed address can still fail in the system; that error gets the same prefix as a refusal.
  os_.open_url_error = "没有关联的程序";
  EXPECT_EQ(open_external_url("https://example.com").error(), "无法打开浏览器: 没有关联的程序");
}

// A custom path that is an address: the client's own link scheme, or the opener's allow-list.
TEST_F(ProcessManagerTest, LaunchAddressesAreTheClientsOwnLinksOrAllowedAddresses) {
  struct Case {
    const char* client;
    const char* target;
    bool started;
  } cases[] = {
      {"codex", "codex://", true},
      {"codex", "CODEX://threads/new", true},
      {"claude", "claude://claude.ai/new", true},
      {"clawbot", "openclaw://open", true},
      {"codex", "https://chatgpt.com/codex", true},
      {"codex", "claude://x", false},  // another client's scheme
      {"codex", "file:///C:/Windows/System32/calc.exe", false},
      {"codex", "smb://server/share/setup.exe", false},
      {"codex", "javascript://%0Aalert(1)", false},
      {"hermes", "ms-settings://x", false},
      {"opencode", "search-ms://query=x", false},
      {"claude", "https:///nohost", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " " + c.target);
    os_.log.clear();
    auto launched = launch_client_app(c.client, std::string(c.target));
    ASSERT_EQ(launched.ok(), c.started) << (launched.ok() ? launched.value() : launched.error());
    // The entry is searched for, not compared with the whole log, because the stop and pause
    // entries of the launch stand in it too.
    const bool opened = std::find(os_.log.begin(), os_.log.end(), std::string("open_link ") + c.target) != os_.log.end();
    EXPECT_EQ(opened, c.started);
    if (!c.started) {
      // The failure text names the target that was refused, followed by the reason.
      EXPECT_TRUE(launched.error().starts_with(std::string("启动客户端失败 (") + c.target + "): ")) << launched.error();
    }
  }
  // an unknown client id starts and stops nothing, whatever the path
  os_.log.clear();
  // The link is valid for codex, so the refusal can come only from the id, which is checked before
  // the path is looked at.
  EXPECT_EQ(launch_client_app("nope", std::string("codex://")).error(), "未识别的客户端 ID: nope");
  EXPECT_TRUE(os_.log.empty());
}

// Adds access through the command table to the same fake machine, so commands can be checked
// against the log as well.
class ProcessCommandTest : public ProcessManagerTest {
 protected:
  // Takes the arguments as JSON text, the form in which a command receives them, and builds the
  // table anew for each call.
  commands::Answer run(const char* name, const std::string& args) {
    return commands::build_command_table().dispatch(name, commands::Json::parse(args));
  }
};

TEST_F(ProcessCommandTest, CommandsAnswerThroughTheTable) {
  const auto absent = run("launch_client_app", R"({"clientId":"codex"})");
  // Saved now because the log is cleared before the second call; the two logs are compared below.
  const Lines absent_log = actions();
  os_.log.clear();
  const auto null = run("launch_client_app", R"({"clientId":"codex","customPath":null})");
  ASSERT_EQ(absent.status, commands::Answer::Status::ok) << absent.text;
  // A customPath that is null must act like one that is absent, both in the answer and in the
  // calls made.
  EXPECT_EQ(absent.value, null.value);
  EXPECT_EQ(absent.value, "已通过系统协议成功唤起客户端: codex://");
  EXPECT_EQ(actions(), absent_log);

  EXPECT_EQ(run("launch_client_app", R"({"customPath":"x"})").status, commands::Answer::Status::bad_arguments);
  // Each of these ids is rejected, with or without a path: wrong case, an alias that only the stop
  // knows, and an empty id. The valid link given with "Codex" does not rescue it.
  for (const char* id : {R"({"clientId":"nope"})", R"({"clientId":"Codex","customPath":"codex://"})",
                         R"({"clientId":"openclaw"})", R"({"clientId":"","customPath":"C:/x.exe"})"}) {
    os_.log.clear();
    const auto failed = run("launch_client_app", id);
    // An unknown id counts as a bad argument, not as a failed launch, and the text names the
    // clientId argument along with the launcher's own message.
    EXPECT_EQ(failed.status, commands::Answer::Status::bad_arguments) << id;
    EXPECT_NE(failed.text.find("clientId"), std::string::npos) << failed.text;
    EXPECT_NE(failed.text.find("未识别的客户端 ID: "), std::string::npos) << failed.text;
    EXPECT_TRUE(os_.log.empty()) << "nothing is stopped or started";
  }

  // Claude Desktop runs from its install folder (its stop goes by the executable's folder).
  const std::string desktop = touch("AppData/Local/Programs/Claude/Claude.exe");
  // Both lists are needed: the snapshot gives detection the install folder, and the process table
  // gives the stop something inside it.
  os_.snapshot.processes = {desktop};
  os_.processes = {{7, "Claude.exe", desktop}};
  EXPECT_EQ(run("kill_client_process", R"({"clientId":"claude"})").value, true);
  // No running program was set for hermes, and the empty result becomes a JSON null with no error.
  EXPECT_EQ(run("detect_running_client_process", R"({"clientId":"hermes"})").value, nullptr);
  // A successful opening has nothing to return, so its value is null too.
  EXPECT_EQ(run("open_external_url", R"({"url":"https://a.example/?q=1&r=2"})").value, nullptr);
  const auto refused = run("open_external_url", R"({"url":"file:///etc/passwd"})");
  // A refused address has the status failed, unlike the unknown client id above.
  EXPECT_EQ(refused.status, commands::Answer::Status::failed);
  EXPECT_TRUE(refused.text.starts_with("无法打开浏览器: "));
}

}  // namespace
}  // namespace clients::process_manager
