/*
 * Checks which evidence the detector accepts for each client, in what order, and what it then
 * reports. Tests create files in a temporary home, script os_, and pass a custom path, process
 * list and shortcut list (plus start apps for Codex) to a detect function; expect_record()
 * compares the result. The source field names the rule that won: custom path first, then start app
 * for Codex, running process, shortcut, standard location, and for Codex the protocol fallback.
 * The helper searches are tested separately, and DetectCommandTest goes through the command table,
 * so argument handling is covered too.
 */
#include "clients/detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "clients/commands.h"
#include "platform/fake/fake_os.h"
#include "support/empty_machine.h"
#include "support/temp_home.h"

namespace clients::detector {
namespace {

using platform::fake::FakeOs;
using testing_support::TempHome;

using testing_support::ScopedOs;

// A machine with nothing installed: profile, LOCALAPPDATA, APPDATA and ProgramFiles in a temporary folder.
class DetectorTest : public testing_support::EmptyMachineTest {};

// Filled by position in braces, so the field order is part of every table below. A nullopt demands
// that the record's field be empty; it does not mean "unchecked".
struct Expect {
  bool installed;
  std::optional<std::string> install_path;  // relative to home unless absolute or a link
  std::optional<std::string> version;
  bool is_running;
  std::optional<std::string> source;
};

// Compares the values verbatim, so paths must be given in full, as touch() and at() return them.
// EXPECT rather than ASSERT lets one run report every differing field; in loops the caller adds
// SCOPED_TRACE, since failures point into this helper.
void expect_record(const DetectedClientInfo& info, const Expect& e) {
  EXPECT_EQ(info.installed, e.installed);
  EXPECT_EQ(info.install_path, e.install_path);
  EXPECT_EQ(info.version, e.version);
  EXPECT_EQ(info.is_running, e.is_running);
  EXPECT_EQ(info.source, e.source);
}

TEST_F(DetectorTest, EmptyMachineGivesFiveNotFoundRecordsWithAllNineKeysInOrder) {
  const auto records = detect_all_clients();
  // ASSERT, because the lines below index up to records[5] and would read past the end of a
  // shorter list. The sixth record, claude-code, is checked on its own before the loop over the
  // other five.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[5].id, "claude-code");
  EXPECT_EQ(records[5].config_path, at(".claude/settings.json"));
  expect_record(records[5], {false, std::nullopt, std::nullopt, false, std::nullopt});
  const char* ids[] = {"codex", "claude", "opencode", "hermes", "clawbot"};
  const std::string configs[] = {at(".codex/config.toml"), at("AppData/Roaming/Claude/claude_desktop_config.json"),
                                 at(".opencode/config.json"), at(".hermes/config.yaml"),
                                 at(".openclaw/openclaw.json")};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(records[i].id, ids[i]);
    expect_record(records[i], {false, std::nullopt, std::nullopt, false, std::nullopt});
    EXPECT_EQ(records[i].config_path, configs[i]);
    EXPECT_TRUE(records[i].download_url.starts_with("https://"));
  }
  // Counts matching log entries, so a detector that took its own snapshot for each client would
  // raise this above 1.
  EXPECT_EQ(std::count(os_.log.begin(), os_.log.end(), "discovery_snapshot"), 1) << "one snapshot per pass";

  // ordered_json keeps keys as written, so comparing the dumped text below also fails on a
  // reordered key or on a null field that was left out.
  nlohmann::ordered_json expected = nlohmann::ordered_json::parse(R"({
    "id": "claude", "name": "Claude 桌面版本", "installed": false, "install_path": null,
    "version": null, "is_running": false, "config_path": "", "download_url": "https://claude.ai/download",
    "source": null})");
  // The path lies in the temporary folder and is known only at run time. Assigning to an existing
  // key keeps its position, which is why the literal holds an empty placeholder.
  expected["config_path"] = configs[1];
  EXPECT_EQ(to_json(records[1]).dump(), expected.dump());
}

TEST_F(DetectorTest, RecordJsonReplacesInvalidUtf8AndKeepsOrder) {
  DetectedClientInfo info;
  info.id = "codex";
  // The byte 0xFF can't occur in valid UTF-8. The slash after it also ends the hex escape, which
  // would otherwise swallow any following hex digits.
  info.install_path = std::string("/opt/\xff/Codex.exe");
  const auto json = to_json(info);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "installed", "install_path", "version", "is_running",
                                            "config_path", "download_url", "source"}));
  // EF BF BD is U+FFFD in UTF-8: one bad byte becomes one replacement character. The swap is
  // already done in the JSON value, so a later dump() doesn't meet invalid text, on which the
  // library throws by default.
  EXPECT_EQ(json["install_path"], "/opt/\xEF\xBF\xBD/Codex.exe");
}

// A folder must be called exactly "bin", in any case and with either separator: "cabin",
// "binaries" and the file "bin.exe" don't count. Under share/claude it is the versions folder that
// marks a command-line install, since the configuration file beside it gives false.
TEST(IsCliOrBinPath, TellsCommandLineInstallsFromDesktopBuilds) {
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {
      {"C:\\Tools\\codex\\bin", true},
      {"C:\\Tools\\codex\\BIN", true},
      {"/usr/local/bin", true},
      {"C:\\Tools\\Bin\\Codex.exe", true},
      {"/home/u/.local/bin/codex", true},
      {"C:\\Users\\u\\AppData\\Roaming\\npm\\node_modules\\@openai\\codex\\codex.exe", true},
      {"C:\\x\\codex-cli\\codex.exe", true},
      {"C:\\x\\Codex-Command-Runner.exe", true},
      {"C:\\x\\codex-core-command-runner.exe", true},
      {"C:\\x\\codex-chrome-native-host.exe", true},
      {"/home/u/.local/share/claude/versions/2.0.14", true},
      {"C:\\Users\\u\\.local\\share\\claude\\versions\\2.0.14.exe", true},
      {"/home/u/.local/share/claude/claude_desktop_config.json", false},
      {"/opt/Claude/claude", false},
      {"C:\\Program Files\\Codex\\Codex.exe", false},
      {"C:\\Program Files\\binaries\\Codex.exe", false},
      {"C:\\cabin\\Codex.exe", false},
      {"C:\\x\\bin.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_cli_or_bin_path(c.path), c.expected) << c.path;
}

// Unset and empty are different inputs: the erased LOCALAPPDATA is rebuilt from the home folder,
// while APPDATA set to "" stays an empty path and gets no fallback.
TEST_F(DetectorTest, SystemDirectoriesUseSetVariablesAsTheyStandAndFallBackWhenUnset) {
  os_.environment.erase("LOCALAPPDATA");
  os_.environment["APPDATA"] = "";
  os_.environment.erase("ProgramFiles");
  auto dirs = get_system_directories();
  EXPECT_EQ(dirs.home, home_.path());
  EXPECT_EQ(dirs.local_app_data, home_.path() / "AppData" / "Local");
  EXPECT_EQ(dirs.app_data, fs::path(""));
#ifdef _WIN32
  EXPECT_EQ(dirs.program_files, fs::path("C:\\Program Files"));
#else
  // No drive paths elsewhere: read as text they would name folders relative to the working folder.
  EXPECT_EQ(dirs.program_files, fs::path());
#endif

  // LOCALAPPDATA is still erased here, so its fallback must follow the replaced home folder as
  // well. Each call reads the environment afresh; the dirs computed above don't change.
  os_.profile.reset();
  EXPECT_EQ(get_system_directories().home, fs::path("C:\\Users\\Default"));
  EXPECT_EQ(get_system_directories().local_app_data, fs::path("C:\\Users\\Default") / "AppData" / "Local");
}

TEST(FindFromProcs, TakesTheFirstPathInListOrderAndSkipsCommandLinePaths) {
  const ProcessList procs = {"C:\\npm\\node_modules\\codex\\codex.exe", "C:\\Apps\\ChatGPT\\ChatGPT.exe",
                             "C:\\Apps\\Codex\\Codex.exe"};
  // "codex.exe" is the first keyword, but the ChatGPT path comes first in the list.
  EXPECT_EQ(find_from_procs(procs, {"codex.exe", "chatgpt.exe"}), "C:\\Apps\\ChatGPT\\ChatGPT.exe");
  EXPECT_EQ(find_from_procs(procs, {"claude"}), std::nullopt);
  // The keyword matches, yet the bin folder alone is enough to drop the path, leaving no result.
  EXPECT_EQ(find_from_procs({"C:\\Tools\\bin\\openclaw.exe"}, {"openclaw"}), std::nullopt);
}

TEST_F(DetectorTest, ClaudeDesktopIsNotTakenFromARunningClaudeCode) {
  // the processes a running Claude Code leaves in the list: the native installer's program, the
  // npm package's and its command; the desktop app's own process is still found after them
  const ProcessList procs = {(home_.path() / ".local/share/claude/versions/2.0.14").make_preferred().string(),
                             "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js",
                             (home_.path() / ".local/bin/claude").make_preferred().string()};
  // All three paths contain "claude", so a bare keyword match would report the desktop app as
  // installed. With no files on disk, nothing else could set the flag either.
  EXPECT_FALSE(detect_claude(std::nullopt, procs, {}).installed);
  ProcessList with_desktop = procs;
  // Appended last, so the match also proves that a skipped path doesn't end the search.
  with_desktop.push_back("/opt/Claude/claude");
  const auto record = detect_claude(std::nullopt, with_desktop, {});
  EXPECT_EQ(record.install_path, std::optional<std::string>("/opt/Claude/claude"));
  EXPECT_EQ(record.source, std::optional<std::string>("running_process"));
}

TEST_F(DetectorTest, FindFromShortcutsSkipsDeletedAndCommandLineTargets) {
  const std::string live = touch("Apps/Claude/Claude.exe");
  const std::string in_bin = touch("bin/Claude.exe");
  const ShortcutList shortcuts = {
      {"claude.lnk", at("Apps/Gone/Claude.exe")},  // target deleted since
      {"claude (cli).lnk", in_bin},
      {"assistant.lnk", live},  // the keyword is only in the target
  };
  // The first two entries have the keyword in their names but fail on their targets: one no longer
  // exists, the other lies under bin. The third is found through its target path alone, although
  // its own name says nothing of claude.
  EXPECT_EQ(find_from_shortcuts(shortcuts, {"claude"}), live);
  // The folder does exist, because touch() put Claude.exe in it above, so it is refused for being
  // a folder and not for being absent.
  EXPECT_EQ(find_from_shortcuts({{"claude.lnk", at("Apps/Claude")}}, {"claude"}), std::nullopt)
      << "a folder is not a shortcut target";
}

TEST_F(DetectorTest, FindInSubdirectoriesLooksExactlyTwoLevelsDown) {
  const fs::path root = under("root");
  touch("root/X.exe");
  touch("root/a/b/c/X.exe");
  // Both files sit just outside the searched range: X.exe directly in the root is level zero, and
  // a/b/c is level three.
  EXPECT_EQ(find_in_subdirectories(root, "X.exe"), std::nullopt);
  touch("root/a/b/X.exe");
  EXPECT_EQ(find_in_subdirectories(root, "X.exe"), root / "a" / "b" / "X.exe");
  touch("root/a/X.exe");
  // The deeper a/b/X.exe is still there, so this checks precedence, not mere presence.
  EXPECT_EQ(find_in_subdirectories(root, "X.exe"), root / "a" / "X.exe") << "a folder before its subfolders";
  // A root that doesn't exist gives no result instead of an exception, so callers needn't check
  // for it first.
  EXPECT_EQ(find_in_subdirectories(home_ / "missing", "X.exe"), std::nullopt);

  const fs::path two = under("two");
  touch("two/a/Y.exe");
  touch("two/b/Y.exe");
  // Directory iteration order is unspecified, so the test asks the file system which folder it
  // lists first rather than assuming "a" precedes "b". This holds as long as the folder isn't
  // changed between the two listings.
  const fs::path first_listed = fs::directory_iterator(two)->path();
  EXPECT_EQ(find_in_subdirectories(two, "Y.exe"), first_listed / "Y.exe");
}

// One row of the rule table. setup may be nullptr, which makes an empty std::function, and then
// the row runs on the bare machine.
struct CodexCase {
  const char* name;
  std::function<void(DetectorTest&, FakeOs&)> setup;
  std::optional<std::string> custom;
  Expect expect;
};

TEST_F(DetectorTest, CodexRulesInOrder) {
  const std::string app_id = "OpenAI.Codex_2p2nqsd0c76g0!App";
  // Creates the one file the protocol fallback depends on. Rows expecting a rejected custom path
  // use it so that the rejection shows as protocol_fallback instead of an empty record.
  auto config = [](DetectorTest& t, FakeOs&) { t.touch(".codex/config.toml"); };
  const CodexCase cases[] = {
      {"nothing", nullptr, std::nullopt, {false, std::nullopt, std::nullopt, false, std::nullopt}},
      {"configuration alone: protocol fallback", config, std::nullopt,
       {true, "codex://", "协议关联", false, "protocol_fallback"}},
      {"custom codex:// accepted without existence", nullptr, "codex://",
       {true, "codex://", "已自定义", false, "custom"}},
      {"custom app path accepted without existence", nullptr, "shell:AppsFolder\\Some.App!Id",
       {true, "shell:AppsFolder\\Some.App!Id", "已自定义", false, "custom"}},
      {"custom of spaces is no custom path", config, "   ",
       {true, "codex://", "协议关联", false, "protocol_fallback"}},
      {"missing custom file is ignored", config, "/nowhere/Codex.exe",
       {true, "codex://", "协议关联", false, "protocol_fallback"}},
      {"start app wins over a running process; running check still true",
       [&](DetectorTest&, FakeOs& os) {
         // This drives is_running for a start-app hit. The next row finds the same app without a
         // running image and expects false.
         os.running_images = {"codex.exe"};
         os.snapshot.start_apps = {{"codex", app_id}};
         os.snapshot.processes = {"C:\\Apps\\Codex\\Codex.exe"};
       },
       std::nullopt, {true, "shell:AppsFolder\\" + app_id, "MSIX/Windows桌面应用", true, "uwp_appx"}},
      {"start app matched by its id alone",
       [&](DetectorTest&, FakeOs& os) { os.snapshot.start_apps = {{"chatgpt", app_id}}; }, std::nullopt,
       {true, "shell:AppsFolder\\" + app_id, "MSIX/Windows桌面应用", false, "uwp_appx"}},
      {"running process forces is_running",
       [](DetectorTest&, FakeOs& os) { os.snapshot.processes = {"C:\\Apps\\Codex\\Codex.exe"}; }, std::nullopt,
       {true, "C:\\Apps\\Codex\\Codex.exe", "进程运行中", true, "running_process"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DetectorTest& self = *this;
    std::error_code ignored;
    // Rows share one fixture, so the configuration file, running images and snapshot left by the
    // row before must go first; a leftover .codex folder would turn "not found" into
    // protocol_fallback. The error_code overload keeps a failed removal from throwing.
    fs::remove_all(home_ / ".codex", ignored);
    os_.running_images.clear();
    os_.snapshot = {};
    // Calling an empty std::function throws std::bad_function_call, hence the test first.
    if (c.setup) c.setup(self, os_);
    // The detector receives the lists as arguments, so setup must have filled the snapshot before
    // this line.
    const auto info = detect_codex(c.custom, os_.snapshot.processes, os_.snapshot.shortcuts, os_.snapshot.start_apps);
    expect_record(info, c.expect);
  }
}

TEST_F(DetectorTest, CodexCustomPathUnderNodeModulesIsIgnoredEvenWhenItExists) {
  const std::string cli = touch("npm/node_modules/@openai/codex/codex.exe");
  const std::string standard = touch("AppData/Local/Programs/OpenAI Codex/Codex.exe");
  const auto info = detect_codex(cli, {}, {}, {});
  // The rejected custom path doesn't end detection: the search goes on and finds the standard
  // location. Without that second file, this couldn't be told from giving up.
  expect_record(info, {true, standard, "桌面独立版", false, "standard_path"});

  const std::string desktop = touch("Apps/Codex/Codex.exe");
  // The standard file still exists, so an acceptable custom path is shown to win over it.
  expect_record(detect_codex(desktop, {}, {}, {}), {true, desktop, "已自定义", false, "custom"});
}

TEST_F(DetectorTest, CodexShortcutThenStandardLocations) {
  const std::string target = touch("Apps/OpenAI/Codex.exe");
  expect_record(detect_codex(std::nullopt, {}, {{"openai codex.lnk", target}}, {}),
                {true, target, "快捷方式", false, "desktop_shortcut"});

  // Locations are created from later to earlier. The fifth is found while alone; once the fourth
  // exists it must win with the fifth still in place, which proves the order.
  const std::string fifth = touch("Program Files/OpenAI Codex/Codex.exe");
  expect_record(detect_codex(std::nullopt, {}, {}, {}), {true, fifth, "桌面独立版", false, "standard_path"});
  const std::string fourth = touch("AppData/Local/codex/Codex.exe");
  expect_record(detect_codex(std::nullopt, {}, {}, {}), {true, fourth, "桌面独立版", false, "standard_path"});
}

TEST_F(DetectorTest, CodexFirstStandardLocationUnderBinFallsBackToTheProtocol) {
  // Puts the whole local data folder beneath one called "bin", so an otherwise normal standard
  // location now counts as a command-line path.
  os_.environment["LOCALAPPDATA"] = at("bin/Local");
  touch("bin/Local/codex/Codex.exe");
  touch("Program Files/Codex/Codex.exe");  // a later location is not tried
  expect_record(detect_codex(std::nullopt, {}, {}, {}), {false, std::nullopt, std::nullopt, false, std::nullopt});
  touch(".codex/config.toml");
  expect_record(detect_codex(std::nullopt, {}, {}, {}), {true, "codex://", "协议关联", false, "protocol_fallback"});
}

TEST_F(DetectorTest, RunningCheckTriesImageNamesInOrderAndStopsAtTheFirstHit) {
  os_.running_images = {"claude.exe"};  // tasklist compares without case: "Claude.exe" already answers
  EXPECT_TRUE(detect_claude(std::nullopt, {}, {}).is_running);
  // Comparing the whole log proves two things: the check stopped after one name, and the detector
  // made no other logged call to the OS layer.
  EXPECT_EQ(os_.log, (std::vector<std::string>{"is_process_running Claude.exe"}));

  // The log accumulates over the whole test, so it is emptied before each part that compares it in
  // full.
  os_.log.clear();
  os_.running_images = {"claw.exe"};
  EXPECT_TRUE(detect_clawbot(std::nullopt, {}, {}).is_running);
  // Three misses come before the hit on the fourth name. Names differing only in case are asked
  // separately, so a change to the list shows up here.
  EXPECT_EQ(os_.log, (std::vector<std::string>{"is_process_running openclaw.exe", "is_process_running OpenClaw.exe",
                                                 "is_process_running clawbot.exe", "is_process_running claw.exe"}));
  os_.log.clear();
  os_.running_images.clear();
  EXPECT_FALSE(detect_codex(std::nullopt, {}, {}, {}).is_running);
  // With nothing running, every candidate is asked, so this log is the complete Codex list,
  // including the two names without ".exe".
  EXPECT_EQ(os_.log, (std::vector<std::string>{"is_process_running codex.exe", "is_process_running Codex.exe", "is_process_running ChatGPT.exe",
                                                 "is_process_running Codex", "is_process_running ChatGPT"}));
}

// Evidence is added from weakest to strongest and none is removed, so each expectation also shows
// the new rule beating those before it.
TEST_F(DetectorTest, ClaudeRules) {
  // A missing custom path is ignored; then configuration alone, then a standard location.
  expect_record(detect_claude("/no/such/Claude.exe", {}, {}),
                {false, std::nullopt, std::nullopt, false, std::nullopt});
  touch("AppData/Roaming/Claude/claude_desktop_config.json");
  // Configuration alone counts as installed but yields no path. The version is the fixed text that
  // goes with standard_path hits; the files made here are not asked for one.
  expect_record(detect_claude("/no/such/Claude.exe", {}, {}), {true, std::nullopt, "v0.8.1", false, "standard_path"});
  const std::string third = touch("Program Files/Claude/Claude.exe");
  expect_record(detect_claude(std::nullopt, {}, {}), {true, third, "v0.8.1", false, "standard_path"});
  const std::string first = touch("AppData/Local/Programs/Claude/Claude.exe");
  expect_record(detect_claude(std::nullopt, {}, {}), {true, first, "v0.8.1", false, "standard_path"});

  const std::string linked = touch("Links/Claude.exe");
  expect_record(detect_claude(std::nullopt, {}, {{"claude.lnk", linked}}),
                {true, linked, "快捷方式", false, "desktop_shortcut"});
  // No image is scripted as running, so is_running comes from the process rule itself: a path
  // taken from the process list implies a running client.
  expect_record(detect_claude(std::nullopt, {"C:\\Claude\\claude.exe"}, {{"claude.lnk", linked}}),
                {true, "C:\\Claude\\claude.exe", "进程运行中", true, "running_process"});
  // A custom folder counts; it is reported exactly as given.
  const std::string custom = at("Links") + "/";
  // The custom path wins over the process, and is_running is false although claude.exe is in the
  // list: the flag follows from the list only when the process rule supplies the path.
  expect_record(detect_claude(custom, {"C:\\Claude\\claude.exe"}, {}), {true, custom, "已自定义", false, "custom"});
}

TEST_F(DetectorTest, OpenCodeConfigurationAloneCountsAsInstalled) {
  touch(".opencode/config.json");
  // Installed without a path, as for Claude; callers must therefore not take installed to mean
  // that install_path is set.
  expect_record(detect_opencode(std::nullopt, {}, {}), {true, std::nullopt, "v1.2.0", false, "standard_path"});
  const std::string third = touch("Program Files/OpenCode/OpenCode.exe");
  // The configuration file remains, yet the record now has a path: an executable is preferred to
  // configuration alone, and below the per-user location to Program Files.
  expect_record(detect_opencode(std::nullopt, {}, {}), {true, third, "v1.2.0", false, "standard_path"});
  const std::string first = touch("AppData/Local/Programs/OpenCode/OpenCode.exe");
  expect_record(detect_opencode(std::nullopt, {}, {}), {true, first, "v1.2.0", false, "standard_path"});
}

TEST_F(DetectorTest, HermesPrefersFolderSearchHitsAndIgnoresConfigurationAlone) {
  touch(".hermes/config.yaml");
  // Unlike Claude and OpenCode, Hermes needs an executable; its configuration file by itself
  // leaves the record empty.
  expect_record(detect_hermes(std::nullopt, {}, {}), {false, std::nullopt, std::nullopt, false, std::nullopt});

  const std::string fixed = touch("AppData/Local/Programs/Hermes/hermes.exe");
  expect_record(detect_hermes(std::nullopt, {}, {}), {true, fixed, "v0.9.8", false, "standard_path"});
  // One level below AppData/Local/hermes, so the folder search finds it, and it must beat the
  // fixed location created just before.
  const std::string upper = touch("AppData/Local/hermes/app-1/Hermes.exe");
  // Probes for a spelling that was never created. It can exist only if the file system ignores
  // case.
  if (fs::exists(under("AppData/Local/hermes/app-1/HERMES.EXE"))) {
    // A file system that ignores case finds the file under both names; the "hermes.exe" hit
    // comes first and carries the searched name.
    expect_record(detect_hermes(std::nullopt, {}, {}),
                  {true, at("AppData/Local/hermes/app-1/hermes.exe"), "v0.9.8", false, "standard_path"});
    // The remaining checks need "Hermes.exe" and "hermes.exe" to be different names, which can't
    // be shown on such a file system.
    return;
  }
  expect_record(detect_hermes(std::nullopt, {}, {}), {true, upper, "v0.9.8", false, "standard_path"});
  const std::string lower = touch("AppData/Local/hermes/app-2/current/hermes.exe");
  // The lower-case file is a level deeper (app-2/current) and still wins: that name is searched
  // through both levels before "Hermes.exe" is tried.
  expect_record(detect_hermes(std::nullopt, {}, {}), {true, lower, "v0.9.8", false, "standard_path"});
}

TEST_F(DetectorTest, OpenClawUnderBinIsSkippedByTheProcessRuleButFoundAtItsStandardLocation) {
  const std::string exe = touch(".openclaw/bin/openclaw.exe");
  // Both rules would report the same path, so source and is_running tell them apart:
  // running_process would have set the flag to true, while standard_path leaves it false here. The
  // bin folder that blocks the process rule doesn't block this standard location.
  expect_record(detect_clawbot(std::nullopt, {exe}, {}),
                {true, exe, "v2026.1.24", false, "standard_path"});
}

class DetectCommandTest : public DetectorTest {
 protected:
  // Builds a new command table for each call, so no state kept in the table can carry over from
  // one answer to the next.
  commands::Answer run(const commands::Json& args) {
    return commands::build_command_table().dispatch("detect_installed_clients", args);
  }
  // Lets tests pass JSON as literal text. Without this overload a literal could convert to a JSON
  // string value instead of being parsed.
  commands::Answer run(const char* args) { return run(commands::Json::parse(args)); }
};

// Keys must equal the client ids exactly: "Claude" differs in case and "openclaw" is not the id
// "clawbot", so both are ignored without an error, even though the file they name exists.
TEST_F(DetectCommandTest, CustomPathsAbsentNullEmptyOrForeignAreTheSame) {
  const std::string custom = touch("Custom/Claude.exe");
  const auto baseline = run("{}");
  ASSERT_EQ(baseline.status, commands::Answer::Status::ok) << baseline.text;
  ASSERT_EQ(baseline.value.size(), 6u);
  const commands::Json foreign = {{"customPaths", {{"Claude", custom}, {"openclaw", custom}}}};
  for (const commands::Json& args : {commands::Json::parse(R"({"customPaths":null})"),
                                     commands::Json::parse(R"({"customPaths":{}})"), foreign}) {
    const auto answer = run(args);
    ASSERT_EQ(answer.status, commands::Answer::Status::ok) << answer.text;
    // Compares the full answers as text, so any difference in any of the records fails, not just
    // one in the source field.
    EXPECT_EQ(answer.value.dump(), baseline.value.dump()) << args.dump();
  }
  const auto with_claude = run(commands::Json{{"customPaths", {{"claude", custom}}}});
  ASSERT_EQ(with_claude.status, commands::Answer::Status::ok);
  // Same file as in the ignored case above; only the key's spelling changed. Index 1 is claude,
  // and the lines below check that a custom path doesn't move the other records.
  EXPECT_EQ(with_claude.value[1]["source"], "custom");
  EXPECT_EQ(with_claude.value[1]["install_path"], custom);
  EXPECT_EQ(with_claude.value[0]["id"], "codex");
  EXPECT_EQ(with_claude.value[4]["id"], "clawbot");

  // Null is accepted as absent, but a value of the wrong type is refused as bad arguments instead
  // of being ignored like an unknown key.
  EXPECT_EQ(run(R"({"customPaths":"x"})").status, commands::Answer::Status::bad_arguments);
}

}  // namespace
}  // namespace clients::detector
