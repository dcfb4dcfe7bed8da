// Client files that are damaged, odd or in the way: injection never crashes, reads what it
// cannot use as empty (the old bytes survive in the ".bak" copy), and fails with clean texts.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clients/injector_test_support.h"
#include "clients/injector_utils.h"
#include "formats/toml_document.h"
#include "support/temp_home.h"

namespace {

using namespace injection_testing;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;
using Status = Answer::Status;

using Home = InjectionHome;
constexpr auto request_for = injection_request;

struct ClientFile {
  const char* client;
  const char* path;  // relative to the home folder
};

const ClientFile kReadFiles[] = {
    {"codex", ".codex/config.toml"},
    {"codex", ".codex/auth.json"},
    {"claude", "AppData/Roaming/Claude/claude_desktop_config.json"},
    {"opencode", ".local/share/opencode/auth.json"},
    {"opencode", ".config/opencode/opencode.jsonc"},
    {"clawbot", ".openclaw/openclaw.json"},
    {"hermes", ".hermes/config.json"},
};

std::string deep_json() {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(100000, '}');
  return text;
}

// Content that cannot be understood is never replaced: the injection fails, names the file,
// and leaves its bytes (and any old backup) as they were.
TEST(BadInput, UnusableContentIsLeftAsItIs) {
  const std::pair<const char*, std::string> contents[] = {
      {"binary", std::string("\x7F" "ELF\x00\x01\x02\xFF\xFE\x00", 10)},
      {"invalid UTF-8", "{\"a\": \"\xC3\x28\xFF\"}\na = \"\xC3\x28\"\n"},
      {"deep JSON", deep_json()},
      {"deep TOML", "a = " + std::string(100000, '[') + std::string(100000, ']') + "\n"},
      {"JSON array", "[1, 2, 3]"},
  };
  for (const auto& file : kReadFiles) {
    for (const auto& [kind, bytes] : contents) {
      SCOPED_TRACE(std::string(file.path) + " holding " + kind);
      Home fixture;
      const fs::path path = (fixture.home / file.path).make_preferred();
      write_text(path, bytes);
      write_text(clients::injector_utils::backup_path_for(path), "older backup");
      const Answer answer = invoke_injection(request_for(file.client));
      ASSERT_EQ(answer.status, Status::failed) << answer.text;
      EXPECT_THAT(answer.text, testing::HasSubstr(path.string()));
      EXPECT_THAT(answer.text, testing::HasSubstr("文件保持原样"));
      EXPECT_EQ(read_text(path), bytes);
      EXPECT_EQ(read_text(clients::injector_utils::backup_path_for(path)), "older backup");
    }
  }
}

// `@` in an expected text stands for the full path of the file in the way.
struct InTheWay {
  const char* client;
  const char* path;
  const char* expected;  // nullptr: injection still succeeds
};

TEST(BadInput, AFolderWhereTheFileShouldBe) {
  const InTheWay cases[] = {
      // Codex and OpenCode check every file of the step before writing any: the check's text.
      {"codex", ".codex/vornic_ai-model-catalog.json", "写入 @ 失败: Is a directory"},
      {"codex", ".codex/config.toml", "写入 @ 失败: Is a directory"},
      {"codex", ".codex/auth.json", "写入 @ 失败: Is a directory"},
      {"claude", "AppData/Roaming/Claude/claude_desktop_config.json",
       "写入 claude_desktop_config.json 失败: 写入 @ 失败: Is a directory"},
      {"opencode", ".local/share/opencode/auth.json", "写入 @ 失败: Is a directory"},
      {"opencode", ".config/opencode/opencode.jsonc", "写入 @ 失败: Is a directory"},
      {"opencode", ".opencode/config.json", nullptr},  // the older layout is best effort
      {"clawbot", ".openclaw/openclaw.json", "写入 ClawBot 配置文件失败: 写入 @ 失败: Is a directory"},
      {"hermes", ".hermes/config.yaml", "写入 @ 失败: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Home fixture;
    const fs::path path = fixture.home / c.path;
    write_text(path / "keep.txt", "mine");
    const Answer answer = invoke_injection(request_for(c.client));
    if (c.expected == nullptr) {
      EXPECT_EQ(answer.status, Status::ok) << answer.text;
    } else {
      EXPECT_EQ(answer.status, Status::failed);
      const std::string expected = replace_all(c.expected, "@", fs::path(path).make_preferred().string());
      EXPECT_EQ(answer.text, replace_all(expected, "Is a directory", folder_in_the_way_text()));
    }
    EXPECT_EQ(read_text(path / "keep.txt"), "mine");
    EXPECT_EQ(file_texts(path).size(), 1u) << "nothing left behind in the folder";
  }
}

// Root may write anywhere, so a file standing where a folder must be created is the way to
// make folder creation fail in every environment.
TEST(BadInput, AFileWhereTheFolderShouldBe) {
  const InTheWay cases[] = {
      {"codex", ".codex", "创建 .codex 目录失败: "},
      {"claude", "AppData/Roaming/Claude", "创建 Claude 目录失败: "},
      {"opencode", ".local/share/opencode", "创建目录失败: "},
      {"hermes", ".hermes", "创建目录失败: "},
      {"clawbot", ".openclaw", "创建目录失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Home fixture;
    write_text(fixture.home / c.path, "a file");
    const Answer answer = invoke_injection(request_for(c.client));
    EXPECT_EQ(answer.status, Status::failed);
    EXPECT_THAT(answer.text, testing::StartsWith(c.expected));
    EXPECT_THAT(answer.text, testing::AnyOf(testing::EndsWith("File exists"), testing::EndsWith("Not a directory")));
    EXPECT_EQ(read_text(fixture.home / c.path), "a file");
  }
}

TEST(BadInput, ReadOnlyFolderGivesACleanTextAndKeepsTheFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows folders have no POSIX write permission to take away";
#else
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
#endif
  Home fixture;
  const fs::path codex = fixture.home / ".codex";
  write_text(codex / "config.toml", "model = \"x\"\n");
  fs::permissions(codex, fs::perms::owner_read | fs::perms::owner_exec);
  const Answer answer = invoke_injection(request_for("codex"));
  fs::permissions(codex, fs::perms::owner_all);
  EXPECT_EQ(answer.status, Status::failed);
  const std::string catalog = (codex / "vornic_ai-model-catalog.json").string();
  EXPECT_EQ(answer.text, "写入 Codex 专属模型目录失败: 写入 " + catalog + " 失败: Permission denied");
  EXPECT_EQ(read_text(codex / "config.toml"), "model = \"x\"\n");
}

}  // namespace
