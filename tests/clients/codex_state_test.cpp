/*
 * Exercises the reading and changing of three things Codex keeps in its .codex folder: the quick
 * settings in config.toml, the thread rows in state_5.sqlite and the first line of the session
 * files. The tests build real files in a temporary home, call the function or dispatch its
 * command, and then read the files back. One repair call covers both database and session files,
 * so its result carries a row count and a file count. The database tests keep a second connection
 * open during the repair, because the commits they care about exist only in the WAL while it
 * lives.
 */
#include "clients/codex/codex_state.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "clients/commands.h"
#include "platform/fake/fake_os.h"
#include "platform/os.h"
#include "support/temp_home.h"
#include "support/without_profile.h"

namespace clients::codex_state {
namespace {

namespace fs = std::filesystem;
using commands::Answer;
using commands::Json;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The folder comes from a build-time definition and holds the inputs shared by the tests below:
// the threads schema and a sample session file. Tests copy their content into the temporary home
// and leave these files as they are.
const fs::path kData = fs::path(VORNIC_TEST_DATA_DIR) / "codex_state";

commands::CommandTable state_commands() {
  commands::CommandTable table;
  commands::register_codex_state_commands(table);
  return table;
}

// --- quick settings ---------------------------------------------------------------------------------

TEST(QuickConfig, LoadReadsTheTwoKeys) {
  struct Case {
    const char* config;  // nullptr: no file
    CodexQuickConfig expected;
  };
  // The window counts as on from 1000000 upwards: 999999 is off, 2000000 is on. It must also be a
  // top-level TOML integer, so 1e7 (a float), a quoted number and a key inside [profile] all read
  // as off. The limit is read independently, which is why 500000 is kept while the window is off;
  // a missing or non-integer limit gives 900000.
  const Case cases[] = {
      {nullptr, {false, 900000}},
      {"model_context_window = 999999\n", {false, 900000}},
      {"model_context_window = 1000000\n", {true, 900000}},
      {"model_context_window = 2000000\nmodel_auto_compact_token_limit = 1200000\n", {true, 1200000}},
      {"model_context_window = 1e7\n", {false, 900000}},
      {"model_context_window = \"1000000\"\n", {false, 900000}},
      {"model_auto_compact_token_limit = 500000\n", {false, 500000}},
      {"model_auto_compact_token_limit = 5.5\n", {false, 900000}},
      {"model_context_window = [not toml\n", {false, 900000}},
      {"[profile]\nmodel_context_window = 1000000\n", {false, 900000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "(no file)");
    TempHome home;
    if (c.config != nullptr) write_text(home / ".codex" / "config.toml", c.config);
    auto loaded = load_codex_quick_config();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(*loaded, c.expected);
    // Loading creates the folder: in the first case nothing else has made it.
    EXPECT_TRUE(fs::is_directory(home / ".codex"));
  }
}

TEST(QuickConfig, SaveOnCreatesExactlyTheTwoKeys) {
  TempHome home;
  auto saved = save_codex_quick_config(true);
  ASSERT_TRUE(saved.ok()) << saved.error();
  toml::table table = toml::parse(read_text(home / ".codex" / "config.toml"));
  // The size check catches any third key that the two value checks below would miss.
  EXPECT_EQ(table.size(), 2u);
  // value_exact does not convert, so a number written as a float would fail here.
  EXPECT_EQ(table["model_context_window"].value_exact<int64_t>(), 1000000);
  EXPECT_EQ(table["model_auto_compact_token_limit"].value_exact<int64_t>(), 900000);
  EXPECT_EQ(*load_codex_quick_config(), (CodexQuickConfig{true, 900000}));
}

// Compares parsed tables, not text, so the layout may change but no value may. The nested provider
// table and the [[skills.config]] array are there because a rewrite could easily lose them.
TEST(QuickConfig, SaveKeepsEveryOtherSetting) {
  TempHome home;
  fs::path config = home / ".codex" / "config.toml";
  write_text(config,
             "model = \"gpt-5\"\nmodel_provider = \"vornic_ai\"\nmodel_context_window = 5\n"
             "model_auto_compact_token_limit = 10\n[model_providers.vornic_ai]\nname = \"Vornic AI\"\n"
             "[[skills.config]]\npath = \"/s/SKILL.md\"\nenabled = true\n");
  toml::table before = toml::parse(read_text(config));

  ASSERT_TRUE(save_codex_quick_config(false).ok());
  toml::table off = toml::parse(read_text(config));
  EXPECT_FALSE(off.contains("model_context_window"));
  EXPECT_FALSE(off.contains("model_auto_compact_token_limit"));
  // Taking the two keys out of the parsed original yields the expected result for both directions,
  // off here and on further down.
  before.erase("model_context_window");
  before.erase("model_auto_compact_token_limit");
  EXPECT_EQ(off, before);
  // Like every change of the person's file: the previous content in ".bak", the first in
  // ".vornic-original".
  EXPECT_TRUE(toml::parse(read_text(config.string() + ".bak")).contains("model_context_window"));
  // Both copies are checked after a single save, so the first change already has to create them.
  EXPECT_TRUE(fs::exists(config.string() + ".vornic-original"));

  ASSERT_TRUE(save_codex_quick_config(false).ok()) << "saving off twice is fine";
  ASSERT_TRUE(save_codex_quick_config(true).ok());
  toml::table on = toml::parse(read_text(config));
  // The value is the fixed 1000000, not the 5 the file held before it was switched off.
  EXPECT_EQ(on["model_context_window"].value_exact<int64_t>(), 1000000);
  on.erase("model_context_window");
  on.erase("model_auto_compact_token_limit");
  EXPECT_EQ(on, before);
}

// An unreadable config must be refused and keep its exact bytes. Treating it as empty would
// replace the person's settings with just the two keys.
TEST(QuickConfig, SaveRefusesToReplaceAFileItCannotRead) {
  TempHome home;
  fs::path config = home / ".codex" / "config.toml";
  const std::string broken = "model = \"gpt-5\"\n[model_providers.x\nname = 1\n";
  write_text(config, broken);
  auto saved = save_codex_quick_config(true);
  ASSERT_FALSE(saved.ok());
  // The message starts with the full path, so the person knows which file to repair, and goes on
  // to say that the file stays as it is.
  EXPECT_THAT(saved.error(), StartsWith(config.string() + " 不是有效的 TOML ("));
  EXPECT_THAT(saved.error(), HasSubstr("文件保持原样"));
  EXPECT_EQ(read_text(config), broken);

  // A character that trips the TOML reader's own fault guard reads as not TOML, too.
  const std::string odd = "model = \"gpt-5\"\n\xC2\xA1 = 1\n";
  write_text(config, odd);
  EXPECT_FALSE(save_codex_quick_config(true).ok());
  EXPECT_EQ(read_text(config), odd);

  // Only comments and blank lines: valid, empty.
  write_text(config, "\n# nothing here yet\n   \n");
  // The counterpart to the refusals above: a document without any values parses, and must not be
  // mistaken for a failed read.
  EXPECT_TRUE(save_codex_quick_config(true).ok());

  fs::remove(config);
  // A folder in the file's place separates "cannot be read" from "does not exist". Only the second
  // may be treated as an empty config.
  fs::create_directories(config);  // exists, but cannot be read as a file
  saved = save_codex_quick_config(false);
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error(), HasSubstr("config.toml"));
  EXPECT_TRUE(fs::is_directory(config));
}

// Loading, saving and repairing all need the home folder and must report the same error when there
// is none, instead of working on a relative path.
TEST(QuickConfig, WithoutAHomeFolder) {
  TempHome home;
  testing_support::WithoutProfile no_profile;
  EXPECT_EQ(load_codex_quick_config().error(), "无法获取用户主目录");
  EXPECT_EQ(save_codex_quick_config(true).error(), "无法获取用户主目录");
  EXPECT_EQ(repair_codex_session_visibility("vornic_ai").error(), "无法获取用户主目录");
}

TEST(QuickConfig, CodexFolderThatCannotBeCreated) {
  TempHome home;
  // A regular file stands where a parent folder would be needed, so creating blocked/home/.codex
  // has to fail.
  write_text(home / "blocked", "file");
#ifdef _WIN32
  // Windows takes USERPROFILE only when it names a folder (else the real profile), so the
  // profile is handed over by the OS layer instead.
  platform::fake::FakeOs fake;
  fake.profile = home / "blocked" / "home";
  platform::set_os(&fake);
  auto loaded = load_codex_quick_config();
  // The real layer is put back before the assertions, since a failed ASSERT leaves the test at
  // once and would keep the global pointer on the local `fake`.
  platform::set_os(nullptr);
#else
  home.set_env("HOME", (home / "blocked" / "home").string());
  auto loaded = load_codex_quick_config();
#endif
  ASSERT_FALSE(loaded.ok());
  EXPECT_THAT(loaded.error(), StartsWith("创建 .codex 目录失败: "));
}

// Covers the JSON side of the quick settings: the exact shape of the answers and the refusal of
// incomplete or wrongly typed arguments.
TEST(QuickConfig, Commands) {
  TempHome home;
  auto table = state_commands();
  Answer loaded = table.dispatch("load_codex_quick_config", Json::object());
  ASSERT_EQ(loaded.status, Answer::Status::ok);
  // Comparing the dumped text also fixes the order of the keys and the number's integer form.
  EXPECT_EQ(loaded.value.dump(), R"({"context_window_1m":false,"auto_compact_limit":900000})");

  // The limit of 5 is required but not stored: saving "on" takes just the switch, and the load
  // below still reports 900000.
  Answer saved = table.dispatch("save_codex_quick_config",
                                Json::parse(R"({"config":{"context_window_1m":true,"auto_compact_limit":5}})"));
  ASSERT_EQ(saved.status, Answer::Status::ok) << saved.text;
  EXPECT_EQ(saved.value, Json(true));
  EXPECT_EQ(table.dispatch("load_codex_quick_config", Json::object()).value.dump(),
            R"({"context_window_1m":true,"auto_compact_limit":900000})");

  struct Case {
    const char* args;
    const char* text;
  };
  // Both fields are mandatory and types are not converted: 1 is no boolean and 1.5 no integer. The
  // last case lacks the "config" wrapper altogether. Each answer must name the field at fault.
  const Case bad[] = {
      {R"({"config":{"context_window_1m":true}})", "missing field `auto_compact_limit`"},
      {R"({"config":{"auto_compact_limit":1}})", "missing field `context_window_1m`"},
      {R"({"config":{"context_window_1m":1,"auto_compact_limit":1}})", "context_window_1m"},
      {R"({"config":{"context_window_1m":true,"auto_compact_limit":1.5}})", "auto_compact_limit"},
      {R"({"contextWindow1m":true})", "config"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.args);
    Answer answer = table.dispatch("save_codex_quick_config", Json::parse(c.args));
    EXPECT_EQ(answer.status, Answer::Status::bad_arguments);
    EXPECT_THAT(answer.text, HasSubstr(c.text));
  }
}

// --- state database ----------------------------------------------------------------------------------

class Sqlite {
 public:
  // sqlite3_open creates a missing file but not a missing folder, so the parent must exist. EXPECT
  // is used because a constructor cannot hold an ASSERT, which returns from its function.
  explicit Sqlite(const fs::path& path) { EXPECT_EQ(sqlite3_open(path.string().c_str(), &db_), SQLITE_OK); }
  // Closing the last connection to a WAL database normally moves the WAL into the main file, so
  // the lifetime of this object decides what lies on disk.
  ~Sqlite() { sqlite3_close_v2(db_); }
  // Runs several statements from one string. A failed ASSERT leaves just this method, and the
  // calling test goes on.
  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
  }
  // Joins the first column of all rows with commas, so one string comparison checks values, count
  // and order: "openai,azure" means two rows. SQL NULL appears as the word NULL, which keeps it
  // apart from an empty text.
  std::string text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    std::string out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!out.empty()) out += ",";
      const unsigned char* value = sqlite3_column_text(stmt, 0);
      out += value ? reinterpret_cast<const char*>(value) : "NULL";
    }
    // The statement is released before the connection closes; an open one would keep the database
    // in use after sqlite3_close_v2.
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Fills the columns of the threads table and ends with a semicolon, so calls can be chained with
// +. The arguments are pasted into the SQL and must not contain quotes.
std::string insert_thread(const std::string& id, const std::string& provider) {
  return "INSERT INTO threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, title, "
         "sandbox_policy, approval_mode) VALUES ('" + id + "', '/r/" + id + ".jsonl', 1, 2, 'cli', '" + provider +
         "', '/p', 't', 'workspace-write', 'on-request');";
}

// A Codex state database in WAL mode whose latest commits are still only in the WAL: the
// writer keeps its connection open with automatic checkpoints off, as a running Codex would.
class StateDatabase : public ::testing::Test {
 protected:
  // The order makes the fixture. Rows a and b are committed and then moved into the main file by
  // the truncating checkpoint. Automatic checkpoints go off after that, so c, d, e and the change
  // of b to "azure" stay in the WAL. The main file alone says "openai,vornic_ai", while the full
  // state is "openai,azure,openai,other,vornic_ai".
  void SetUp() override {
    fs::create_directories(codex_);
    writer_ = std::make_unique<Sqlite>(db_path_);
    writer_->exec("PRAGMA journal_mode=WAL;");
    writer_->exec(read_text(kData / "threads.sql"));
    writer_->exec(insert_thread("a", "openai") + insert_thread("b", "vornic_ai"));
    writer_->exec("PRAGMA wal_checkpoint(TRUNCATE);");
    writer_->exec("PRAGMA wal_autocheckpoint=0;");
    writer_->exec(insert_thread("c", "openai") + insert_thread("d", "other") + insert_thread("e", "vornic_ai") +
                  "UPDATE threads SET model_provider='azure' WHERE id='b';");
  }

  // Opens a connection of its own to the given path, so a backup or copy is judged as a database
  // by itself, apart from the writer's view.
  std::string providers(const fs::path& path) {
    Sqlite reader(path);
    return reader.text("SELECT model_provider FROM threads ORDER BY id");
  }

  // The paths are built from the members above them, so the order of declaration counts. writer_
  // comes last and is therefore destroyed first, closing the database before home_ ends.
  TempHome home_;
  fs::path codex_ = home_ / ".codex";
  fs::path db_path_ = codex_ / "state_5.sqlite";
  fs::path bak_path_ = codex_ / "state_5.sqlite.bak";
  std::unique_ptr<Sqlite> writer_;
};

// Guards the fixture itself. If a checkpoint slipped in, the backup test below would pass even for
// a plain file copy and prove nothing.
TEST_F(StateDatabase, FixtureKeepsCommitsInTheWal) {
  ASSERT_GT(fs::file_size(db_path_.string() + "-wal"), 0u);
  fs::path plain = home_ / "plain-copy.sqlite";
  fs::copy_file(db_path_, plain);
  EXPECT_EQ(providers(plain), "openai,vornic_ai") << "a plain copy of the main file misses the WAL";
}

TEST_F(StateDatabase, RepairRelabelsRowsAndBacksUpEveryCommittedRow) {
  auto result = repair_codex_session_visibility("vornic_ai");
  ASSERT_TRUE(result.ok()) << result.error();
  // Rows a and c (openai), b (azure) and d (other) change; e already has the wanted provider and
  // is not counted.
  EXPECT_EQ(result->rows, 4u);
  EXPECT_EQ(result->files, 0u);
  EXPECT_EQ(result->message, "会话可见性校正完成：更新了 4 条数据库线程与 0 个历史会话文件");
  // Asks through the connection that was open all along, as a running Codex would see the update.
  EXPECT_EQ(writer_->text("SELECT model_provider FROM threads ORDER BY id"),
            "vornic_ai,vornic_ai,vornic_ai,vornic_ai,vornic_ai");

  // The backup holds the state from just before the update, WAL commits included, as one file.
  EXPECT_FALSE(fs::exists(bak_path_.string() + "-wal"));
  EXPECT_EQ(providers(bak_path_), "openai,azure,openai,other,vornic_ai");
  // Twenty bytes are enough to reach offset 18, the write version in SQLite's file header: 1 means
  // rollback journal, 2 means WAL.
  std::string header = read_text(bak_path_).substr(0, 20);
  // The length is spelled out because the signature ends in a NUL, which a plain string literal
  // would drop from the comparison.
  EXPECT_EQ(header.substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(header[18], 1) << "the copy is in rollback-journal mode";
}

TEST_F(StateDatabase, SecondRepairChangesNothingButRefreshesTheBackup) {
  ASSERT_TRUE(repair_codex_session_visibility("vornic_ai").ok());
  // Both leftovers are deliberate: the backup must be replaced even though no row needs a change,
  // and the old -wal file must not be applied to the new copy.
  write_text(bak_path_, "stale, not a database");
  write_text(bak_path_.string() + "-wal", "stale wal that must not be replayed");
  auto again = repair_codex_session_visibility("vornic_ai");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->rows, 0u);
  EXPECT_EQ(providers(bak_path_), "vornic_ai,vornic_ai,vornic_ai,vornic_ai,vornic_ai");
}

// The text would close the string literal and drop the table if it were pasted into the SQL. Bound
// as a parameter it is stored as it is, and all five rows differ from it, hence the count of 5.
TEST_F(StateDatabase, ProviderTextIsBoundNotSpliced) {
  const std::string provider = "x'); DROP TABLE threads; --";
  auto result = repair_codex_session_visibility(provider);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->rows, 5u);
  // One distinct value equal to the input shows that the table still exists and that no character
  // was lost.
  EXPECT_EQ(writer_->text("SELECT DISTINCT model_provider FROM threads"), provider);
}

TEST(StateDatabaseVariants, NullProvidersCountAndMissingTableIsSkipped) {
  TempHome home;
  fs::path db = home / ".codex" / "state_5.sqlite";
  fs::create_directories(db.parent_path());
  {
    // The inner scope closes this connection before the repair starts, so all rows are in the file
    // by then.
    Sqlite conn(db);
    conn.exec("CREATE TABLE threads (id TEXT PRIMARY KEY, model_provider TEXT);"
              "INSERT INTO threads VALUES ('a', NULL), ('b', 'p'), ('c', 'q');");
  }
  auto result = repair_codex_session_visibility("p");
  ASSERT_TRUE(result.ok());
  // Row a (NULL) and row c ('q') change, b already matches. A plain `<>` would miss row a, because
  // comparing with NULL in SQL is never true.
  EXPECT_EQ(result->rows, 2u);

  TempHome other;
  fs::path db2 = other / ".codex" / "state_5.sqlite";
  fs::create_directories(db2.parent_path());
  {
    Sqlite conn(db2);
    conn.exec("CREATE TABLE logs (id INTEGER);");
  }
  auto skipped = repair_codex_session_visibility("p");
  ASSERT_TRUE(skipped.ok());
  EXPECT_EQ(skipped->rows, 0u);
  // Without a threads table there is nothing to update, so no backup is made either.
  EXPECT_FALSE(fs::exists(db2.string() + ".bak"));

  write_text(db2, "not a database at all");
  auto garbage = repair_codex_session_visibility("p");
  ASSERT_TRUE(garbage.ok());
  // A file that is no database counts as nothing to do and does not fail the repair, which would
  // also hold up the session files.
  EXPECT_EQ(garbage->rows, 0u);
}

// --- session files -----------------------------------------------------------------------------------

struct SessionFile {
  // Holds the first line without its "\n" but with a "\r" if there is one, so CRLF files can be
  // compared exactly.
  std::string first;
  std::string rest;  // everything after the first "\n" (or after the line when there is none)
};

// Cuts at the first line break: "a\r\nb" gives "a\r" and "b". Text without a line break becomes
// `first` alone, so it cannot be told apart from text ending right after its only "\n".
SessionFile split(const std::string& text) {
  auto at = text.find('\n');
  if (at == std::string::npos) return {text, ""};
  return {text.substr(0, at), text.substr(at + 1)};
}

std::string sample() { return read_text(kData / "rollout-sample.jsonl"); }

// Swaps the sample's first line and keeps its remaining lines, so a case differs from the plain
// sample in that line alone.
std::string with_first_line(const std::string& first) { return first + "\n" + split(sample()).rest; }

// The original first line with the provider set, as the repair must write it (compact, keys ascending).
std::string relabelled(std::string first, const std::string& provider) {
  std::string cr;
  // The "\r" is set aside before parsing and put back after dumping; otherwise dump() would lose
  // it and the expected line would no longer match a CRLF file.
  if (!first.empty() && first.back() == '\r') {
    first.pop_back();
    cr = "\r";
  }
  nlohmann::json doc = nlohmann::json::parse(first);
  // Indexing creates a missing member and replaces one of another type, which matches the cases
  // with no provider and with the number 5.
  doc["payload"]["model_provider"] = provider;
  return doc.dump() + cr;
}

TEST(SessionFiles, RepairVisitsDatedFoldersAndRewritesOnlyWhatNeedsIt) {
  TempHome home;
  fs::path sessions = home / ".codex" / "sessions";
  const std::string meta = split(sample()).first;
  // Already in the compact, sorted form with the wanted provider, so a rewrite has no reason to
  // happen.
  const std::string current = relabelled(meta, "vornic_ai");
  const std::string big_rest = std::string("\xff\xfe binary \x00 tail", 18) + std::string(40000, 'x') + "\r\nno end";
  // Position 1 is just behind the opening brace, so the padding becomes the first member and
  // pushes the provider more than 70000 bytes into the line.
  const std::string long_first =
      relabelled(meta, "openai").insert(1, "\"padding\":\"" + std::string(70000, 'p') + "\",");
  // The word appears in `note` and as the start of `model_provider_hint`, but payload has no such
  // member. A search for the bare text would wrongly find it; the repair has to add the member.
  const std::string no_member =
      R"({"type":"session_meta","note":{"model_provider":"elsewhere"},"payload":{"id":"1","model_provider_hint":2}})";

  struct Case {
    const char* name;
    const char* path;  // below sessions
    std::string content;
    bool rewritten;
  };
  // Files are left alone for differing reasons: the extension is not exactly ".jsonl", the line is
  // not valid session meta, the provider is already right, or the only line has no line break yet.
  // The folder depth does not matter, as "flat" and "deeper" show.
  const std::vector<Case> cases = {
      {"dated", "2025/10/01/rollout-2025-10-01T10-00-00-a.jsonl", sample(), true},
      {"flat", "rollout-flat.jsonl", sample(), true},
      {"deeper", "archive/2024/01/02/x/rollout-old.jsonl", sample(), true},
      {"already current", "2025/10/02/rollout-current.jsonl", with_first_line(current), false},
      {"one line only", "2025/10/03/rollout-one.jsonl", meta, false},
      {"not session meta", "2025/10/03/rollout-other.jsonl", split(sample()).rest, false},
      {"other extension", "2025/10/03/rollout.json", sample(), false},
      {"upper-case extension", "2025/10/03/rollout.JSONL", sample(), false},
      {"payload not an object", "2025/10/04/rollout-p.jsonl",
       with_first_line(R"({"type":"session_meta","payload":"model_provider"})"), false},
      {"invalid json", "2025/10/04/rollout-bad.jsonl",
       with_first_line(R"({"type":"session_meta","payload":{"model_provider":"openai"})"), false},
      {"member missing, word elsewhere", "2025/10/04/rollout-add.jsonl", with_first_line(no_member), true},
      {"non-string provider", "2025/10/04/rollout-num.jsonl",
       with_first_line(R"({"type":"session_meta","payload":{"model_provider":5}})"), true},
      {"crlf", "2025/10/05/rollout-crlf.jsonl", meta + "\r\n" + "second\r\n", true},
      {"binary rest", "2025/10/05/rollout-bin.jsonl", meta + "\n" + big_rest, true},
      {"first line beyond one read", "2025/10/05/rollout-long.jsonl", long_first + "\nrest\n", true},
  };
  // All files exist before the one repair runs, so a bad file is also shown not to stop the
  // others.
  for (const auto& c : cases) write_text(sessions / c.path, c.content);
  // Gives the first file an unusual mode; rewriting goes through a new file, which would otherwise
  // get default permissions.
  fs::permissions(sessions / cases[0].path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  auto result = repair_codex_session_visibility("vornic_ai");
  ASSERT_TRUE(result.ok()) << result.error();
  // Counted from the table, so a new case needs no second number to be kept in step.
  int expected_files = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string after = read_text(sessions / c.path);
    if (!c.rewritten) {
      EXPECT_EQ(after, c.content);
      continue;
    }
    ++expected_files;
    SessionFile before_parts = split(c.content);
    SessionFile after_parts = split(after);
    EXPECT_EQ(after_parts.rest, before_parts.rest) << "the rest is byte-for-byte the same";
    EXPECT_EQ(after_parts.first, relabelled(before_parts.first, "vornic_ai"));
  }
  EXPECT_EQ(result->files, static_cast<std::uint64_t>(expected_files));
#ifndef _WIN32
  EXPECT_EQ(fs::status(sessions / cases[0].path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif

  // Nothing left behind, and a second run changes nothing.
  for (const auto& entry : fs::recursive_directory_iterator(sessions)) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".tmp-")));
  }
  auto again = repair_codex_session_visibility("vornic_ai");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->files, 0u);
  EXPECT_EQ(again->message, "会话可见性校正完成：更新了 0 条数据库线程与 0 个历史会话文件");
}

// Small groups sync each file, large ones flush their filesystem, and more than one group is
// written for a long history: every size ends with every file rewritten and nothing left over.
TEST(SessionFiles, EveryGroupSizeRewritesEveryFile) {
  const std::string meta = split(sample()).first;
  for (const int count : {3, 33, 300}) {
    SCOPED_TRACE(count);
    TempHome home;
    const fs::path sessions = home / ".codex" / "sessions";
    for (int i = 0; i < count; ++i) {
      // Spreads the files over 28 folders while their names stay unique: number 30 goes to folder
      // 3 as rollout-30.jsonl.
      write_text(sessions / "2025" / "10" / std::to_string(i % 28 + 1) / ("rollout-" + std::to_string(i) + ".jsonl"),
                 meta + "\nrest " + std::to_string(i) + "\n");
    }
    auto result = repair_codex_session_visibility("vornic_ai");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->files, static_cast<std::uint64_t>(count));
    int seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sessions)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".tmp-")));
      const std::string name = entry.path().stem().string();  // rollout-<i>
      const SessionFile parts = split(read_text(entry.path()));
      EXPECT_EQ(parts.first, relabelled(meta, "vornic_ai"));
      // The rest of each file carries the number from its name, so contents swapped between files
      // of one group would show up here.
      EXPECT_EQ(parts.rest, "rest " + name.substr(name.find('-') + 1) + "\n");
      ++seen;
    }
    // Checking the files found is not enough, since a vanished file would simply not be visited;
    // the total closes that gap.
    EXPECT_EQ(seen, count);
  }
}

// A linked session file is rewritten where it lives only inside Codex's folder; a link to a
// file elsewhere is left alone (the repair changes nothing outside Codex's own files).
TEST(SessionFiles, LinkedFoldersAreNotEnteredLinkedFilesAreRewrittenInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
  TempHome home;
  fs::path sessions = home / ".codex" / "sessions";
  fs::path outside = home / "elsewhere";
  // This folder lies in the home but outside .codex, and the link to it is what the repair must
  // not follow.
  write_text(outside / "folder" / "rollout-x.jsonl", sample());
  write_text(home / ".codex" / "archived" / "real.jsonl", sample());
  fs::create_directories(sessions / "2025");
  fs::create_directory_symlink(outside / "folder", sessions / "2025" / "linked");
  fs::create_symlink(home / ".codex" / "archived" / "real.jsonl", sessions / "2025" / "link.jsonl");

  auto result = repair_codex_session_visibility("vornic_ai");
  ASSERT_TRUE(result.ok());
  // Just the linked file counts. Had the linked folder been entered, the number would be 2.
  EXPECT_EQ(result->files, 1u);
  EXPECT_EQ(read_text(outside / "folder" / "rollout-x.jsonl"), sample());
  // Moving a new file over the link's own path would turn it into a regular file and leave the
  // real one unchanged, so the link is checked as well as its target.
  EXPECT_TRUE(fs::is_symlink(sessions / "2025" / "link.jsonl"));
  EXPECT_EQ(split(read_text(home / ".codex" / "archived" / "real.jsonl")).first,
            relabelled(split(sample()).first, "vornic_ai"));
}

TEST(SessionFiles, NothingThereAndEmptyProvider) {
  TempHome home;
  // No .codex folder has been made here; a missing database and missing sessions are a success
  // with zero counts, not an error.
  auto result = repair_codex_session_visibility("vornic_ai");
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->success);
  EXPECT_EQ(result->rows, 0u);
  EXPECT_EQ(result->files, 0u);
  EXPECT_EQ(result->message, "会话可见性校正完成：更新了 0 条数据库线程与 0 个历史会话文件");
  // A provider of blanks and tabs counts as empty and is refused, since it would otherwise be
  // written into every thread and session.
  EXPECT_EQ(repair_codex_session_visibility("  \t").error(), "目标供应商标识不能为空");
}

TEST(SessionFiles, DeeplyNestedFirstLineIsLeftAlone) {
  // The brackets balance and the line is valid JSON, so the depth of 5000 is the one reason to
  // refuse it.
  std::string deep = R"({"type":"session_meta","payload":{"model_provider":"a","x":)" + std::string(5000, '[') +
                     std::string(5000, ']') + "}}";
  EXPECT_FALSE(repaired_session_first_line(deep, "p").has_value());
  std::string shallow = R"({"type":"session_meta","payload":{"model_provider":"a","x":[[[]]]}})";
  // The keys come back sorted, "payload" before "type", while the three nested arrays are kept.
  EXPECT_EQ(repaired_session_first_line(shallow, "p"),
            R"({"payload":{"model_provider":"p","x":[[[]]]},"type":"session_meta"})");
}

TEST(RepairCommand, ProviderComesFromTheBrandId) {
  struct Case {
    Json brand;
    const char* provider;
  };
  // A null brand gives the default. "Acme Cloud!" is lower-cased, its space becomes an underscore
  // and the trailing mark disappears, giving "acme_cloud". "OpenAI" gets the prefix "provider_"
  // instead of becoming plain "openai".
  const Case cases[] = {{nullptr, "vornic_ai"}, {"OpenAI", "provider_openai"}, {"Acme Cloud!", "acme_cloud"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    TempHome home;
    write_text(home / ".codex" / "sessions" / "rollout.jsonl", sample());
    auto table = state_commands();
    Answer answer = table.dispatch("repair_codex_session_visibility", Json{{"brandId", c.brand}});
    ASSERT_EQ(answer.status, Answer::Status::ok) << answer.text;
    // The full text fixes key order and message. There is no database in this home, so rows is 0
    // and the one session file makes files 1.
    EXPECT_EQ(answer.value.dump(),
              R"({"success":true,"message":"会话可见性校正完成：更新了 0 条数据库线程与 1 个历史会话文件","rows":0,"files":1})");
    auto meta = nlohmann::json::parse(split(read_text(home / ".codex" / "sessions" / "rollout.jsonl")).first);
    EXPECT_EQ(meta["payload"]["model_provider"], c.provider);
  }
  TempHome home;
  // Leaving out brandId altogether is accepted, unlike the missing fields of the quick settings
  // command.
  EXPECT_EQ(state_commands().dispatch("repair_codex_session_visibility", Json::object()).status, Answer::Status::ok);
}

}  // namespace
}  // namespace clients::codex_state
