// Hostile argument values at the command boundary: texts that reach a command line, an opener or
// the file system are refused with an argument error naming the key, before anything runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clients/commands.h"
#include "platform/fake/fake_os.h"
#include "support/scoped_os.h"

namespace clients::commands {
namespace {

using Status = Answer::Status;

// Control characters as they arrive from the page (JSON-decoded UTF-8).
const std::vector<std::pair<const char*, std::string>> kControls = {
    {"NUL", std::string("a\0b", 3)}, {"line feed", "a\nb"},      {"carriage return", "a\rb"},
    {"tab", "a\tb"},                 {"escape", "a\x1b[0mb"},    {"DEL", "a\x7f"},
    {"C1 NEL", "a\xC2\x85" "b"},      {"C1 CSI", "\xC2\x9b" "b"}, {"unit separator", "\x1f"},
};

struct Target {
  const char* command;
  const char* key;   // the argument that carries the hostile value ("customPaths.codex" for the map)
  Json base;         // the other arguments, valid
};

Json with(Json base, const std::string& key, const std::string& value) {
  const auto dot = key.find('.');
  if (dot == std::string::npos) {
    base[key] = value;
  } else {
    base[key.substr(0, dot)][key.substr(dot + 1)] = value;
  }
  return base;
}

TEST(CommandArguments, ControlCharactersAreRefusedWhereTheyReachTheSystem) {
  const std::vector<Target> targets = {
      {"open_external_url", "url", Json::object()},
      {"launch_client_app", "customPath", Json{{"clientId", "codex"}}},
      {"detect_installed_clients", "customPaths.codex", Json::object()},
      {"pick_client_executable", "clientName", Json::object()},
      {"run_installer_file", "fileName", Json::object()},
      {"save_and_run_installer", "fileName", Json{{"fileBase64", "QUJD"}}},
      {"download_and_run_installer", "fileName", Json{{"downloadUrl", "https://example.com/setup.exe"}}},
      {"download_and_run_installer", "downloadUrl", Json{{"fileName", "setup.exe"}}},
  };
  const CommandTable table = build_command_table();
  for (const auto& target : targets) {
    for (const auto& [what, value] : kControls) {
      SCOPED_TRACE(std::string(target.command) + " " + target.key + " with " + what);
      platform::fake::FakeOs fake;
      testing_support::ScopedOs scoped(fake);
      // a value the operation would otherwise accept, with the control character inside
      const std::string hostile = std::string(target.key) == "url" || std::string(target.key) == "downloadUrl"
                                      ? "https://example.com/" + value
                                      : "/home/alice/" + value + ".exe";
      const Answer answer = table.dispatch(target.command, with(target.base, target.key, hostile));
      EXPECT_EQ(answer.status, Status::bad_arguments) << answer.text;
      EXPECT_NE(answer.text.find(target.key), std::string::npos) << answer.text;
      EXPECT_NE(answer.text.find("控制字符"), std::string::npos) << answer.text;
      EXPECT_TRUE(fake.log.empty()) << "nothing may run: " << fake.log.front();
    }
  }
}

TEST(CommandArguments, ControlCharacterNames) {
  EXPECT_EQ(control_character_in(std::string("x\0", 2)), "U+0000");
  EXPECT_EQ(control_character_in("x\x7f"), "U+007F");
  EXPECT_EQ(control_character_in("\xC2\x85"), "U+0085");
  // printable text, including non-ASCII and U+00A0 (C2 A0), passes
  for (const char* fine : {"", "https://example.com/a?b=c&d", "C:\\Program Files\\Codex\\Codex.exe",
                           "/home/爱丽丝/下载/Vornic AI.exe", "\xC2\xA0", "\xC3\x85", "\xF0\x9F\x98\x80"}) {
    EXPECT_FALSE(control_character_in(fine).has_value()) << fine;
  }
}

}  // namespace
}  // namespace clients::commands
