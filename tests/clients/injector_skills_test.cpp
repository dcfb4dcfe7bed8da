/*
 * Checks the image skill from its rendered files up to the commands that expose it. Each test
 * builds a temporary home folder, calls mount, restore or status functions that find their paths
 * from that home, and then reads the files back. Mounts and restores return a list of step texts,
 * or an error text, and these are compared literally, so changing a message means changing it here
 * too. The Codex tests centre on edits to config.toml, the Claude tests on the desktop JSON file
 * and on a skill folder shared by two clients. The last tests go through the unified entry points
 * and the command table.
 */
#include "clients/injector_skills.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "clients/commands.h"
#include "support/temp_home.h"
#include "support/without_profile.h"

namespace clients::injector_skills {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const fs::path kData = fs::path(VORNIC_TEST_DATA_DIR) / "skills";

// Compares with a golden file; VORNIC_UPDATE_GOLDEN=1 rewrites it instead.
void expect_golden(const std::string& actual, const std::string& name) {
  // The variable counts as set with whatever value it has, even "0". In that mode the file is
  // written first and then read back by the same comparison, so the update run also shows that the
  // file can be stored and read unchanged.
  fs::path golden = kData / name;
  if (std::getenv("VORNIC_UPDATE_GOLDEN") != nullptr) write_text(golden, actual);
  EXPECT_EQ(actual, read_text(golden)) << "differs from " << golden;
}

toml::table read_toml(const fs::path& path) { return toml::parse(read_text(path)); }

// Returns the declared paths in file order, so tests can check position as well as presence. A
// missing "skills.config", or one that is not an array, gives an empty list, and an element that
// is not a table shows up as "?". Table entries are expected to hold a string "path".
std::vector<std::string> skill_paths(const toml::table& table) {
  std::vector<std::string> out;
  const auto* config = table.at_path("skills.config").as_array();
  if (config == nullptr) return out;
  for (const auto& element : *config) {
    const auto* entry = element.as_table();
    out.push_back(entry != nullptr ? entry->get_as<std::string>("path")->get() : "?");
  }
  return out;
}

// --- package ---------------------------------------------------------------------------------------

TEST(SkillPackage, DocumentsMatchTheGoldenFiles) {
  // A key with quotes of every kind shows that no value can leave its string.
  const std::string key = "sk-vn-golden'key\"$(x)`\\n‘q’";
  expect_golden(render_generate_py("https://gw.example.com/v1", key), "generate.py.golden");
  // The script path is a fixed literal and not a real temporary path, which keeps the golden file
  // the same on every machine.
  expect_golden(render_skill_md("https://gw.example.com", key,
                                "C:/Users/Ada/.codex/skills/ai-image-generator/scripts/generate.py"),
                "SKILL.md.golden");
}

TEST(SkillPackage, WritesBothFilesWithTrailingSlashesRemovedAndForwardSlashPath) {
  TempHome home;
  fs::path skill = home / "root" / "ai-image-generator";
  auto written = write_skill_to_dir(skill, "https://gw.example.com///", "sk-1");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, skill.string());

  std::string py = read_text(skill / "scripts" / "generate.py");
  std::string md = read_text(skill / "SKILL.md");
  EXPECT_NE(py.find("DEFAULT_GATEWAY = \"https://gw.example.com\"\n"), std::string::npos);
  EXPECT_NE(py.find("DEFAULT_API_KEY = \"sk-1\"\n"), std::string::npos);
  EXPECT_EQ(py, render_generate_py("https://gw.example.com", "sk-1"));
  EXPECT_EQ(md, render_skill_md("https://gw.example.com", "sk-1", (skill / "scripts" / "generate.py").generic_string()));
  // SKILL.md's commands use the gateway as it is, without "/v1".
  EXPECT_NE(md.find("'https://gw.example.com/images/completions'"), std::string::npos);
  EXPECT_EQ(md.find("gw.example.com/v1"), std::string::npos);

  // Writing again gives the same files and no error; other files stay.
  write_text(skill / "notes.txt", "mine");
  ASSERT_TRUE(write_skill_to_dir(skill, "https://gw.example.com///", "sk-1").ok());
  EXPECT_EQ(read_text(skill / "scripts" / "generate.py"), py);
  EXPECT_EQ(read_text(skill / "SKILL.md"), md);
  EXPECT_EQ(read_text(skill / "notes.txt"), "mine");
}

TEST(SkillPackage, FolderThatCannotBeCreatedNamesTheSkillFolder) {
  TempHome home;
  // A plain file in the parent's place makes folder creation fail whatever rights the test runs
  // with, which a permission change would not do for an administrator account.
  write_text(home / "blocked", "a file where a folder should be");
  fs::path skill = home / "blocked" / "ai-image-generator";
  auto written = write_skill_to_dir(skill, "https://gw", "k");
  ASSERT_FALSE(written.ok());
  EXPECT_THAT(written.error(), ::testing::StartsWith("创建技能目录失败 " + skill.string() + ": "));
}

TEST(SkillPackage, UnwritableScriptReportsGeneratePy) {
  TempHome home;
  fs::path skill = home / "s" / "ai-image-generator";
  // The "scripts" folder can be created here, so the failure comes from writing the script itself
  // and the error must name generate.py instead of the skill folder.
  fs::create_directories(skill / "scripts" / "generate.py" / "occupied");  // a folder in the way
  auto written = write_skill_to_dir(skill, "https://gw", "k");
  ASSERT_FALSE(written.ok());
  EXPECT_THAT(written.error(), ::testing::StartsWith("写入 generate.py 失败: "));
}

// --- status ----------------------------------------------------------------------------------------

TEST(SkillStatus, AnswersPerClientFromEitherFolder) {
  struct Case {
    const char* folder;  // created under home; nullptr for none
    const char* client;
    bool expected;
  };
  // An empty folder under either the current or the old name is enough for a yes; no file inside
  // is needed. Client ids are case-sensitive, "clawbot" and "openclaw" share one folder, and
  // "opencode" is looked up under two roots. A folder of one client says nothing about another.
  const Case cases[] = {
      {nullptr, "codex", false},
      {".codex/skills/ai-image-generator", "codex", true},
      {".codex/skills/vornic-image", "codex", true},
      {".codex/skills/ai-image-generator", "Codex", false},
      {".codex/skills/ai-image-generator", "claude", false},
      {".claude/skills/ai-image-generator", "claude", true},
      {".hermes/skills/vornic-image", "hermes", true},
      {".openclaw/skills/ai-image-generator", "clawbot", true},
      {".openclaw/skills/ai-image-generator", "openclaw", true},
      {".opencode/skills/ai-image-generator", "opencode", true},
      {".config/opencode/skills/vornic-image", "opencode", true},
      {".codex/skills/ai-image-generator", "unknown", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.client) + " / " + (c.folder ? c.folder : "(none)"));
    // A new home for each case keeps folders created by earlier cases from answering for later
    // ones.
    TempHome home;
    if (c.folder != nullptr) fs::create_directories(home / c.folder);
    EXPECT_EQ(check_image_skill_status(c.client), c.expected);
  }
}

TEST(SkillStatus, FalseWithoutAHomeFolder) {
  TempHome home;
  fs::create_directories(home / ".codex/skills/ai-image-generator");
  // The skill folder exists by now, so a false answer can come only from the missing home. The
  // object is declared after the temporary home and is therefore destroyed before it.
  testing_support::WithoutProfile no_profile;
  EXPECT_FALSE(check_image_skill_status("codex"));
}

// --- Codex mount -----------------------------------------------------------------------------------

class CodexMount : public ::testing::Test {
 protected:
  fs::path codex() const { return home_ / ".codex"; }
  fs::path config() const { return codex() / "config.toml"; }
  fs::path skill() const { return codex() / "skills" / "ai-image-generator"; }
  // The value a skill declaration must carry: the path of the SKILL.md file, not of its folder.
  std::string skill_md() const { return (skill() / "SKILL.md").string(); }

  TempHome home_;
};

TEST_F(CodexMount, FreshMountWritesSkillDeclarationAndEnvironment) {
  auto steps = inject_codex_image_skill("https://gw.example.com/v1", "sk-abc", std::nullopt);
  ASSERT_TRUE(steps.ok()) << steps.error();
  EXPECT_THAT(*steps, ElementsAre("已成功写入 Codex 原生生图技能: " + skill().string(),
                                  "已在 Codex config.toml 挂载 [[skills.config]] 原生技能声明",
                                  "已在 Codex config.toml 注入生图环境变量"));
  EXPECT_TRUE(fs::exists(skill() / "scripts" / "generate.py"));
  toml::table table = read_toml(config());
  EXPECT_THAT(skill_paths(table), ElementsAre(skill_md()));
  EXPECT_EQ(table.at_path("skills.config[0].enabled").value<bool>(), true);
  // The environment receives the address exactly as passed, with its "/v1". With no earlier values
  // present, the general OPENAI_ keys are filled in as well as the image ones.
  EXPECT_EQ(table.at_path("shell_environment_policy.set.OPENAI_IMAGE_API_KEY").value<std::string>(), "sk-abc");
  EXPECT_EQ(table.at_path("shell_environment_policy.set.OPENAI_IMAGE_BASE_URL").value<std::string>(),
            "https://gw.example.com/v1");
  EXPECT_EQ(table.at_path("shell_environment_policy.set.OPENAI_API_KEY").value<std::string>(), "sk-abc");
  EXPECT_EQ(table.at_path("shell_environment_policy.set.OPENAI_BASE_URL").value<std::string>(),
            "https://gw.example.com/v1");
  EXPECT_FALSE(table.contains("model"));
  // There was no config.toml before the mount, so there is nothing to back up. The mount also adds
  // no "model" key of its own.
  EXPECT_FALSE(fs::exists(codex() / "config.toml.bak"));
}

TEST_F(CodexMount, SecondMountKeepsOneDeclarationAndLeavesTheFileAlone) {
  ASSERT_TRUE(inject_codex_image_skill("https://gw", "k", std::nullopt).ok());
  std::string first = read_text(config());
  // The second mount arrives at the same content and must not write it. A missing backup file is
  // the evidence, because replacing an existing config.toml would have left one.
  auto again = inject_codex_image_skill("https://gw", "k", std::nullopt);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(read_text(config()), first);
  EXPECT_THAT(skill_paths(read_toml(config())), ElementsAre(skill_md()));
  EXPECT_FALSE(fs::exists(codex() / "config.toml.bak")) << "unchanged content is not rewritten";
}

TEST_F(CodexMount, OldDeclarationIsRepointedAndOtherEntriesKept) {
  fs::create_directories(codex() / "skills" / "vornic-image");
  write_text(config(),
             "# mine\nmodel = \"gpt-5\"\n[[skills.config]]\npath = \"/other/SKILL.md\"\nenabled = false\n"
             "[[skills.config]]\npath = \"C:/x/.codex/skills/vornic-image/SKILL.md\"\nenabled = false\n");
  auto steps = inject_codex_image_skill("https://gw", "k", std::nullopt);
  ASSERT_TRUE(steps.ok()) << steps.error();
  EXPECT_EQ(steps->size(), 3u) << "a model without 'image' is not touched";
  toml::table table = read_toml(config());
  // The entry that named the old folder is reused at its own position and switched to enabled, so
  // two entries stay two. The unrelated first entry keeps both its path and its enabled = false.
  EXPECT_THAT(skill_paths(table), ElementsAre("/other/SKILL.md", skill_md()));
  EXPECT_EQ(table.at_path("skills.config[0].enabled").value<bool>(), false);
  EXPECT_EQ(table.at_path("skills.config[1].enabled").value<bool>(), true);
  EXPECT_EQ(table["model"].value<std::string>(), "gpt-5");
  EXPECT_FALSE(fs::exists(codex() / "skills" / "vornic-image"));
  // The backup holds the text from before the edit, comment included.
  EXPECT_NE(read_text(codex() / "config.toml.bak").find("# mine"), std::string::npos);
}

// A model whose name contains "image" cannot stay as Codex's chat model. The caller's default wins
// if it is neither blank nor an image model, then the first usable slug of the catalog file, and
// otherwise the "model" key is removed.
TEST_F(CodexMount, ImageModelIsCorrected) {
  struct Case {
    const char* name;
    const char* model;
    std::optional<std::string> default_model;
    const char* catalog;  // JSON, or nullptr for no catalog file
    std::optional<std::string> expected;  // nullopt: "model" removed
  };
  // In the first case " gpt-5-sol " is trimmed and beats the catalog's "cat-1". In the second,
  // "gpt-image-2" is refused as an image model, then "x-image" is passed over for the same reason
  // and 7 for not being a string, which leaves "cat-2". A catalog that does not parse counts as
  // having no candidates and is not an error.
  const Case cases[] = {
      {"usable default", "gpt-image-1", " gpt-5-sol ", R"({"models":[{"slug":"cat-1"}]})", "gpt-5-sol"},
      {"default is an image model: catalog decides", "gpt-image-1", "gpt-image-2",
       R"({"models":[{"slug":"x-image"},{"slug":7},{"slug":"cat-2"}]})", "cat-2"},
      {"blank default: catalog decides", "gpt-image-1", "  ", R"({"models":[{"slug":"cat-3"}]})", "cat-3"},
      {"no default, no catalog", "gpt-image-1", std::nullopt, nullptr, std::nullopt},
      {"catalog only image models", "gpt-image-1", std::nullopt, R"({"models":[{"slug":"a-image"}]})", std::nullopt},
      {"catalog unparsable", "gpt-image-1", std::nullopt, "{not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    fs::path codex = home / ".codex";
    std::string doc = std::string("model = \"") + c.model + "\"\n";
    if (c.catalog != nullptr) {
      write_text(codex / "catalog.json", c.catalog);
      // JSON quoting doubles the backslashes of a Windows path, and the result also reads as a
      // TOML basic string: C:\a is written as "C:\\a".
      doc += "model_catalog_json = " + nlohmann::json((codex / "catalog.json").string()).dump() + "\n";
    }
    write_text(codex / "config.toml", doc);
    auto steps = inject_codex_image_skill("https://gw", "k", c.default_model);
    ASSERT_TRUE(steps.ok()) << steps.error();
    // The three usual steps plus the correction, which stands at index 2, before the environment
    // step.
    ASSERT_EQ(steps->size(), 4u);
    toml::table table = read_toml(codex / "config.toml");
    if (c.expected) {
      EXPECT_EQ((*steps)[2], "已自动将 Codex 主对话模型校正为当前套餐默认主推模型: " + *c.expected);
      EXPECT_EQ(table["model"].value<std::string>(), *c.expected);
    } else {
      EXPECT_EQ((*steps)[2], "已安全移除 Codex 中冲突的生图模型配置，回退为服务提供商原生默认主模型");
      EXPECT_FALSE(table.contains("model"));
    }
  }
}

// Three rules meet in one table. The OPENAI_IMAGE_ values are always overwritten, so "stale"
// becomes "new-key". The general OPENAI_ values are set only when absent, so "mine" survives. The
// VORNIC_IMAGE_ names are deleted, and an unrelated key such as OTHER is untouched.
TEST_F(CodexMount, EnvironmentKeepsExistingOpenAiKeysAndDropsOldNames) {
  write_text(config(),
             "[shell_environment_policy.set]\nOPENAI_API_KEY = \"mine\"\nOPENAI_BASE_URL = \"https://mine\"\n"
             "OPENAI_IMAGE_API_KEY = \"stale\"\nVORNIC_IMAGE_API_KEY = \"x\"\nVORNIC_IMAGE_BASE_URL = \"y\"\nOTHER = \"1\"\n");
  ASSERT_TRUE(inject_codex_image_skill("https://gw", "new-key", std::nullopt).ok());
  toml::table table = read_toml(config());
  const toml::table* set = table.at_path("shell_environment_policy.set").as_table();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ((*set)["OPENAI_API_KEY"].value<std::string>(), "mine");
  EXPECT_EQ((*set)["OPENAI_BASE_URL"].value<std::string>(), "https://mine");
  EXPECT_EQ((*set)["OPENAI_IMAGE_API_KEY"].value<std::string>(), "new-key");
  EXPECT_EQ((*set)["OPENAI_IMAGE_BASE_URL"].value<std::string>(), "https://gw");
  EXPECT_EQ((*set)["OTHER"].value<std::string>(), "1");
  EXPECT_FALSE(set->contains("VORNIC_IMAGE_API_KEY"));
  EXPECT_FALSE(set->contains("VORNIC_IMAGE_BASE_URL"));
}

TEST_F(CodexMount, NonTableSkillsAndPolicyAreLeftAsTheyAre) {
  // Both names are taken by values of another type, a string and an integer. The mount must
  // neither fail on them nor replace them with tables.
  write_text(config(), "skills = \"off\"\nshell_environment_policy = 3\n");
  auto steps = inject_codex_image_skill("https://gw", "k", std::nullopt);
  ASSERT_TRUE(steps.ok());
  EXPECT_EQ(steps->size(), 3u);
  toml::table table = read_toml(config());
  EXPECT_EQ(table["skills"].value<std::string>(), "off");
  EXPECT_EQ(table["shell_environment_policy"].value<int64_t>(), 3);
}

TEST_F(CodexMount, BrokenConfigIsLeftAloneAndTheMountSaysSo) {
  // The first string is never closed, so the document does not parse. The mount has to return an
  // error and keep the bytes, since writing a new document would lose the person's settings.
  const std::string broken = "model = \"gpt-5\nthis is [not toml\n";
  write_text(config(), broken);
  auto refused = inject_codex_image_skill("https://gw", "k", std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), testing::HasSubstr("文件保持原样"));
  EXPECT_EQ(read_text(config()), broken);
  // With the broken file out of the way the same call succeeds and starts from an empty document,
  // so nothing of the old "model" line comes back.
  fs::remove(config());
  ASSERT_TRUE(inject_codex_image_skill("https://gw", "k", std::nullopt).ok());
  toml::table table = read_toml(config());
  EXPECT_FALSE(table.contains("model"));
  EXPECT_THAT(skill_paths(table), ElementsAre(skill_md()));
  EXPECT_FALSE(fs::exists(codex() / "config.toml.bak")) << "a new file needs no backup";
}

TEST_F(CodexMount, FailuresStopWithTheirTexts) {
  {
    // A file named ".codex" stops the mount at its very first step. It is removed at the end of
    // this block so that the next one can create the folder.
    write_text(codex(), "a file, not a folder");
    auto steps = inject_codex_image_skill("https://gw", "k", std::nullopt);
    ASSERT_FALSE(steps.ok());
    EXPECT_THAT(steps.error(), ::testing::StartsWith("创建 .codex 失败: "));
    fs::remove(codex());
  }
  {
    // This makes config.toml a folder that is not empty. The package is written before the
    // configuration, so it is already on disk when the error is returned and is not rolled back.
    fs::create_directories(config() / "in-the-way");
    auto steps = inject_codex_image_skill("https://gw", "k", std::nullopt);
    ASSERT_FALSE(steps.ok());
    EXPECT_THAT(steps.error(), ::testing::StartsWith("写入 config.toml 环境变量失败: "));
    EXPECT_TRUE(fs::exists(skill() / "SKILL.md")) << "the package written before the failure stays";
  }
}

// --- Codex restore ---------------------------------------------------------------------------------

TEST_F(CodexMount, RestoreRemovesOnlyTheSkillEntriesAndOldKeys) {
  ASSERT_TRUE(inject_codex_image_skill("https://gw", "k", std::nullopt).ok());
  fs::create_directories(codex() / "skills" / "vornic-image");
  toml::table table = read_toml(config());
  auto* config_array = table.at_path("skills.config").as_array();
  // The array becomes first, the mounted skill, the old-name skill, last. The two entries to
  // remove are neighbours, which would expose a loop that skips an element after erasing one, and
  // the outer two must keep their order.
  config_array->insert(config_array->begin(), toml::table{{"path", "/first/SKILL.md"}});
  config_array->push_back(toml::table{{"path", "/x/vornic-image/SKILL.md"}});
  config_array->push_back(toml::table{{"path", "/last/SKILL.md"}});
  table.at_path("shell_environment_policy.set").as_table()->insert("VORNIC_IMAGE_BASE_URL", "old");
  table.insert("model", "gpt-5");
  std::ostringstream text;
  text << table;
  write_text(config(), text.str());

  auto steps = restore_codex_image_skill();
  ASSERT_TRUE(steps.ok()) << steps.error();
  EXPECT_THAT(*steps, ElementsAre("已成功移除 Codex 生图技能目录", "已清理 config.toml 中的生图技能挂载与环境变量"));
  EXPECT_FALSE(fs::exists(skill()));
  EXPECT_FALSE(fs::exists(codex() / "skills" / "vornic-image"));
  toml::table after = read_toml(config());
  EXPECT_THAT(skill_paths(after), ElementsAre("/first/SKILL.md", "/last/SKILL.md"));
  const toml::table* set = after.at_path("shell_environment_policy.set").as_table();
  // Restore deletes the old variable names but leaves the OPENAI_ ones, including those the mount
  // wrote. Code that expects a restore to undo the whole environment step would be wrong.
  EXPECT_FALSE(set->contains("VORNIC_IMAGE_BASE_URL"));
  EXPECT_TRUE(set->contains("OPENAI_IMAGE_API_KEY"));
  EXPECT_TRUE(set->contains("OPENAI_API_KEY"));
  EXPECT_EQ(after["model"].value<std::string>(), "gpt-5");
}

TEST_F(CodexMount, RestoreWithNothingMounted) {
  auto steps = restore_codex_image_skill();
  ASSERT_TRUE(steps.ok());
  // Without a skill folder or a config.toml there is no step to report, and restore must not
  // create the file.
  EXPECT_THAT(*steps, IsEmpty());
  EXPECT_FALSE(fs::exists(config()));

  write_text(config(), "model = \"gpt-5\"\n");
  steps = restore_codex_image_skill();
  ASSERT_TRUE(steps.ok());
  // An existing, readable config.toml is enough for the cleanup step to be reported, even when it
  // held nothing of the skill.
  EXPECT_THAT(*steps, ElementsAre("已清理 config.toml 中的生图技能挂载与环境变量"));

  const std::string broken = "not = [toml";
  write_text(config(), broken);
  steps = restore_codex_image_skill();
  ASSERT_FALSE(steps.ok()) << "an unparsable file is left alone, and the restore says so";
  EXPECT_EQ(read_text(config()), broken);
}

// --- Claude ----------------------------------------------------------------------------------------

class ClaudeMount : public ::testing::Test {
 protected:
  // The desktop configuration is looked up under APPDATA, so the variable has to point into the
  // temporary home before a test calls a mount.
  void SetUp() override { home_.set_env("APPDATA", (home_ / "AppData" / "Roaming").string()); }
  fs::path desktop() const { return home_ / "AppData" / "Roaming" / "Claude" / "claude_desktop_config.json"; }
  fs::path skill() const { return home_ / ".claude" / "skills" / "ai-image-generator"; }
  TempHome home_;
};

TEST_F(ClaudeMount, WithoutClaudeDesktopOnlyTheSkillIsWritten) {
  auto steps = inject_claude_image_skill("https://gw", "k");
  ASSERT_TRUE(steps.ok());
  EXPECT_THAT(*steps, ElementsAre("已写入 Claude 技能目录: " + skill().string()));
  // The mount edits a desktop configuration that is already there but never creates one, and then
  // the list holds only the skill step.
  EXPECT_FALSE(fs::exists(desktop()));
}

// Unlike the Codex environment, an OPENAI_API_KEY already present here is replaced: "old" becomes
// "sk-new". The missing OPENAI_BASE_URL is added, while KEEP and mcpServers stay.
TEST_F(ClaudeMount, DesktopEnvironmentIsSetAndOtherKeysKept) {
  const std::string before = R"({"mcpServers":{"a":{"command":"x"}},"env":{"KEEP":"1","OPENAI_API_KEY":"old"}})";
  write_text(desktop(), before);
  auto steps = inject_claude_image_skill("https://gw/v1", "sk-new");
  ASSERT_TRUE(steps.ok());
  EXPECT_THAT(*steps, ElementsAre("已写入 Claude 技能目录: " + skill().string(),
                                  "已在 Claude Desktop 配置文件注入生图网关环境变量"));
  nlohmann::json doc = nlohmann::json::parse(read_text(desktop()));
  EXPECT_EQ(doc, nlohmann::json::parse(R"({"mcpServers":{"a":{"command":"x"}},
      "env":{"KEEP":"1","OPENAI_API_KEY":"sk-new","OPENAI_BASE_URL":"https://gw/v1"}})"));
  // Edited in place: the person's layout stays, the two keys are set where they belong.
  EXPECT_EQ(read_text(desktop()),
            R"({"mcpServers":{"a":{"command":"x"}},"env":{"KEEP":"1","OPENAI_API_KEY":"sk-new", "OPENAI_BASE_URL": "https://gw/v1"}})");
  // The backup must match the earlier text byte for byte, not just as JSON.
  EXPECT_EQ(read_text(desktop().string() + ".bak"), before);
}

TEST_F(ClaudeMount, DesktopDocumentsThatAreNotObjects) {
  struct Case {
    const char* text;
    bool rewritten;
  };
  // The first text is valid JSON but an array, and the second does not parse; both are refused.
  // The third is an object, so the mount succeeds, but its "env" is a string and is not turned
  // into an object, which leaves the document with the same content.
  const Case cases[] = {{"[1,2]", false}, {"{broken", false}, {R"({"env":"text"})", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(desktop(), c.text);
    auto steps = inject_claude_image_skill("https://gw", "k");
    if (!c.rewritten) {
      // Not an object, or not JSON: left as it is, and the mount says so.
      ASSERT_FALSE(steps.ok());
      EXPECT_THAT(steps.error(), testing::HasSubstr("文件保持原样"));
      EXPECT_EQ(read_text(desktop()), c.text);
      continue;
    }
    ASSERT_TRUE(steps.ok());
    EXPECT_EQ(steps->size(), c.rewritten ? 2u : 1u);
    if (c.rewritten) {
      EXPECT_EQ(nlohmann::json::parse(read_text(desktop())), nlohmann::json::parse(c.text));
    } else {
      EXPECT_EQ(read_text(desktop()), c.text);
    }
  }
}

TEST_F(ClaudeMount, SkillWriteFailureIsDroppedAndTheDesktopStepStillRuns) {
  // A file where the skills folder belongs makes the package write fail. For Claude that error is
  // not returned and its step is simply missing from the list, whereas the Hermes mount below
  // returns it.
  write_text(home_ / ".claude" / "skills", "a file");
  write_text(desktop(), "{}");
  auto steps = inject_claude_image_skill("https://gw", "k");
  ASSERT_TRUE(steps.ok());
  EXPECT_THAT(*steps, ElementsAre("已在 Claude Desktop 配置文件注入生图网关环境变量"));
}

TEST_F(ClaudeMount, RestoreLeavesTheDesktopKeys) {
  write_text(desktop(), "{}");
  ASSERT_TRUE(inject_claude_image_skill("https://gw", "k").ok());
  // The old-name folder is planted next to the mounted one. Both must go, yet they are reported as
  // a single step.
  fs::create_directories(home_ / ".claude" / "skills" / "vornic-image");
  auto steps = restore_claude_image_skill();
  ASSERT_TRUE(steps.ok());
  EXPECT_THAT(*steps, ElementsAre("已移除 Claude 生图技能目录"));
  EXPECT_FALSE(fs::exists(skill()));
  EXPECT_FALSE(fs::exists(home_ / ".claude" / "skills" / "vornic-image"));
  // The keys in the desktop file outlive the restore, which removes folders only.
  EXPECT_TRUE(nlohmann::json::parse(read_text(desktop()))["env"].contains("OPENAI_API_KEY"));
}

// Claude Desktop and Claude Code load skills from the same ~/.claude/skills: restoring the skill
// for one must not take it away from the other while it is still mounted there.
TEST(SharedClaudeSkills, RestoreForOneKeepsTheFolderWhileTheOtherStillUsesIt) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, const char*>> calls;  // ('m' mount | 'r' restore, client)
    // Must have as many entries as calls, because both are read with the same index.
    std::vector<bool> present_after;                  // the skill folder after each call
  } cases[] = {
      {"code restored first", {{'m', "claude"}, {'m', "claude-code"}, {'r', "claude-code"}, {'r', "claude"}},
       {true, true, true, false}},
      {"desktop restored first", {{'m', "claude-code"}, {'m', "claude"}, {'r', "claude"}, {'r', "claude-code"}},
       {true, true, true, false}},
      {"one client mounted twice", {{'m', "claude"}, {'m', "claude"}, {'r', "claude"}}, {true, true, false}},
      {"restore of a client never mounted", {{'m', "claude-code"}, {'r', "claude"}, {'r', "claude-code"}},
       {true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path skill = home / ".claude" / "skills" / "ai-image-generator";
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      // In "code restored first" the third call restores claude-code while claude is still
      // mounted, so the folder stays, and the fourth call removes it. Mounting claude twice needs
      // just one restore: clients are remembered by name and mounts are not counted.
      const auto& [what, client] = c.calls[i];
      SCOPED_TRACE(std::string(1, what) + " " + client);
      auto steps = what == 'm' ? inject_image_skill_unified(client, "https://gw", "k", std::nullopt)
                               : restore_image_skill_unified(client);
      ASSERT_TRUE(steps.ok()) << steps.error();
      EXPECT_EQ(fs::exists(skill / "SKILL.md"), c.present_after[i]);
      // The message about keeping the folder is expected only when a restore found the folder and
      // left it there. The test on i guards the look at the previous entry.
      if (what == 'r' && c.present_after[i] && i > 0 && c.present_after[i - 1]) {
        EXPECT_THAT(*steps, ElementsAre("已保留生图技能目录 (其他客户端仍在使用): " + fs::path(skill).make_preferred().string()));
      }
    }
  }
}

// A folder mounted before mounts were recorded (no record inside) is removed as before.
TEST(SharedClaudeSkills, AFolderWithoutARecordIsRemoved) {
  TempHome home;
  const fs::path skill = home / ".claude" / "skills" / "ai-image-generator";
  write_text(skill / "SKILL.md", "older mount");
  auto steps = restore_image_skill_unified("claude-code");
  ASSERT_TRUE(steps.ok());
  EXPECT_FALSE(fs::exists(skill));
}

// --- Hermes, OpenClaw, OpenCode ---------------------------------------------------------------------

TEST(SimpleMounts, StepsPerClient) {
  // A mount step is a prefix completed with the folder path for each client. A restore step is the
  // whole text, except for OpenCode, where the path of the removed folder follows it.
  struct Case {
    const char* client;
    std::vector<std::string> folders;  // relative to home
    const char* mount_step;
    const char* restore_step;
  };
  const Case cases[] = {
      {"hermes", {".hermes/skills"}, "已写入 Hermes 技能: ", "已移除 Hermes 技能"},
      {"clawbot", {".openclaw/skills"}, "已写入 OpenClaw 技能: ", "已移除 OpenClaw 技能"},
      {"openclaw", {".openclaw/skills"}, "已写入 OpenClaw 技能: ", "已移除 OpenClaw 技能"},
      {"opencode", {".opencode/skills", ".config/opencode/skills"}, "已写入 OpenCode 技能: ", "已移除 OpenCode 技能: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    TempHome home;
    // Old-name folders are put in place first so that the mount can be seen to remove them while
    // it writes the new ones.
    for (const auto& root : c.folders) fs::create_directories(home / root / "vornic-image");
    auto mounted = inject_image_skill_unified(c.client, "https://gw", "k", std::nullopt);
    ASSERT_TRUE(mounted.ok()) << mounted.error();
    std::vector<std::string> expected;
    for (const auto& root : c.folders) {
      expected.push_back(c.mount_step + (home / root / "ai-image-generator").make_preferred().string());
      EXPECT_FALSE(fs::exists(home / root / "vornic-image"));
      EXPECT_TRUE(fs::exists(home / root / "ai-image-generator" / "SKILL.md"));
    }
    EXPECT_EQ(*mounted, expected);
    EXPECT_TRUE(check_image_skill_status(c.client));

    // The mount has just removed the old-name folders, so they are created again to give restore
    // both names to delete.
    for (const auto& root : c.folders) fs::create_directories(home / root / "vornic-image");
    auto restored = restore_image_skill_unified(c.client);
    ASSERT_TRUE(restored.ok());
    expected.clear();
    for (const auto& root : c.folders) {
      // OpenCode reports each removed folder, the current name before the old one, which makes
      // four steps over its two roots. The other clients report one step however many of the two
      // folders were there.
      if (std::string(c.client) == "opencode") {
        expected.push_back(c.restore_step + (home / root / "ai-image-generator").make_preferred().string());
        expected.push_back(c.restore_step + (home / root / "vornic-image").make_preferred().string());
      } else {
        expected.push_back(c.restore_step);
      }
    }
    EXPECT_EQ(*restored, expected);
    EXPECT_FALSE(check_image_skill_status(c.client));

    // Restoring a client that is no longer mounted is a success with an empty list, not an error.
    auto again = restore_image_skill_unified(c.client);
    ASSERT_TRUE(again.ok());
    EXPECT_THAT(*again, IsEmpty());
  }
}

TEST(SimpleMounts, WriteFailures) {
  TempHome home;
  // Hermes has a single folder, so a failed write there is the result of the whole call.
  write_text(home / ".hermes" / "skills", "a file");
  auto hermes = inject_hermes_image_skill("https://gw", "k");
  ASSERT_FALSE(hermes.ok());
  EXPECT_THAT(hermes.error(), ::testing::StartsWith("创建技能目录失败 "));

  // OpenCode skips a folder it cannot write and reports the other.
  write_text(home / ".opencode" / "skills", "a file");
  auto opencode = inject_opencode_image_skill("https://gw", "k");
  ASSERT_TRUE(opencode.ok());
  EXPECT_THAT(*opencode,
              ElementsAre("已写入 OpenCode 技能: " + (home / ".config/opencode/skills/ai-image-generator").make_preferred().string()));
}

TEST(UnifiedEntries, UnknownClientAndMissingHome) {
  TempHome home;
  // An id must match exactly: "Codex" with a capital letter and the empty string are refused just
  // like an unknown name. The error repeats the id as it was given.
  for (const char* id : {"Codex", "cursor", ""}) {
    auto mounted = inject_image_skill_unified(id, "https://gw", "k", std::nullopt);
    ASSERT_FALSE(mounted.ok());
    EXPECT_EQ(mounted.error(), std::string("不支持的客户端类型: ") + id);
    auto restored = restore_image_skill_unified(id);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error(), std::string("不支持的客户端类型: ") + id);
  }
  // From here on no home can be found. Known ids must now fail with the home error in both
  // directions, mount and restore.
  testing_support::WithoutProfile no_profile;
  for (const char* id : {"codex", "claude", "hermes", "clawbot", "opencode"}) {
    SCOPED_TRACE(id);
    auto mounted = inject_image_skill_unified(id, "https://gw", "k", std::nullopt);
    ASSERT_FALSE(mounted.ok());
    EXPECT_EQ(mounted.error(), "无法获取用户主目录");
    auto restored = restore_image_skill_unified(id);
    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error(), "无法获取用户主目录");
  }
}

// --- commands --------------------------------------------------------------------------------------

TEST(SkillCommands, ArgumentKeysAndResults) {
  using commands::Answer;
  using commands::Json;
  TempHome home;
  // The table is filled by the registration call alone, so each dispatch below also checks that
  // its command name is registered.
  commands::CommandTable table;
  commands::register_skill_commands(table);

  Answer status = table.dispatch("check_image_skill_status", Json{{"clientId", "hermes"}});
  ASSERT_EQ(status.status, Answer::Status::ok);
  EXPECT_EQ(status.value, Json(false));

  // An explicit null for defaultTextModel is accepted and means that no default model is given.
  Answer mounted = table.dispatch("inject_image_skill",
                                  Json{{"clientId", "hermes"}, {"gatewayUrl", "https://gw"}, {"apiKey", "k"},
                                       {"defaultTextModel", nullptr}});
  ASSERT_EQ(mounted.status, Answer::Status::ok) << mounted.text;
  EXPECT_EQ(mounted.value, Json::array({"已写入 Hermes 技能: " + (home / ".hermes/skills/ai-image-generator").make_preferred().string()}));
  EXPECT_EQ(table.dispatch("check_image_skill_status", Json{{"clientId", "hermes"}}).value, Json(true));

  Answer missing_key = table.dispatch("inject_image_skill", Json{{"clientId", "hermes"}, {"gatewayUrl", "https://gw"}});
  // A missing argument is reported as bad_arguments and the text names the absent key. It is kept
  // apart from a call that ran and returned an error.
  EXPECT_EQ(missing_key.status, Answer::Status::bad_arguments);
  EXPECT_THAT(missing_key.text, ::testing::HasSubstr("apiKey"));

  Answer unknown = table.dispatch("restore_image_skill", Json{{"clientId", "nope"}});
  // Here the arguments are well formed and the restore itself refuses the id, so the status is
  // failed and its error text is passed on unchanged.
  EXPECT_EQ(unknown.status, Answer::Status::failed);
  EXPECT_EQ(unknown.text, "不支持的客户端类型: nope");

  Answer restored = table.dispatch("restore_image_skill", Json{{"clientId", "hermes"}});
  ASSERT_EQ(restored.status, Answer::Status::ok);
  // The list of steps reaches the caller as a JSON array of strings, whereas the status command
  // answers with a plain boolean.
  EXPECT_EQ(restored.value, Json::array({"已移除 Hermes 技能"}));
}

}  // namespace
}  // namespace clients::injector_skills
