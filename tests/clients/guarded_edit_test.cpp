// The guarded edit of the person's files: another program's write that lands while we edit is
// edited again rather than lost, the file as it was before our first change is kept, modes and
// owners never widen, links are not followed where a copy is written, and a step that writes
// several files refuses before it writes the first.
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/codex/codex_state.h"
#include "clients/injector_skills.h"
#include "clients/injector_test_support.h"
#include "clients/injector_utils.h"
#include "formats/toml_document.h"
#include "support/temp_home.h"

namespace {

using namespace injection_testing;
using testing::HasSubstr;
using testing_support::read_text;
using testing_support::write_text;
using Status = Answer::Status;
namespace utils = clients::injector_utils;

// Binary mode keeps "\n" as one byte on Windows too, so the texts compared later match exactly.
void append_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

// Sets the hook for the lifetime of the object.
struct Hook {
  // The hook is one shared function object, and the tests' lambdas capture locals by reference.
  // Those locals must be declared before the Hook, so that it is cleared before they go.
  explicit Hook(std::function<void(const fs::path&)> hook) { utils::before_final_check_hook() = std::move(hook); }
  ~Hook() { utils::before_final_check_hook() = nullptr; }
};

// The edit works on the parsed table, so it can be made again on whatever content the file has at
// the next try.
utils::FileEdit set_model(const fs::path& path) {
  return utils::toml_file_edit(path, [](toml::table& t) { t.insert_or_assign("model", "m1"); });
}

// Looks for temporary files directly in `folder`; it does not go into subfolders.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

TEST(GuardedEdit, AnotherProgramsWriteIsEditedAgainNotLost) {
  InjectionHome fixture;
  const fs::path path = fixture.home / ".codex" / "config.toml";
  const std::string mine = "# mine\n[projects.\"/a\"]\ntrust_level = \"trusted\"\n";
  // Another program rewrites the file three times while we edit it: each time our edit is made
  // again on its content.
  write_text(path, mine);
  int calls = 0;
  Hook hook([&](const fs::path&) {
    // The count is raised before it is used in the text, so the three writes say "theirs 1",
    // "theirs 2" and "theirs 3". The fourth call writes nothing and lets the edit through.
    if (calls++ < 3) write_text(path, "# theirs " + std::to_string(calls) + "\n" + mine);
  });
  auto written = utils::edit_file(path, set_model(path), true);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(*written);
  // Three disturbed tries and one quiet one.
  EXPECT_EQ(calls, 4);
  // Each foreign write replaces the whole file, so just the last one is left, with our key above
  // it. The earlier tries must leave no second "model" line.
  EXPECT_EQ(read_text(path), "model = \"m1\"\n# theirs 3\n" + mine);
  EXPECT_THAT(leftovers(path.parent_path()), testing::IsEmpty());
}

#ifndef _WIN32
// Lines another program appends while we edit (as Codex records trusted folders) are carried
// over to the end of our copy: no new edit is needed, and nothing is lost. (On Windows a
// change meanwhile is always edited again.)
TEST(GuardedEdit, LinesAppendedMeanwhileAreCarriedOver) {
  InjectionHome fixture;
  const fs::path path = fixture.home / ".codex" / "config.toml";
  write_text(path, "# mine\n[projects.\"/a\"]\ntrust_level = \"trusted\"\n");
  int calls = 0;
  Hook hook([&](const fs::path&) {
    ++calls;
    // All three tables arrive during a single hook call, after our edit has been prepared.
    for (int i = 1; i <= 3; ++i) append_text(path, "[projects.\"/b" + std::to_string(i) + "\"]\ntrust_level = \"trusted\"\n");
  });
  auto written = utils::edit_file(path, set_model(path), true);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(*written);
  // One call shows that the appended lines were joined to the finished edit, not handled by a
  // second try.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read_text(path),
            "model = \"m1\"\n# mine\n[projects.\"/a\"]\ntrust_level = \"trusted\"\n"
            "[projects.\"/b1\"]\ntrust_level = \"trusted\"\n[projects.\"/b2\"]\ntrust_level = \"trusted\"\n"
            "[projects.\"/b3\"]\ntrust_level = \"trusted\"\n");
  // The backup holds the text our edit started from, without the lines that arrived meanwhile.
  EXPECT_EQ(read_text(utils::backup_path_for(path)), "# mine\n[projects.\"/a\"]\ntrust_level = \"trusted\"\n");
  EXPECT_THAT(leftovers(path.parent_path()), testing::IsEmpty());
}
#endif

// Appended lines that our change would read differently (they would fall under the table we add
// at the end) are not carried: the edit is made again on the whole content.
TEST(GuardedEdit, AppendedLinesThatWouldLandElsewhereAreEditedAgain) {
  InjectionHome fixture;
  const fs::path path = fixture.home / "settings.toml";
  // The file ends inside [t], so a line appended to it belongs to that table. Our edit puts [n] at
  // the end, and the same line carried over behind it would become n.y.
  write_text(path, "a = 1\n[t]\nx = 1\n");
  int calls = 0;
  Hook hook([&](const fs::path&) {
    if (calls++ == 0) append_text(path, "y = 2\n");
  });
  auto written = utils::edit_file(
      path, utils::toml_file_edit(path, [](toml::table& t) { t.insert_or_assign("n", toml::table{{"k", 1}}); }), false);
  ASSERT_TRUE(written) << written.error();
  // The first try is dropped because of the append, and the second finds the file unchanged.
  EXPECT_EQ(calls, 2);
  // "y = 2" is still part of [t], and the new table follows it.
  EXPECT_EQ(read_text(path), "a = 1\n[t]\nx = 1\ny = 2\n\n[n]\nk = 1\n");
}

TEST(GuardedEdit, AFileThatKeepsChangingIsLeftWithTheOtherProgramsContent) {
  InjectionHome fixture;
  const fs::path path = fixture.home / ".codex" / "config.toml";
  write_text(path, "a = 1\n");
  int calls = 0;
  // Every call adds another key (k0, k1 and so on), so no try finds the file as it was read.
  Hook hook([&](const fs::path&) { append_text(path, "k" + std::to_string(calls++) + " = 1\n"); });
  auto written = utils::edit_file(path, set_model(path), true);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), HasSubstr(path.string()));
  EXPECT_THAT(written.error(), HasSubstr("连续改写了 8 次"));
  // The number of tries is bounded: each one reaches the final check once, and then the edit gives
  // up with an error instead of looping on.
  EXPECT_EQ(calls, utils::kEditTries);
  // What remains is the first line and every line the other program added. Our key is in none of
  // it, since a failed edit writes nothing to the file.
  std::string expected = "a = 1\n";
  for (int i = 0; i < utils::kEditTries; ++i) expected += "k" + std::to_string(i) + " = 1\n";
  EXPECT_EQ(read_text(path), expected);
  EXPECT_THAT(leftovers(path.parent_path()), testing::IsEmpty());
}

TEST(GuardedEdit, AFileCreatedMeanwhileIsNotReplaced) {
  InjectionHome fixture;
  const fs::path path = fixture.home / "new.toml";
  bool once = false;
  // The file does not exist when the edit starts and appears just before the final check. That
  // counts as a change like any other, so the second try edits the new content and both keys end
  // up in it.
  Hook hook([&](const fs::path&) {
    if (!once) write_text(path, "theirs = 1\n");
    once = true;
  });
  ASSERT_TRUE(utils::edit_file(path, set_model(path), false));
  EXPECT_EQ(read_text(path), "theirs = 1\nmodel = \"m1\"\n");
}

TEST(GuardedEdit, TheFileBeforeOurFirstChangeIsKeptBesideTheRollingBackup) {
  InjectionHome fixture;
  const fs::path path = fixture.home / ".codex" / "config.toml";
  const std::string mine = "# mine\nmodel = \"gpt-x\"\n[model_providers.openai]\nname = \"my own\"\n";
  write_text(path, mine);
  ASSERT_EQ(invoke_injection(injection_request("codex")).status, Status::ok);
  const std::string first = read_text(path);
  auto other = injection_request("codex");
  // A different brand makes the second injection change the file again, which moves the rolling
  // backup on.
  other["brandId"] = "acme";
  ASSERT_EQ(invoke_injection(other).status, Status::ok);
  // The two copies part here: the backup follows each change and now holds the result of the first
  // injection, while the original stays at the text from before it.
  EXPECT_EQ(read_text(utils::backup_path_for(path)), first);
  EXPECT_EQ(read_text(utils::original_path_for(path)), mine);
  EXPECT_EQ(utils::original_path_for(path).filename(), "config.toml.vornic-original");
}

// A file that our first injection created has no "before our first change": its
// ".vornic-original" would hold our own first write, plan key included.
TEST(GuardedEdit, AFileWeCreatedGetsNoCopyOfOurOwnFirstWrite) {
  InjectionHome fixture;
  const fs::path path = fixture.home / ".codex" / "config.toml";
  ASSERT_EQ(invoke_injection(injection_request("codex")).status, Status::ok);
  const std::string first = read_text(path);
  auto other = injection_request("codex");
  other["brandId"] = "acme";
  // The new key makes the second write differ from the first, so a backup is due and the question
  // of an original comes up.
  other["apiKey"] = "sk-second-key";
  ASSERT_EQ(invoke_injection(other).status, Status::ok);
  EXPECT_EQ(read_text(utils::backup_path_for(path)), first);
  EXPECT_FALSE(fs::exists(utils::original_path_for(path)));
  // The marker records that the file was ours from the start. Without it the second run would see
  // an existing file with no original and could not tell it from the person's own.
  EXPECT_TRUE(fs::exists(utils::created_marker_path_for(path)));
  // Every file the injections created: none has a ".vornic-original".
  for (const auto& entry : fs::recursive_directory_iterator(fixture.home.path()))
    EXPECT_EQ(entry.path().string().find(".vornic-original"), std::string::npos) << entry.path();
}

TEST(GuardedEdit, AnIdenticalRunStillRemovesAKilledRunsTemporaryFile) {
  InjectionHome fixture;
  ASSERT_EQ(invoke_injection(injection_request("codex")).status, Status::ok);
  const fs::path codex = fixture.home / ".codex";
  // A reaped child's id names no running process.
#ifndef _WIN32
  pid_t child = ::fork();
  // _exit ends the child at once, without running the test program's exit handlers or flushing its
  // copied buffers a second time.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string dead = std::to_string(child);
#else
  const std::string dead = "4294967291";
#endif
  // The process id stands right after ".tmp-". A leftover may go when that process no longer runs.
  const fs::path stale = codex / (".config.toml.tmp-" + dead + "-1f-0");
  write_text(stale, "model_providers.x.experimental_bearer_token = \"sk-old\"\n");
  // Taken after the stale file is written, so its stamp is included in the comparison.
  const auto stamps = file_stamps(codex);
  ASSERT_EQ(invoke_injection(injection_request("codex")).status, Status::ok);
  EXPECT_FALSE(fs::exists(stale));
  auto after = file_stamps(codex);
  // Puts the removed file's stamp back. If the maps are then equal, its removal was the one change
  // in the folder.
  after.emplace(stale.filename().string(), stamps.at(stale.filename().string()));
  EXPECT_EQ(after, stamps) << "nothing else written";
}

#ifndef _WIN32
// lstat reports on a link itself and not on its target. The mask drops the file type and keeps the
// permission bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(GuardedEdit, ModesNeverWiden) {
  struct Case {
    mode_t before;
    bool secret;
    mode_t after;  // the file and both copies
  };
  // A file without a secret keeps its mode. One with a secret loses all access for group and
  // others, so 0664, 0640 and 0620 all end as 0600.
  const Case cases[] = {
      {0644, false, 0644}, {0600, false, 0600}, {0664, true, 0600}, {0640, true, 0600}, {0620, true, 0600},
      {0755, false, 0755},
  };
  for (const auto& c : cases) {
    // The trace prints the mode in decimal: 0644 shows up as 420.
    SCOPED_TRACE(std::to_string(c.before) + (c.secret ? " secret" : ""));
    InjectionHome fixture;
    const fs::path path = fixture.home / "f.toml";
    write_text(path, "a = 1\n");
    ::chmod(path.c_str(), c.before);
    ASSERT_TRUE(utils::edit_file(path, set_model(path), c.secret));
    EXPECT_EQ(mode_of(path), c.after);
    // The copies never get an execute bit: 0755 on the file gives 0755 & 0666 = 0644 on the backup
    // and the original.
    EXPECT_EQ(mode_of(utils::backup_path_for(path)), c.after & 0666);
    EXPECT_EQ(mode_of(utils::original_path_for(path)), c.after & 0666);
  }
}

TEST(GuardedEdit, ALinkAtTheBackupNameIsReplacedNotFollowed) {
  InjectionHome fixture;
  const fs::path path = fixture.home / "f.toml";
  write_text(path, "a = 1\n");
  write_text(fixture.home / "victim", "someone else's");
  // Both copy names already exist as links to a file that is not ours. Opening them for writing
  // would follow the link and overwrite that file.
  fs::create_symlink(fixture.home / "victim", utils::backup_path_for(path));
  fs::create_symlink(fixture.home / "victim", utils::original_path_for(path));
  ASSERT_TRUE(utils::edit_file(path, set_model(path), false));
  EXPECT_EQ(read_text(fixture.home / "victim"), "someone else's");
  // The link is gone and a regular file with the old text stands in its place.
  EXPECT_FALSE(fs::is_symlink(utils::backup_path_for(path)));
  EXPECT_EQ(read_text(utils::backup_path_for(path)), "a = 1\n");
}

TEST(GuardedEdit, ReadOnlyFilesAndFilesWithOtherNamesAreRefused) {
  InjectionHome fixture;
  const fs::path read_only = fixture.home / "ro.toml";
  // The mode itself has to be checked, since root could write to a 0444 file without an error.
  write_text(read_only, "a = 1\n");
  ::chmod(read_only.c_str(), 0444);
  auto refused = utils::edit_file(read_only, set_model(read_only), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), read_only.string() +
                                 " 是只读文件，文件保持原样，未作任何修改。如需让程序修改它，请先去掉它的只读属性，然后重试");
  EXPECT_EQ(read_text(read_only), "a = 1\n");
  EXPECT_EQ(mode_of(read_only), 0444u);

  const fs::path linked = fixture.home / "linked.toml";
  write_text(linked, "a = 1\n");
  // Gives the file a second name. Putting a new file at one name would leave the other with the
  // old content, so such a file is refused.
  fs::create_hard_link(linked, fixture.home / "other-name.toml");
  auto split = utils::edit_file(linked, set_model(linked), false);
  ASSERT_FALSE(split);
  EXPECT_THAT(split.error(), HasSubstr("硬链接"));
  // Still two names for one file: the refused edit did not separate them.
  EXPECT_EQ(fs::hard_link_count(linked), 2u);
  EXPECT_EQ(read_text(linked), "a = 1\n");
}

TEST(GuardedEdit, TheOwnerIsKeptWhenRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another owner";
  InjectionHome fixture;
  const fs::path path = fixture.home / "f.toml";
  write_text(path, "a = 1\n");
  // Hands the file to an id other than root. A file written anew by this process would belong to
  // root unless the owner is set again.
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(utils::edit_file(path, set_model(path), true));
  struct stat info {};
  ::stat(path.c_str(), &info);
  EXPECT_EQ(info.st_uid, 65534u);
  ::stat(utils::backup_path_for(path).c_str(), &info);
  EXPECT_EQ(info.st_uid, 65534u);

  // Session files are rewritten by other code than edit_file, and the owner has to survive there
  // too.
  const fs::path session = fixture.home / ".codex" / "sessions" / "s.jsonl";
  write_text(session, "{\"type\":\"session_meta\",\"payload\":{\"model_provider\":\"openai\"}}\n{\"rest\":1}\n");
  ASSERT_EQ(::chown(session.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(clients::codex_state::repair_codex_session_visibility("vornic_ai"));
  // Checked before the owner, because a file that was never rewritten would keep its owner anyway.
  ASSERT_THAT(read_text(session), HasSubstr("vornic_ai"));
  ::stat(session.c_str(), &info);
  EXPECT_EQ(info.st_uid, 65534u);
}

TEST(GuardedEdit, TheCatalogueSwitchTakesOtherPeoplesAccessFromTheFileThatHoldsTheKey) {
  InjectionHome fixture;
  ASSERT_EQ(invoke_injection(injection_request("codex")).status, Status::ok);
  // The mode is widened after this line to stand for a file that others can read. The switch has
  // to narrow it again, although it changes nothing about the key.
  const fs::path config = fixture.home / ".codex" / "config.toml";
  ::chmod(config.c_str(), 0644);
  ASSERT_TRUE(clients::codex_state::set_codex_model_catalog("vornic_ai", false));
  EXPECT_EQ(mode_of(config), 0600u);
}

TEST(GuardedEdit, UnreadableFileTextIsNotNested) {
  InjectionHome fixture;
  const fs::path config = fixture.home / ".codex" / "config.toml";
  fs::create_directories(config.parent_path());
  // A named pipe exists at the path but is not a regular file, and a plain blocking open for
  // reading would wait for a writer. The injection has to fail instead of hanging.
  ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
  const Answer answer = invoke_injection(injection_request("codex"));
  ASSERT_EQ(answer.status, Status::failed);
  const std::size_t first = answer.text.find("文件保持原样");
  ASSERT_NE(first, std::string::npos) << answer.text;
  // The phrase may occur just once. A second one would mean that an error already carrying it was
  // wrapped in the same text again.
  EXPECT_EQ(answer.text.find("文件保持原样", first + 1), std::string::npos) << answer.text;
}
#endif

// A step that writes several files checks every one before it writes any.
TEST(GuardedEdit, ARefusedFileStopsTheStepBeforeAnyWrite) {
  struct Case {
    const char* client;
    const char* refused;  // relative to home, holds text that cannot be understood
  };
  const Case cases[] = {
      {"codex", ".codex/config.toml"},
      {"codex", ".codex/auth.json"},
      {"opencode", ".config/opencode/opencode.jsonc"},
      {"hermes", ".hermes/config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    InjectionHome fixture;
    // The text is valid neither as TOML nor as JSON, so one string serves every case.
    write_text(fixture.home / c.refused, "{ not [ valid = \n");
    // Gives this client a second file that can be edited. It must stay untouched because its
    // neighbour is refused.
    if (std::string(c.client) == "hermes") write_text(fixture.home / ".hermes" / "config.yaml", "model: old\n");
    // Compares all files under the home, so a backup, a marker or a leftover temporary file fails
    // the test as well as a changed text.
    const auto before = file_texts(fixture.home.path());
    const Answer answer = invoke_injection(injection_request(c.client));
    ASSERT_EQ(answer.status, Status::failed);
    EXPECT_EQ(file_texts(fixture.home.path()), before) << answer.text;
  }
}

// A file that was read and understood is edited in place or refused: never written anew.
TEST(GuardedEdit, UnderstoodFilesAreNeverRewrittenWhole) {
  struct Case {
    const char* name;
    const char* client;
    const char* file;
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {"JSONC holding only comments", "opencode", ".config/opencode/opencode.jsonc",
       "// my OpenCode settings will go here\n/* one day */\n", false},
      {"a block comment over several lines after the last member", "clawbot", ".openclaw/openclaw.json",
       "{\n  \"theme\": \"dark\", /* my theme:\n     the dark one */\n}\n", false},
      {"a key that appears twice", "opencode", ".config/opencode/opencode.jsonc",
       "{\n  // mine\n  \"theme\": \"dark\",\n  \"theme\": \"light\"\n}\n", true},
      {"a byte-order mark and a table header on line 1", "codex", ".codex/config.toml",
       "\xEF\xBB\xBF[mcp_servers.docs] # mine\ncommand = \"docs\"\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectionHome fixture;
    // The error message is searched for this path, so its separators must be the system's own.
    const fs::path path = (fixture.home / c.file).make_preferred();
    write_text(path, c.text);
    const Answer answer = invoke_injection(injection_request(c.client));
    // With "theme" present twice there is no single place to edit, so the file is refused and
    // keeps its text byte for byte.
    if (c.refused) {
      ASSERT_EQ(answer.status, Status::failed);
      EXPECT_THAT(answer.text, HasSubstr(path.string()));
      EXPECT_THAT(answer.text, HasSubstr("无法在原处"));
      EXPECT_EQ(read_text(path), c.text);
      continue;
    }
    ASSERT_EQ(answer.status, Status::ok) << answer.text;
    const std::string after = read_text(path);
    // Every line of the person's is still there, in order.
    std::size_t at = 0;
    // The mark is cut off first, because new text may be inserted between it and the first line,
    // and the two would then no longer stand together.
    std::istringstream lines(c.text.rfind("\xEF\xBB\xBF", 0) == 0 ? c.text.substr(3) : c.text);
    for (std::string line; std::getline(lines, line);) {
      // Searching from the end of the previous match checks the order too: a line that was moved
      // up is not found.
      const std::size_t found = after.find(line, at);
      ASSERT_NE(found, std::string::npos) << "lost: " << line << "\n" << after;
      at = found + line.size();
    }
    // The byte-order mark must be there afterwards exactly when it was there before.
    EXPECT_EQ(after.rfind("\xEF\xBB\xBF", 0) == 0, c.text.rfind("\xEF\xBB\xBF", 0) == 0);
  }
}

TEST(GuardedEdit, RemovingTheLastSkillGivesBackTheFileAsItWas) {
  InjectionHome fixture;
  const fs::path config = fixture.home / ".codex" / "config.toml";
  // Comments, an unsorted key order and a blank line would all be lost if the file were written
  // out anew from its parsed values.
  const std::string mine =
      "# Codex settings\nmodel = \"gpt-5\"  # the default\nzeta = 1\nalpha = 2\n\n"
      "# my servers\n[mcp_servers.docs]\ncommand = \"docs\"\n";
  write_text(config, mine);
  ASSERT_TRUE(clients::injector_skills::inject_image_skill_unified("codex", "https://gw", "k", std::nullopt));
  // Makes sure the mount changed the file; otherwise the comparison after the restore would pass
  // without proving anything.
  ASSERT_NE(read_text(config), mine);
  auto restored = clients::injector_skills::restore_image_skill_unified("codex");
  ASSERT_TRUE(restored) << restored.error();
  const std::string after = read_text(config);
  // Everything the mount added goes; the person's comments, order and keys stay.
  EXPECT_THAT(after, testing::StartsWith(mine));
  EXPECT_EQ(after.find("[skills]"), std::string::npos) << after;
  EXPECT_EQ(after.find("skills.config"), std::string::npos) << after;
}

TEST(GuardedEdit, TheClaudeSkillMountWritesNothingTheSecondTime) {
  InjectionHome fixture;
  const fs::path desktop = fixture.home / "AppData" / "Roaming" / "Claude" / "claude_desktop_config.json";
  // The comment in the JSON is there to show that the file is edited in place.
  write_text(desktop, "{\n  // mine\n  \"mcpServers\": {}\n}\n");
  ASSERT_TRUE(clients::injector_skills::inject_image_skill_unified("claude", "https://gw", "k", std::nullopt));
  // Taken after the first mount, so an equal result means that the second one wrote no file in
  // this folder, backups included.
  const auto stamps = file_stamps(desktop.parent_path());
  ASSERT_TRUE(clients::injector_skills::inject_image_skill_unified("claude", "https://gw", "k", std::nullopt));
  EXPECT_EQ(file_stamps(desktop.parent_path()), stamps);
  EXPECT_THAT(read_text(desktop), HasSubstr("// mine"));
}

}  // namespace
