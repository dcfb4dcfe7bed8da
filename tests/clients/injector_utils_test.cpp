/*
 * Checks the helpers that read, shape and write configuration files for client programs: text
 * clean-up, model and provider choice, lenient JSON reading, YAML quoting, backups and file
 * writes. The pure functions run through tables of input and expected output. The tests that touch
 * the disk work inside a TempHome, and there the steps build on each other: a write leaves backups
 * and marker files that later writes and assertions depend on, so their order matters. Errors are
 * compared by their text, so a changed wording fails here too.
 */
#include "clients/injector_utils.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <system_error>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_settings.h"
#include "support/temp_home.h"
#include "support/without_profile.h"

namespace clients::injector_utils {
namespace {

using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

// Taken from the build settings so that the expected ids follow the prefix of the build. The "only
// one prefix goes" case below expects the prefix plus "k" back uncut, which holds while the prefix
// has at most 15 bytes.
const std::string kKeyPrefix = vornic::build::kKeyPrefix;

// Unicode spaces must go as whole characters: U+3000 is three bytes and U+00A0 two. Space inside
// the text stays, and a text of nothing but space becomes empty.
TEST(Text, TrimHandlesAsciiAndUnicodeSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\r\n x\n", "x"},
      {"\xE3\x80\x80" "full-width\xE3\x80\x80", "full-width"},  // U+3000
      {"\xC2\xA0nbsp\xC2\xA0", "nbsp"},
      {"中文", "中文"},
      {"\xE2\x80\x83", ""},  // U+2003 only
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim(in), out) << in;
  // Lowering is limited to A-Z, so the two bytes of É pass through unchanged and the result does
  // not depend on a locale.
  EXPECT_EQ(to_lower_ascii("GPT-Image-É"), "gpt-image-É");
}

// Each byte that cannot be part of a valid character becomes its own U+FFFD. The two bytes of the
// cut-off character therefore give two replacements, and the three bytes of the encoded surrogate
// give three.
TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(to_valid_utf8("ok 中文"), "ok 中文");
  // The literal is split before "b" because b is a hex digit: written together, \xFFb would be
  // read as one escape that is too large for a char.
  EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_valid_utf8("\xE4\xB8"), "\xEF\xBF\xBD\xEF\xBF\xBD");      // cut short
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

// The match ignores case and may sit anywhere in the id: "x-ImAgE" counts, and "imagen" counts
// because it contains "image". "dalle-3" lacks the hyphen of "dall-e", so it is treated as a text
// model.
TEST(Models, ImageModelIds) {
  const std::pair<const char*, bool> cases[] = {
      {"gpt-image-1", true}, {"GPT-IMAGE", true}, {"Dall-E-3", true}, {"dalle-3", false},
      {"imagen", true},     {"img-gen", false},  {"gpt-6-sol", false}, {"x-ImAgE", true},
  };
  for (const auto& [id, image] : cases) EXPECT_EQ(is_image_model_id(id), image) << id;
}

// Three outcomes have to stay apart: no list or an empty list gives the built-in fallback, a mixed
// list loses its image models, and a list of nothing but image models is an error. Falling back in
// the last case would inject models that the list does not offer.
TEST(Models, ResolveTextModels) {
  using Items = std::vector<InjectedModelItem>;
  const Items fallback = {{"gpt-6-sol", "GPT-6 Sol"},
                          {"gpt-6-astra", "GPT-6 Astra"},
                          {"gpt-6-luna", "GPT-6 Luna"},
                          {"claude-3-7-sonnet", "Claude 3.7 Sonnet"}};
  EXPECT_EQ(get_default_fallback_models(), fallback);
  EXPECT_EQ(resolve_text_models(std::nullopt).value(), fallback);
  EXPECT_EQ(resolve_text_models(Items{}).value(), fallback);

  // Filtering keeps the order of the input, so "b-text" stays ahead of "a-text", and a missing
  // display name stays missing instead of being filled from the id.
  const Items mixed = {{"b-text", std::nullopt}, {"dall-e-3", "D"}, {"a-text", "A"}, {"X-IMAGE-2", std::nullopt}};
  EXPECT_EQ(resolve_text_models(mixed).value(), (Items{{"b-text", std::nullopt}, {"a-text", "A"}}));

  auto only_images = resolve_text_models(Items{{"gpt-image-1", std::nullopt}, {"Image-Pro", "I"}});
  ASSERT_FALSE(only_images.ok());
  EXPECT_EQ(only_images.error(),
            "当前套餐仅包含生图模型，禁止作为客户端主对话 Provider 注入，请切换到文本套餐");
}

// Letters are lowered, each run of other characters becomes one underscore, and underscores at the
// ends go: "My  Brand!!" becomes "my_brand". Reserved names are compared after that step, so
// "Amazon Bedrock" turns into "amazon_bedrock" first and then gets "provider_". The comparison is
// exact, which is why "openai2" keeps its name. When nothing usable is left, the result is
// "vornic_ai".
TEST(ProviderId, Sanitize) {
  const std::pair<const char*, const char*> cases[] = {
      {"Vornic-AI", "vornic_ai"},
      {"My  Brand!!", "my_brand"},
      {"OpenAI", "provider_openai"},
      {"ollama", "provider_ollama"},
      {"lmstudio", "provider_lmstudio"},
      {"Amazon Bedrock", "provider_amazon_bedrock"},
      {"openai2", "openai2"},
      {"--", "vornic_ai"},
      {"a__b--c", "a_b_c"},
      {"   ", "vornic_ai"},
      {"", "vornic_ai"},
      {"中文品牌", "vornic_ai"},
      {"品牌X1", "x1"},
      {"_halvex_", "halvex"},
      {"Ünï", "n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_provider_id(in), out) << in;
}

// The key is trimmed, loses one leading "Bearer " or key prefix, and is cut to 16 bytes:
// "sk-other-0123456789abcdef" ends after "sk-other-0123456". The limit counts bytes but respects
// characters: 15 letters plus the three bytes of 中 make 18, so the whole character is dropped and
// 15 bytes remain. "Bearer " is matched with its exact case.
TEST(SessionAffinity, Derive) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "opencode-sess-default"},
      {"   ", "opencode-sess-default"},
      {"Bearer abc", "opencode-sess-abc"},
      {kKeyPrefix + "0123456789abcdefXYZ", "opencode-sess-0123456789abcdef"},
      {"  " + kKeyPrefix + "short  ", "opencode-sess-short"},
      {"sk-other-0123456789abcdef", "opencode-sess-sk-other-0123456"},
      {"Bearer " + kKeyPrefix + "k", "opencode-sess-" + kKeyPrefix + "k"},  // only one prefix goes
      {kKeyPrefix + "Bearer abc", "opencode-sess-Bearer abc"},
      {"bearer abc", "opencode-sess-bearer abc"},
      {"abcdefghijklmno中", "opencode-sess-abcdefghijklmno"},  // never splits a character
  };
  for (const auto& [key, out] : cases) EXPECT_EQ(derive_session_affinity_id("opencode", key), out) << key;
}

TEST(Jsonc, LenientReading) {
  // The text is a std::string with an explicit length where needed, because the binary case starts
  // with a NUL byte that would end a C string at once.
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"empty", "", "{}"},
      {"blank", " \n\t ", "{}"},
      {"object", R"({"a":1})", R"({"a":1})"},
      {"array stays an array", "[1,2]", "[1,2]"},
      {"string stays a string", R"("x")", R"("x")"},
      {"whole-line comment", "{\n  // note\n  \"a\": 1\n}", R"({"a":1})"},
      {"comment lines with CRLF", "// head\r\n{\"a\": \"//x\"}\r\n", R"({"a":"//x"})"},
      {"comment after a value", "{\"a\": 1 // note\n}", R"({"a":1})"},
      {"block comment", "{/* x */\"a\":1}", R"({"a":1})"},
      {"trailing comma", "{\"a\":1,}", R"({"a":1})"},
      {"binary", std::string("\x00\x01\xFF\xFE{", 5), "{}"},
      {"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}", "{}"},
      {"single slash line is no comment", "{\n/\n}", "{}"},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", R"({"a":1})"},
  };
  for (const auto& c : cases) {
    // Both sides are compared as parsed values, so spacing and key order in the expected text do
    // not matter.
    EXPECT_EQ(parse_jsonc_or_empty(c.text), nlohmann::json::parse(c.expected)) << c.name;
  }
  // The object variant adds one rule: valid JSON whose top level is not an object also reads as
  // {}, so callers can look up and insert keys without checking the type.
  EXPECT_EQ(parse_jsonc_object_or_empty("[1]"), nlohmann::json::object());
}

// The input is balanced and valid, so depth is the one reason to refuse it. A parser or destructor
// that recurses per level could run out of stack on 200000 levels, which would end the process
// instead of returning an error.
TEST(Jsonc, VeryDeepNestingReadsAsEmptyWithoutCrashing) {
  for (const std::string open : {"[", "{\"a\":"}) {
    const std::string close = open == "[" ? "]" : "}";
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += open;
    deep += "1";
    for (int i = 0; i < 200000; ++i) deep += close;
    EXPECT_EQ(parse_jsonc_or_empty(deep), nlohmann::json::object());
    // Here the depth sits under a key of an ordinary object. The whole document must read as
    // empty, not just the member "x".
    EXPECT_EQ(parse_jsonc_or_empty("{\"x\":" + deep + "}"), nlohmann::json::object());
  }
  // Ordinary nesting still reads, and brackets inside strings do not count.
  std::string fine = std::string(100, '[') + std::string(100, ']');
  // Together with the loop above this puts the limit somewhere from 100 levels up to below 200000.
  // Lowering it under 100 would fail here.
  EXPECT_TRUE(parse_jsonc_or_empty(fine).is_array());
  EXPECT_EQ(parse_jsonc_or_empty("{\"a\":\"" + std::string(500, '[') + "\"}")["a"].get<std::string>().size(), 500u);
}

// Keys sort by byte value, so "B" (0x42) comes before "a" (0x61). Stable output matters because
// write_if_changed compares texts: the same settings in another order would look like a change.
TEST(Jsonc, DumpSortsKeysIndentsTwoAndReplacesInvalidUtf8) {
  nlohmann::json value = {{"b", 1}, {"a", {{"d", nullptr}, {"c", {1, 2}}}}, {"B", "x"}};
  EXPECT_EQ(dump_json(value),
            "{\n  \"B\": \"x\",\n  \"a\": {\n    \"c\": [\n      1,\n      2\n    ],\n    \"d\": null\n  },\n  \"b\": 1\n}");
  // By default nlohmann's dump throws on invalid UTF-8. dump_json has to replace the bad byte
  // instead, so that one broken string cannot make the output fail.
  EXPECT_EQ(dump_json(nlohmann::json("bad\xFF")), "\"bad\xEF\xBF\xBD\"");
  EXPECT_EQ(dump_json(nlohmann::json("中")), "\"中\"");
}

TEST(Home, MissingHomeFails) {
  TempHome home;
  EXPECT_EQ(home_dir().value(), home.path());
  testing_support::WithoutProfile no_profile;
  ASSERT_FALSE(home_dir().ok());
  EXPECT_EQ(home_dir().error(), "无法获取用户主目录");
}

// The name rule follows the file extension: with one, ".bak" is added; without one, ".old.bak" is.
// The leading dot of ".bashrc" does not start an extension, so that name falls under the second
// rule.
TEST(Backup, NamesAndRules) {
  const std::pair<const char*, const char*> names[] = {
      {"config.toml", "config.toml.bak"},
      {"auth.json", "auth.json.bak"},
      {"config", "config.old.bak"},
      {".bashrc", ".bashrc.old.bak"},
      {"a.b.c", "a.b.c.bak"},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(backup_path_for(fs::path("/x") / in), fs::path("/x") / out);

  TempHome home;
  write_text(home / "config", "old");
  backup_file_if_exists(home / "config");
  EXPECT_EQ(read_text(home / "config.old.bak"), "old");

  // A folder is skipped even though its name looks like a file's, and a missing path is no
  // failure, so callers need not look first.
  fs::create_directories(home / "folder.json");
  backup_file_if_exists(home / "folder.json");
  EXPECT_FALSE(fs::exists(home / "folder.json.bak"));
  backup_file_if_exists(home / "missing.json");  // nothing, no failure
  EXPECT_FALSE(fs::exists(home / "missing.json.bak"));
}

// Returns bare names, sorted, because directory_iterator gives no fixed order. Comparing the full
// listing also catches stray files whose names a test would not think to look for.
std::vector<fs::path> listing(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The returned flag tells whether the file was written: true for a new or changed file, false when
// the text is already there. The steps share one file, so each expectation relies on the writes
// before it.
TEST(WriteIfChanged, CreatesChainWithoutBackupThenSkipsIdenticalText) {
  TempHome home;
  const fs::path file = home / "a" / "b" / "c.json";
  ASSERT_TRUE(write_if_changed(file, "one").value());
  EXPECT_EQ(read_text(file), "one");
  // No backup and no temporary file left; a note says that we created the file.
  EXPECT_EQ(listing(file.parent_path()), (std::vector<fs::path>{"c.json", "c.json.vornic-created"}));

  // An old backup and the file's time stay untouched when nothing changes.
  write_text(home / "a" / "b" / "c.json.bak", "ancient");
  const auto before = fs::last_write_time(file);
  // Lets the clock move on, so that a needless rewrite would show as a new modification time
  // instead of landing on the same tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(write_if_changed(file, "one").value());
  EXPECT_EQ(fs::last_write_time(file), before);
  EXPECT_EQ(read_text(home / "a" / "b" / "c.json.bak"), "ancient");

  // A change backs the previous content up first.
  EXPECT_TRUE(write_if_changed(file, "two").value());
  EXPECT_EQ(read_text(file), "two");
  // The rolling backup now holds the text from just before this write, and "ancient" is gone. That
  // it survived the identical write above shows that comparing comes before backing up.
  EXPECT_EQ(read_text(home / "a" / "b" / "c.json.bak"), "one");
  // The file did not exist before our first write: there is no "as it was before" to keep.
  EXPECT_EQ(listing(file.parent_path()), (std::vector<fs::path>{"c.json", "c.json.bak", "c.json.vornic-created"}));
  EXPECT_TRUE(write_if_changed(file, "three").value());
  EXPECT_FALSE(fs::exists(home / "a" / "b" / "c.json.vornic-original"));

  // A file of the person's: beside the rolling copy, the file as it was before our first
  // change, kept from then on.
  const fs::path theirs = home / "a" / "b" / "d.json";
  // Traced: the first write saves "mine" as both the rolling copy and the original. The second
  // moves "two" into .bak and leaves .vornic-original alone, so "mine" survives however many
  // writes follow.
  write_text(theirs, "mine");
  EXPECT_TRUE(write_if_changed(theirs, "two").value());
  EXPECT_TRUE(write_if_changed(theirs, "three").value());
  EXPECT_EQ(read_text(home / "a" / "b" / "d.json.bak"), "two");
  EXPECT_EQ(read_text(home / "a" / "b" / "d.json.vornic-original"), "mine");
  EXPECT_FALSE(fs::exists(home / "a" / "b" / "d.json.vornic-created"));
}

#ifndef _WIN32
// POSIX permission bits, umask and symlinks made without privileges: Linux (and macOS) only.
mode_t mode_of(const fs::path& path) {
  // Zeroed so that a failed stat yields mode 0 and a clear mismatch rather than stray memory,
  // since EXPECT_EQ lets the function go on.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file-type bits and keeps the permission bits with setuid, setgid and
  // sticky, so the result compares directly with values such as 0640.
  return info.st_mode & 07777;
}

// New content arrives by replacing the file, so whatever belongs to the old one, its permission
// bits and the links leading to it, has to be carried over on purpose. These steps check each of
// those in turn.
TEST(WriteIfChanged, ReplacesAtomicallyKeepingModeInodeLinksAndSecrets) {
  TempHome home;
  // An existing file keeps its permission bits (the new content arrives in a new inode).
  const fs::path shared = home / "shared.toml";
  write_text(shared, "old");
  ::chmod(shared.c_str(), 0640);
  ASSERT_TRUE(write_if_changed(shared, "new").value());
  EXPECT_EQ(mode_of(shared), 0640u);
  EXPECT_EQ(read_text(shared), "new");

  // New credential files are owner-only; an existing one keeps what the user chose, except that
  // other people lose read access once it holds a key.
  const fs::path secret = home / "sub" / "auth.json";
  ASSERT_TRUE(write_secret_if_changed(secret, "{}").value());
  EXPECT_EQ(mode_of(secret), 0600u);
  ::chmod(secret.c_str(), 0644);
  ASSERT_TRUE(write_secret_if_changed(secret, "{\"a\":1}").value());
  // The secret variant narrows an existing file as well: 0644 becomes 0600 on the next changed
  // write, while write_if_changed would have kept it.
  EXPECT_EQ(mode_of(secret), 0600u);
  ::chmod(secret.c_str(), 0660);
  ASSERT_TRUE(write_secret_if_changed(secret, "{\"a\":2}").value());
  EXPECT_EQ(mode_of(secret), 0600u) << "group write goes with group read";

  // An ordinary new file follows the process's umask.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(write_if_changed(home / "plain.json", "{}").value());
  ::umask(old_mask);
  // With the mask 022, the usual 0666 of a new file becomes 0644. The mask belongs to the whole
  // process, so it is put back before this check.
  EXPECT_EQ(mode_of(home / "plain.json"), 0644u);

  // A symlinked file is written through: the link stays a link, the target gets the text.
  const fs::path real = home / "dotfiles" / "config.toml";
  write_text(real, "before");
  fs::create_directories(home / ".codex");
  fs::create_symlink(real, home / ".codex" / "config.toml");
  ASSERT_TRUE(write_if_changed(home / ".codex" / "config.toml", "after").value());
  EXPECT_TRUE(fs::is_symlink(home / ".codex" / "config.toml"));
  EXPECT_EQ(read_text(real), "after");
  // The backup lies beside the link, under the path the caller gave. The listing of the target's
  // folder then shows that nothing else was left there, and it has to run before alias.toml is
  // added.
  EXPECT_EQ(read_text(home / ".codex" / "config.toml.bak"), "before");
  EXPECT_EQ(listing(home / "dotfiles"), std::vector<fs::path>{"config.toml"});

  // A relative link chain and a dangling link resolve too.
  fs::create_symlink("config.toml", home / "dotfiles" / "alias.toml");
  // The link text "config.toml" counts from the folder of the link, not from the working
  // directory. Resolving it the other way would write somewhere else.
  ASSERT_TRUE(write_if_changed(home / "dotfiles" / "alias.toml", "chain").value());
  EXPECT_TRUE(fs::is_symlink(home / "dotfiles" / "alias.toml"));
  EXPECT_EQ(read_text(real), "chain");
  fs::create_symlink(home / "dotfiles" / "later.json", home / "dangling.json");
  ASSERT_TRUE(write_if_changed(home / "dangling.json", "x").value());
  EXPECT_TRUE(fs::is_symlink(home / "dangling.json"));
  EXPECT_EQ(read_text(home / "dotfiles" / "later.json"), "x");

  // A loop of links is refused and stays as it was.
  fs::create_symlink("loop-b", home / "loop-a");
  fs::create_symlink("loop-a", home / "loop-b");
  auto looped = write_if_changed(home / "loop-a", "x");
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error(), "写入 " + (home / "loop-a").string() + " 失败: Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_symlink(home / "loop-a"));
}
#endif  // !_WIN32

TEST(Yaml, DoubleQuotedScalars) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain: #text", "\"plain: #text\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\x01\x1B\x7F", "\"\\n\\r\\t\\x01\\e\\x7F\""},
      {"\xC2\x85\xC2\x9F\xE2\x80\xA8\xE2\x80\xA9", "\"\\N\\x9F\\L\\P\""},
      {"\xEF\xBB\xBF\xEF\xBF\xBE", "\"\\uFEFF\\uFFFE\""},
      {"中文 é", "\"中文 é\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(yaml_quote(in), out) << in;
}

TEST(WriteIfChanged, FailuresGiveCleanTexts) {
  TempHome home;
  // A folder where the file should be: nothing is replaced, the text names the path.
  fs::create_directories(home / "auth.json");
  write_text(home / "auth.json" / "inside", "keep");
  auto into_folder = write_if_changed(home / "auth.json", "{}");
  ASSERT_FALSE(into_folder.ok());
#ifdef _WIN32
  // Windows words this message in the language of the system, so the expected text is asked for at
  // run time.
  const std::string folder_reason = std::system_category().message(5);  // ERROR_ACCESS_DENIED
#else
  const std::string folder_reason = "Is a directory";
#endif
  EXPECT_EQ(into_folder.error(), "写入 " + (home / "auth.json").string() + " 失败: " + folder_reason);
  EXPECT_EQ(read_text(home / "auth.json" / "inside"), "keep");
  EXPECT_EQ(listing(home / "auth.json"), std::vector<fs::path>{"inside"});

  // A file where a folder should be.
  write_text(home / "blocker", "x");
  auto under_file = write_if_changed(home / "blocker" / "sub" / "a.json", "{}");
  ASSERT_FALSE(under_file.ok());
  EXPECT_THAT(under_file.error(), testing::StartsWith("创建目录失败: "));
#ifndef _WIN32
  EXPECT_THAT(under_file.error(), testing::HasSubstr("Not a directory"));
#endif
  // The two calls name different folders under the blocker, yet the texts match: the message gives
  // the reason without the path that was asked for.
  EXPECT_EQ(ensure_parent_dir(home / "blocker" / "x" / "y").error(), under_file.error());
  // A bare file name has no parent, so there is nothing to create and that counts as success.
  EXPECT_TRUE(ensure_parent_dir("relative-without-parent").ok());
}

TEST(WriteIfChanged, ReadOnlyFolderFailsCleanlyAndKeepsTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows folders have no POSIX write permission to take away";
#else
  // Root may write regardless of the permission bits, so the write would succeed and the test
  // would fail for no fault of the code.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
#endif
  TempHome home;
  const fs::path file = home / "ro" / "config.json";
  write_text(file, "old");
  // The file itself stays writable; what is taken away is the right to add or rename entries in
  // its folder, which replacing the file needs.
  fs::permissions(home / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  auto result = write_if_changed(file, "new");
  // Restored before the first assertion, because a failed ASSERT leaves the test at once and a
  // read-only folder would get in the way of removing the temporary home.
  fs::permissions(home / "ro", fs::perms::owner_all);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "写入 " + file.string() + " 失败: Permission denied");
  EXPECT_EQ(read_text(file), "old");
}

TEST(ReadFile, MissingFolderAndBinary) {
  TempHome home;
  EXPECT_EQ(read_file(home / "missing"), std::nullopt);
  EXPECT_EQ(read_file(home.path()), std::nullopt);
  // The length is given because the first byte is NUL; without it the string would be empty and
  // the check would prove nothing.
  const std::string binary("\x00\xFF\x01", 3);
  write_text(home / "bin", binary);
  EXPECT_EQ(read_file(home / "bin"), binary);
#ifndef _WIN32
  // A pipe where a file should be would block a reader forever (named pipes and /dev/zero are POSIX).
  ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(read_file(home / "pipe"), std::nullopt);
  fs::create_symlink("/dev/zero", home / "endless");
  // The refusal must also reach a device behind a link: /dev/zero never reports an end, so reading
  // until the end would not stop.
  EXPECT_EQ(read_file(home / "endless"), std::nullopt);
#endif
}

}  // namespace
}  // namespace clients::injector_utils
