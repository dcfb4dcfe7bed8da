// Claude Code's room: its models and base URL, the settings.json it owns (edited in place), the
// first-start mark, detection from each kind of install, the skill folder, the terminal launch
// and the configuration check — on real files in a throwaway home.
#include "clients/claude_code/claude_code_room.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <thread>

#include "clients/commands.h"
#include "clients/config_check.h"
#include "clients/injector.h"
#include "clients/injector_skills.h"
#include "clients/process_manager.h"
#include "formats/json_edit.h"
#include "support/temp_home.h"

namespace clients::claude_code {
namespace {

namespace fs = std::filesystem;
using injector_utils::InjectedModelItem;
using nlohmann::json;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

// Builds plan entries that carry an id and nothing else. The order is kept, and it matters: when
// no better match exists, the choice falls to an earlier entry.
std::vector<InjectedModelItem> models_of(std::initializer_list<const char*> ids) {
  std::vector<InjectedModelItem> out;
  for (const char* id : ids) out.push_back({id, std::nullopt});
  return out;
}

// Each role must get a model that the plan really has. In the first case the main model is the
// sonnet although "gpt-5.2" comes first, and each role finds its own family. With only an opus,
// all four roles share it. "Claude-3-7-Sonnet" is recognised despite its capitals. Without sonnet
// or opus, "claude-instant" becomes the main model and the haiku serves only as the small one. A
// plan with no Claude model uses its first entry everywhere and reports plan_has_claude as false.
TEST(ClaudeCodeModels, AlwaysModelsOfThePlan) {
  struct Case {
    std::vector<InjectedModelItem> models;
    std::string main, opus, sonnet, small;
    bool claude;
  };
  const Case cases[] = {
      {models_of({"gpt-5.2", "claude-haiku-4-5", "claude-sonnet-4-5", "claude-opus-4-1"}), "claude-sonnet-4-5",
       "claude-opus-4-1", "claude-sonnet-4-5", "claude-haiku-4-5", true},
      {models_of({"claude-opus-4-1"}), "claude-opus-4-1", "claude-opus-4-1", "claude-opus-4-1", "claude-opus-4-1", true},
      {models_of({"deepseek-v3", "Claude-3-7-Sonnet"}), "Claude-3-7-Sonnet", "Claude-3-7-Sonnet", "Claude-3-7-Sonnet",
       "Claude-3-7-Sonnet", true},
      {models_of({"claude-instant", "claude-haiku-4-5"}), "claude-instant", "claude-instant", "claude-instant",
       "claude-haiku-4-5", true},
      {models_of({"gpt-5.2", "deepseek-v3"}), "gpt-5.2", "gpt-5.2", "gpt-5.2", "gpt-5.2", false},
  };
  for (const auto& c : cases) {
    const ModelChoice choice = choose_models(c.models);
    SCOPED_TRACE(c.models.front().id);
    EXPECT_EQ(choice.main, c.main);
    EXPECT_EQ(choice.opus, c.opus);
    EXPECT_EQ(choice.sonnet, c.sonnet);
    EXPECT_EQ(choice.small, c.small);
    EXPECT_EQ(choice.plan_has_claude, c.claude);
  }
}

// A final "/v1" is dropped in either case, with or without a slash after it, because the CLI would
// otherwise ask for "/v1/v1/messages". Other path parts stay: ".../api/V1" becomes ".../api".
// Surrounding blanks and a closing slash go too.
TEST(ClaudeCodeBaseUrl, TheCliAddsV1MessagesItself) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:3000/v1", "http://127.0.0.1:3000"},
      {"https://gw.example.com/v1/", "https://gw.example.com"},
      {"https://gw.example.com/api/V1", "https://gw.example.com/api"},
      {"https://gw.example.com", "https://gw.example.com"},
      {"  https://gw.example.com/relay/  ", "https://gw.example.com/relay"},
  };
  for (const auto& [gateway, base] : cases) EXPECT_EQ(base_url_for(gateway), base) << gateway;
}

// A home in which no Claude Code can be found: PATH names a folder that does not exist and both
// spellings of the npm prefix are unset, so an install on the developer's machine cannot leak into
// a result. Tests add programs or change variables after construction.
struct Home {
  TempHome home;
  Home() {
    home.set_env("APPDATA", (home / "AppData" / "Roaming").string());
    home.set_env("LOCALAPPDATA", (home / "AppData" / "Local").string());
    home.set_env("NPM_CONFIG_PREFIX", std::nullopt);
    home.set_env("npm_config_prefix", std::nullopt);
    home.set_env("PATH", (home / "no-such-folder").string());
  }
  fs::path settings() const { return home / ".claude" / "settings.json"; }
};

// Goes through the general injection entry with this client's id, so the dispatch to the room is
// tested as well. The defaults are the address and key the assertions expect. On success the
// result holds the messages of the steps taken.
vornic::Result<std::vector<std::string>> inject(std::vector<InjectedModelItem> models,
                                                std::string gateway = "https://gw.example.com/v1",
                                                std::string key = "sk-vn-plan-key") {
  return injector::inject_client_configuration(kId, gateway, key, std::nullopt, std::nullopt, std::move(models));
}

// The env entries that injection writes. The first two hold the address and the key, the other six
// a model id.
const char* const kOwned[] = {"ANTHROPIC_BASE_URL",          "ANTHROPIC_AUTH_TOKEN",          "ANTHROPIC_MODEL",
                              "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL", "ANTHROPIC_DEFAULT_HAIKU_MODEL",
                              "ANTHROPIC_SMALL_FAST_MODEL",   "CLAUDE_CODE_SUBAGENT_MODEL"};

// Files as a person keeps them: comments, other env entries, permissions and hooks, odd layouts.
const std::pair<const char*, std::string> kPersonsSettings[] = {
    {"typical",
     "{\n  \"$schema\": \"https://json.schemastore.org/claude-code-settings.json\",\n  \"permissions\": {\n"
     "    \"allow\": [\"Bash(npm run lint)\"],\n    \"deny\": [\"Read(./.env)\"]\n  },\n  \"env\": {\n"
     "    \"DISABLE_TELEMETRY\": \"1\",\n    \"ANTHROPIC_MODEL\": \"claude-opus-4-1-20250805\"\n  },\n"
     "  \"hooks\": {\"PreToolUse\": [{\"matcher\": \"Bash\", \"hooks\": [{\"type\": \"command\", \"command\": \"echo hi\"}]}]},\n"
     "  \"model\": \"opus\"\n}\n"},
    {"comments and trailing commas", "// mine\n{\n  /* keep */ \"theme\": \"dark\", // t\n  \"env\": {\"FOO\": \"bar\",},\n}\n"},
    {"CRLF, tabs, no env", "{\r\n\t\"includeCoAuthoredBy\": false\r\n}\r\n"},
    {"empty", "{}"},
};

// Each layout is injected twice in its own home. The first run is compared as data and then line
// by line, the second must not touch the file.
TEST(ClaudeCodeInjection, OnlyTheOwnedEnvKeysChangeAndASecondInjectionWritesNothing) {
  for (const auto& [name, text] : kPersonsSettings) {
    SCOPED_TRACE(name);
    Home fixture;
    write_text(fixture.settings(), text);
    auto steps = inject(models_of({"gpt-5.2", "claude-sonnet-4-5", "claude-haiku-4-5"}));
    ASSERT_TRUE(steps) << steps.error();
    const std::string after = read_text(fixture.settings());

    // The expectation starts from the person's own text and sets only the owned keys, so comparing
    // whole documents reveals any other key that was lost, changed or added.
    json expected = json_edit::parse_jsonc(text).value();
    // Indexing a missing "env" inserts null, which is then replaced by an object. This serves the
    // layouts that have no env of their own.
    if (!expected["env"].is_object()) expected["env"] = json::object();
    expected["env"]["ANTHROPIC_BASE_URL"] = "https://gw.example.com";
    expected["env"]["ANTHROPIC_AUTH_TOKEN"] = "sk-vn-plan-key";
    // The sonnet fills these four although "gpt-5.2" is listed first; the haiku fills the two
    // background entries below.
    for (const char* key : {"ANTHROPIC_MODEL", "ANTHROPIC_DEFAULT_OPUS_MODEL", "ANTHROPIC_DEFAULT_SONNET_MODEL",
                            "CLAUDE_CODE_SUBAGENT_MODEL"})
      expected["env"][key] = "claude-sonnet-4-5";
    expected["env"]["ANTHROPIC_DEFAULT_HAIKU_MODEL"] = "claude-haiku-4-5";
    expected["env"]["ANTHROPIC_SMALL_FAST_MODEL"] = "claude-haiku-4-5";
    EXPECT_EQ(json_edit::parse_jsonc(after).value(), expected) << after;
    // Every line of the person's that names none of our keys is still there, byte for byte.
    std::size_t start = 0;
    // Splits at '\n'; a last line without one ends at the end of the text. For "{}" the end is 2,
    // the next start is 3 and the loop stops.
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      // Both '\r' and ',' are stripped because a new comma lands before the line ending: "false\r"
      // may become "false,\r", and only "false" is found in both.
      std::string line = text.substr(start, end - start);
      // A line may gain a comma when a key is added after it.
      while (!line.empty() && (line.back() == '\r' || line.back() == ',')) line.pop_back();
      // Lines that injection may have to reshape are left out: the one opening env, those with a
      // closing brace, the replaced model and the one-line env with FOO. The parsed comparison
      // above covers their content.
      bool ours = line.find("\"env\"") != std::string::npos || line.find('}') != std::string::npos ||
                  line.find("ANTHROPIC_MODEL") != std::string::npos || line.find("FOO") != std::string::npos;
      if (!ours) {
        EXPECT_NE(after.find(line), std::string::npos) << "lost: " << line << "\n" << after;
      }
      start = end + 1;
    }

    const auto stamp = fs::last_write_time(fixture.settings());
    // The pause lets a rewrite show up as a different time. Equal bytes alone would not reveal
    // that the same content had been written again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto again = inject(models_of({"gpt-5.2", "claude-sonnet-4-5", "claude-haiku-4-5"}));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_text(fixture.settings()), after);
    EXPECT_EQ(fs::last_write_time(fixture.settings()), stamp) << "a second injection rewrote the file";
    EXPECT_EQ(again->front(), "无变化，跳过 Claude Code settings.json");
  }
}

TEST(ClaudeCodeInjection, APlanWithoutClaudeModelsStillInjectsAndSaysWhichModel) {
  Home fixture;
  auto steps = inject(models_of({"gpt-5.2", "deepseek-v3"}));
  ASSERT_TRUE(steps) << steps.error();
  // The home had no settings file, so injection created this one. It has no comments and the
  // strict parser can read it.
  const json env = json::parse(read_text(fixture.settings()))["env"];
  for (const char* key : kOwned) {
    // These two hold the address and the key, not a model.
    if (std::string(key) == "ANTHROPIC_BASE_URL" || std::string(key) == "ANTHROPIC_AUTH_TOKEN") continue;
    EXPECT_EQ(env[key], "gpt-5.2") << key;
  }
  bool said = false;
  // Both pieces must be in the same message: the model that is used, and the remark that the plan
  // has no Claude model.
  for (const auto& step : *steps) said = said || (step.find("gpt-5.2") != std::string::npos && step.find("没有 Claude 模型") != std::string::npos);
  EXPECT_TRUE(said) << testing::PrintToString(*steps);
}

TEST(ClaudeCodeInjection, FirstStartMarkIsOneKeyOfThePersonsStateFile) {
  Home fixture;
  // This file lies beside the .claude folder, not inside it.
  const fs::path state = fixture.home / ".claude.json";
  const std::string person = "{\n  \"numStartups\": 12,\n  \"oauthAccount\": {\"emailAddress\": \"a@b.c\"},\n  \"projects\": {}\n}\n";
  write_text(state, person);
  ASSERT_TRUE(inject(models_of({"claude-sonnet-4-5"})));
  json expected = json::parse(person);
  expected["hasCompletedOnboarding"] = true;
  EXPECT_EQ(json::parse(read_text(state)), expected);
  // Parsed equality ignores layout. The raw search shows that the nested object kept its one-line
  // form and was not reformatted.
  EXPECT_NE(read_text(state).find("\"oauthAccount\": {\"emailAddress\": \"a@b.c\"}"), std::string::npos);

  // Already marked: the file is left alone.
  const std::string marked = "{\"hasCompletedOnboarding\": true, \"theme\": \"light\"}";
  write_text(state, marked);
  ASSERT_TRUE(inject(models_of({"claude-sonnet-4-5"})));
  // Compared as bytes, since a rewrite with the same data could still change the one-line layout.
  EXPECT_EQ(read_text(state), marked);
}

TEST(ClaudeCodeInjection, AFileThatCannotBeUnderstoodIsRefusedAndLeftAlone) {
  // An object cut off in the middle, valid JSON whose root is not an object, and text that is no
  // JSON. Each must give an error and leave its bytes as they were.
  for (const std::string& text : {std::string("{\"env\": {"), std::string("[1, 2]"), std::string("not json")}) {
    Home fixture;
    write_text(fixture.settings(), text);
    auto steps = inject(models_of({"claude-sonnet-4-5"}));
    EXPECT_FALSE(steps) << text;
    EXPECT_EQ(read_text(fixture.settings()), text);
  }
}

TEST(ClaudeCodeConfigCheck, ReadsBackWhatInjectionWrote) {
  Home fixture;
  ASSERT_TRUE(inject(models_of({"claude-sonnet-4-5"}), "https://gw.example.com/v1", "sk-vn-plan-key"));
  struct Case {
    const char* gateway;
    const char* key;
    bool gateway_matches, key_matches;
  };
  // The second case changes only the key and the third only the address, which shows that the two
  // matches are judged separately. The closing slash in the second does not spoil the address
  // match.
  const Case cases[] = {{"https://gw.example.com/v1", "sk-vn-plan-key", true, true},
                        {"https://gw.example.com/v1/", "sk-vn-other", true, false},
                        {"https://other.example.com/v1", "sk-vn-plan-key", false, true}};
  for (const auto& c : cases) {
    auto state = config_check::check_client_configuration(kId, c.gateway, c.key, std::nullopt);
    ASSERT_TRUE(state) << state.error();
    EXPECT_TRUE(state->found);
    EXPECT_EQ(state->client_id, kId);
    // Reports what the file holds, without "/v1", whatever address was asked about.
    EXPECT_EQ(state->gateway_url, "https://gw.example.com");
    EXPECT_EQ(state->gateway_matches, c.gateway_matches) << c.gateway;
    EXPECT_EQ(state->key_matches, c.key_matches) << c.key;
    // Only the start of the key is given out: "sk-vn-plan-key" becomes "sk-vn-…".
    EXPECT_EQ(state->key_hint, "sk-vn-…");
  }
}

TEST(ClaudeCodeSkill, MountedInTheSkillsFolderAndRestored) {
  Home fixture;
  const fs::path skill = fixture.home / ".claude" / "skills" / "ai-image-generator";
  EXPECT_FALSE(injector_skills::check_image_skill_status(kId));
  auto mounted = injector_skills::inject_image_skill_unified(kId, "https://gw.example.com/v1", "sk-vn-plan-key", std::nullopt);
  ASSERT_TRUE(mounted) << mounted.error();
  EXPECT_TRUE(fs::is_regular_file(skill / "SKILL.md"));
  EXPECT_TRUE(fs::is_regular_file(skill / "scripts" / "generate.py"));
  // rfind with position 0 can match only at the very start, so the front matter must open the
  // file.
  EXPECT_EQ(read_text(skill / "SKILL.md").rfind("---\nname: \"ai-image-generator\"", 0), 0u);
  EXPECT_TRUE(injector_skills::check_image_skill_status(kId));
  auto restored = injector_skills::restore_image_skill_unified(kId);
  ASSERT_TRUE(restored) << restored.error();
  // The folder itself has to go, not just the files in it.
  EXPECT_FALSE(fs::exists(skill));
  EXPECT_FALSE(injector_skills::check_image_skill_status(kId));
}

#ifndef _WIN32
// The default script exits with 0 and prints nothing, so no version can come from its output. Mode
// 0755 is needed because a file without the execute bit does not count as an install.
void make_program(const fs::path& path, const std::string& script = "#!/bin/sh\nexit 0\n") {
  write_text(path, script);
  ::chmod(path.c_str(), 0755);
}

// Runs the detection of all clients and picks this one's record. ADD_FAILURE does not leave the
// function, so an empty record is returned and the caller's checks can still run.
detector::DetectedClientInfo detect_claude_code() {
  for (auto& record : detector::detect_all_clients()) {
    if (record.id == kId) return record;
  }
  ADD_FAILURE() << "no claude-code record";
  return {};
}

TEST(ClaudeCodeDetection, EachKindOfInstall) {
  struct Case {
    const char* name;
    std::function<void(Home&)> install;
    std::string path;  // relative to home, "" = not installed
    std::string version;
  };
  const Case cases[] = {
      {"nothing", [](Home&) {}, "", ""},
      {"npm prefix from NPM_CONFIG_PREFIX",
       [](Home& h) {
         make_program(h.home / "npm-global" / "bin" / "claude");
         write_text(h.home / "npm-global" / "lib" / "node_modules" / "@anthropic-ai" / "claude-code" / "package.json",
                    "{\"name\": \"@anthropic-ai/claude-code\", \"version\": \"2.1.351\"}");
         h.home.set_env("NPM_CONFIG_PREFIX", (h.home / "npm-global").string());
       },
       "npm-global/bin/claude", "v2.1.351"},
      {"npm prefix from ~/.npmrc",
       [](Home& h) {
         make_program(h.home / ".npm-packages" / "bin" / "claude");
         // The prefix has to be found after another entry, with blanks around "=", and its "~"
         // resolved to the home folder.
         write_text(h.home / ".npmrc", "fund=false\nprefix = ~/.npm-packages\n");
       },
       ".npm-packages/bin/claude", "命令行工具"},
      {"native installer",
       [](Home& h) {
         make_program(h.home / ".local" / "share" / "claude" / "versions" / "2.1.300");
         fs::create_directories(h.home / ".local" / "bin");
         // The expected path is the link in .local/bin, while the version is taken from the name
         // of its target.
         fs::create_symlink(h.home / ".local" / "share" / "claude" / "versions" / "2.1.300",
                            h.home / ".local" / "bin" / "claude");
       },
       ".local/bin/claude", "v2.1.300"},
      {"on PATH",
       [](Home& h) {
         make_program(h.home / "tools" / "claude");
         // The first entry does not exist, so the search has to go on to the second.
         h.home.set_env("PATH", (h.home / "empty").string() + ":" + (h.home / "tools").string());
       },
       "tools/claude", "命令行工具"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home fixture;
    c.install(fixture);
    const auto record = detect_claude_code();
    EXPECT_EQ(record.name, "Claude Code");
    // Checked before the branch below: the settings path is reported even when nothing is
    // installed.
    EXPECT_EQ(record.config_path, (fixture.home / ".claude" / "settings.json").string());
    EXPECT_EQ(record.installed, !c.path.empty());
    if (c.path.empty()) {
      EXPECT_EQ(record.install_path, std::nullopt);
      EXPECT_EQ(record.source, std::nullopt);
      continue;
    }
    EXPECT_EQ(record.install_path, (fixture.home / c.path).string());
    EXPECT_EQ(record.version, c.version);
    EXPECT_EQ(record.source, "standard_path");
  }
}

// Name and folder are right, so only the missing permission can keep the file from being detected.
TEST(ClaudeCodeDetection, AFileOnPathThatCannotRunIsNotAnInstall) {
  Home fixture;
  write_text(fixture.home / "tools" / "claude", "not a program");  // no execute bit
  fixture.home.set_env("PATH", (fixture.home / "tools").string());
  EXPECT_FALSE(detect_claude_code().installed);
}

// A stand-in terminal that records the folder it was started in and what it was asked to run.
void stand_in_terminal(const fs::path& folder, const std::string& name, const fs::path& log) {
  // Writes the working folder and then one argument per line to a temporary name, and renames it
  // at the end, so wait_for never reads a half-written log. mv has an absolute path because PATH
  // holds only the test's own folder; pwd and printf are built into the shell.
  make_program(folder / name, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + log.string() +
                                  ".tmp' && /bin/mv '" + log.string() + ".tmp' '" + log.string() + "'\n");
}

// The terminal runs as a separate process and may write after the launch has returned. Polls up to
// 200 times 25 ms, about 5 seconds, then returns a marker text so that the comparison fails with a
// readable message.
std::string wait_for(const fs::path& path) {
  for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return fs::exists(path) ? read_text(path) : std::string("(nothing recorded)");
}

TEST(ClaudeCodeLaunch, OpensTheDetectedCliInATerminalInTheHomeFolder) {
  struct Case {
    const char* terminal;
    std::string expected_args;  // after the working folder line; %C = the program, %H = home
  };
  const Case cases[] = {
      {"x-terminal-emulator", "-e\n%C\n"},
      {"gnome-terminal", "--working-directory=%H\n--\n%C\n"},
      {"konsole", "--workdir\n%H\n-e\n%C\n"},
      {"xterm", "-e\n%C\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    Home fixture;
    const fs::path log = fixture.home / "terminal.log";
    make_program(fixture.home / ".local" / "bin" / "claude");
    stand_in_terminal(fixture.home / "terms", c.terminal, log);
    // Only this one terminal is on PATH, so the launch cannot pick another. The CLI is still
    // found, through .local/bin in the home.
    fixture.home.set_env("PATH", (fixture.home / "terms").string());
    auto launched = process_manager::launch_client_app(kId, std::nullopt);
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_NE(launched->find(c.terminal), std::string::npos) << *launched;
    // The recorded folder is compared in its resolved form, as the temporary folder may be reached
    // through a link. The %H arguments below use the path as given.
    std::string expected = fs::canonical(fixture.home.path()).string() + "\n" + c.expected_args;
    const std::string program = (fixture.home / ".local" / "bin" / "claude").string();
    // Each pass replaces one marker and the loop ends when none is left, so the inserted path must
    // not contain the marker itself.
    for (std::size_t at; (at = expected.find("%C")) != std::string::npos;) expected.replace(at, 2, program);
    for (std::size_t at; (at = expected.find("%H")) != std::string::npos;) expected.replace(at, 2, fixture.home.path().string());
    EXPECT_EQ(wait_for(log), expected);
  }
}

// With neither CLI nor terminal present, the missing CLI is what gets reported. Once the program
// exists, the same call gets as far as the terminal search, which fails because PATH names a
// missing folder.
TEST(ClaudeCodeLaunch, ClearErrorsWhenThereIsNoTerminalOrNoCli) {
  Home fixture;
  auto none = process_manager::launch_client_app(kId, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("未在本机检测到【Claude Code】"), std::string::npos) << none.error();

  make_program(fixture.home / ".local" / "bin" / "claude");
  auto no_terminal = process_manager::launch_client_app(kId, std::nullopt);
  ASSERT_FALSE(no_terminal);
  EXPECT_NE(no_terminal.error().find("未找到可用的终端程序"), std::string::npos) << no_terminal.error();
}
#endif

}  // namespace
}  // namespace clients::claude_code
