// The model catalogue switch edits one line of config.toml, and the session repair leaves alone
// a session file that grows while it works.
#include <gtest/gtest.h>

#include "clients/codex/codex_state.h"
#include "clients/commands.h"
#include "support/temp_home.h"

namespace clients::codex_state {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

// Each case gives the complete text before and after, so a change anywhere outside the key's line
// fails. A value sets the key and nullopt removes it. The insertion point matters because TOML
// assigns a key that follows a [table] header to that table, where it would no longer be a
// top-level setting.
TEST(TopLevelString, ChangesOnlyTheKeysLine) {
  struct Case {
    const char* name;
    const char* before;
    std::optional<std::string> value;
    const char* after;
  };
  // In the first case the new line lands directly after `model`, ahead of the blank line, so the
  // gap before [profiles.x] survives, and the path's single backslashes come out doubled.
  // "replaced in place" shows that a comment at the end of the key's old line goes away with the
  // line.
  const Case cases[] = {
      {"added after the top-level values, comments kept",
       "# mine\nmodel = \"gpt\"  # note\n\n[profiles.x]\nmodel = \"y\"\n", "C:\\Users\\me\\.codex\\c.json",
       "# mine\nmodel = \"gpt\"  # note\nmodel_catalog_json = \"C:\\\\Users\\\\me\\\\.codex\\\\c.json\"\n\n[profiles.x]\nmodel = \"y\"\n"},
      {"replaced in place", "a = 1\nmodel_catalog_json = \"/old.json\" # old\nb = 2\n", "/new.json",
       "a = 1\nmodel_catalog_json = \"/new.json\"\nb = 2\n"},
      {"removed", "a = 1\nmodel_catalog_json = \"/old.json\"\n[t]\nk = 'v'\n", std::nullopt, "a = 1\n[t]\nk = 'v'\n"},
      {"only tables: added at the top", "[t]\nk = 1\n", "/c.json", "model_catalog_json = \"/c.json\"\n[t]\nk = 1\n"},
      {"empty file", "", "/c.json", "model_catalog_json = \"/c.json\"\n"},
      {"no final line break", "a = 1", "/c.json", "a = 1\nmodel_catalog_json = \"/c.json\"\n"},
      {"CRLF stays CRLF", "a = 1\r\n[t]\r\nk = 1\r\n", "/c.json", "a = 1\r\nmodel_catalog_json = \"/c.json\"\r\n[t]\r\nk = 1\r\n"},
      {"multi-line array before", "arr = [\n  1,\n  2,\n]\n[t]\n", "/c.json", "arr = [\n  1,\n  2,\n]\nmodel_catalog_json = \"/c.json\"\n[t]\n"},
      {"a [t] table's same-named key stays", "[t]\nmodel_catalog_json = \"/keep\"\n", std::nullopt, "[t]\nmodel_catalog_json = \"/keep\"\n"},
      {"a [[array]] of tables is not a value", "x = 1\n[[a]]\nk = 1\n[[a]]\nk = 2\n", "/c.json", "x = 1\nmodel_catalog_json = \"/c.json\"\n[[a]]\nk = 1\n[[a]]\nk = 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit works on text and returns a result, so an input it cannot handle arrives as an
    // error to print, not as an empty string to compare.
    auto edited = with_top_level_string(c.before, "model_catalog_json", c.value);
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_EQ(*edited, c.after);
  }
}

// Switching off deletes the key's line whatever path it held, and switching on writes the brand's
// own catalogue path. The round trip therefore does not bring /somewhere/else.json back; the
// comment, the model and the table stay as they were.
TEST(ModelCatalog, SwitchOffAndOnKeepsTheRestOfTheFile) {
  TempHome home;
  fs::path codex = home / ".codex";
  const std::string mine = "# my settings\nmodel = \"gpt-5.2\"\nmodel_catalog_json = \"/somewhere/else.json\"\n\n[mcp_servers.files]\ncommand = \"npx\"\n";
  write_text(codex / "config.toml", mine);
  write_text(codex / "vornic_ai-model-catalog.json", "{\"models\": []}");

  auto loaded = load_codex_model_catalog("vornic_ai");
  ASSERT_TRUE(loaded) << loaded.error();
  // Enabled is expected although the config names a different file: the key's presence counts
  // here, not whether its path is the brand's.
  EXPECT_TRUE(loaded->enabled);
  EXPECT_TRUE(loaded->catalog_exists);

  auto off = set_codex_model_catalog("vornic_ai", false);
  ASSERT_TRUE(off) << off.error();
  EXPECT_FALSE(off->enabled);
  EXPECT_EQ(read_text(codex / "config.toml"), "# my settings\nmodel = \"gpt-5.2\"\n\n[mcp_servers.files]\ncommand = \"npx\"\n");
  // This has to be read before the next switch, while the backup still holds the content from
  // before the first one.
  EXPECT_EQ(read_text(codex / "config.toml.bak"), mine);

  auto on = set_codex_model_catalog("vornic_ai", true);
  ASSERT_TRUE(on) << on.error();
  EXPECT_TRUE(on->enabled);
  // The path as a TOML basic string (Windows paths carry backslashes).
  std::string escaped;
  // Builds the expected text by hand instead of calling the code under test: C:\a becomes C:\\a,
  // and a quote would get a backslash too.
  for (char c : on->catalog_path) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  EXPECT_EQ(read_text(codex / "config.toml"),
            "# my settings\nmodel = \"gpt-5.2\"\nmodel_catalog_json = \"" + escaped + "\"\n\n[mcp_servers.files]\ncommand = \"npx\"\n");
  EXPECT_NE(on->catalog_path.find("vornic_ai-model-catalog.json"), std::string::npos);
}

// Three situations on one home, in an order that matters: the catalogue file is missing at first,
// then it exists beside a broken config, and finally the config is gone.
TEST(ModelCatalog, RefusesWhatItCannotDoSafely) {
  TempHome home;
  fs::path codex = home / ".codex";
  // No catalogue file yet: enabling would point Codex at nothing.
  auto without_catalog = set_codex_model_catalog("vornic_ai", true);
  ASSERT_FALSE(without_catalog);
  EXPECT_NE(without_catalog.error().find("Codex 专属模型目录不存在"), std::string::npos);
  // The refusal must come before any write, otherwise a failed switch would leave a new config
  // behind.
  EXPECT_FALSE(fs::exists(codex / "config.toml"));

  // A file that is not TOML is left alone.
  write_text(codex / "vornic_ai-model-catalog.json", "{}");
  write_text(codex / "config.toml", "model = [broken\n");
  auto broken = set_codex_model_catalog("vornic_ai", true);
  ASSERT_FALSE(broken);
  EXPECT_EQ(read_text(codex / "config.toml"), "model = [broken\n");

  // Turning off with no config.toml changes nothing and creates nothing.
  fs::remove(codex / "config.toml");
  auto off = set_codex_model_catalog("vornic_ai", false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->enabled);
  EXPECT_FALSE(fs::exists(codex / "config.toml"));
}

// Runs the switch through the command table. The brand "acme-co" has to find
// acme_co-model-catalog.json, so the hyphen becomes an underscore on the way to the file name;
// without that, enabling would be refused for lack of a catalogue.
TEST(ModelCatalog, Commands) {
  TempHome home;
  write_text(home / ".codex" / "acme_co-model-catalog.json", "{}");
  commands::CommandTable table;
  commands::register_codex_state_commands(table);
  auto on = table.dispatch("set_codex_model_catalog", commands::Json{{"enabled", true}, {"brandId", "acme-co"}});
  ASSERT_EQ(on.status, commands::Answer::Status::ok) << on.text;
  EXPECT_EQ(on.value["enabled"], true);
  EXPECT_EQ(on.value["catalog_exists"], true);
  auto loaded = table.dispatch("load_codex_model_catalog", commands::Json{{"brandId", "acme-co"}});
  ASSERT_EQ(loaded.status, commands::Answer::Status::ok);
  EXPECT_EQ(loaded.value["enabled"], true);
  // An empty object is refused as bad arguments and does not fall back to some default state for
  // the switch.
  EXPECT_EQ(table.dispatch("set_codex_model_catalog", commands::Json::object()).status, commands::Answer::Status::bad_arguments);
}

// --- a session file that grows during the repair -------------------------------------------------

struct HookReset {
  // The hook is set through a free function and outlives the test body. Clearing it in a
  // destructor also covers an early return from a failed ASSERT, so later tests do not run this
  // test's lambda.
  ~HookReset() { set_before_session_replace_hook(nullptr); }
};

// The provider differs from the "vornic_ai" used below, so both files need a rewrite and a skipped
// one is skipped for its growth alone.
const std::string kMeta = R"({"type":"session_meta","payload":{"id":"s1","model_provider":"openai"}})";

// Both entry points, the whole repair and the single file, must notice that the file changed
// between reading and replacing it. Replacing it anyway would drop the line appended in between.
TEST(SessionRepairGuard, AFileThatGrewIsLeftAlone) {
  for (bool batch : {true, false}) {
    SCOPED_TRACE(batch ? "whole repair" : "one file");
    TempHome home;
    HookReset reset;
    fs::path sessions = home / ".codex" / "sessions" / "2026" / "12" / "15";
    fs::path growing = sessions / "rollout-a.jsonl";
    fs::path still = sessions / "rollout-b.jsonl";
    write_text(growing, kMeta + "\n{\"line\":1}\n");
    write_text(still, kMeta + "\n{\"line\":1}\n");
    set_before_session_replace_hook([&](const fs::path& file) {
      // rollout-b.jsonl passes through untouched and serves as the control: it shows that one
      // growing file does not stop the repair of its neighbour.
      if (file.filename() != "rollout-a.jsonl") return;
      std::string text = read_text(file);
      write_text(file, text + "{\"line\":2}\n");  // Codex appends while we work
    });

    if (batch) {
      auto result = repair_codex_session_visibility("vornic_ai");
      ASSERT_TRUE(result) << result.error();
      // Two files needed the change, but the count covers the one really replaced.
      EXPECT_EQ(result->files, 1u);
    } else {
      EXPECT_FALSE(repair_session_file(growing, "vornic_ai"));
      EXPECT_TRUE(repair_session_file(still, "vornic_ai"));
    }
    // The growing file keeps every line (its provider is fixed at the next repair).
    EXPECT_EQ(read_text(growing), kMeta + "\n{\"line\":1}\n{\"line\":2}\n");
    EXPECT_NE(read_text(still).find("\"model_provider\":\"vornic_ai\""), std::string::npos);
    // No temporary copies are left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(sessions)) ++entries;
    // The two entries are the session files themselves; a third would be a leftover copy from the
    // abandoned replacement.
    EXPECT_EQ(entries, 2);
  }
}

}  // namespace
}  // namespace clients::codex_state
