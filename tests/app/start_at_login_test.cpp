/*
 * Checks how the program is set to start at login: outside Windows, through a desktop entry in the
 * autostart folder. Setting writes or removes that file, and the status is read back from it, so
 * changes made to the file by others count too. The file tests run under a temporary home, and one
 * goes through the command table as the page would. The quoting of the program path is tested on
 * every platform.
 */
#include "app/start_at_login.h"

#include <gtest/gtest.h>

#include <string>

#include "app/window_handlers.h"
#include "support/temp_home.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using clients::commands::Answer;
using clients::commands::Json;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

struct QuoteCase {
  const char* program;
  const char* exec;
};

class DesktopExecQuote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(DesktopExecQuote, QuotesAndEscapesAsTheDesktopEntryFormatReadsIt) {
  EXPECT_EQ(desktop_exec_quote(GetParam().program), GetParam().exec);
}

// Two layers of escaping apply. Inside the quotes a dollar sign, backtick, quote or backslash gets
// a backslash, and then each backslash is doubled for the entry's string value. So $ ends up
// behind two backslashes, and a single backslash becomes four. A percent sign is doubled instead,
// since one alone would start a field code.
INSTANTIATE_TEST_SUITE_P(
    Paths, DesktopExecQuote,
    ::testing::Values(QuoteCase{"/usr/bin/vornic-ai", R"("/usr/bin/vornic-ai")"},
                      QuoteCase{"/opt/My Apps/vornic-ai", R"("/opt/My Apps/vornic-ai")"},
                      // field codes and shell expansions stay literal
                      QuoteCase{"/tmp/100%/a$HOME`id`", R"("/tmp/100%%/a\\$HOME\\`id\\`")"},
                      QuoteCase{R"(/tmp/q"uote\back)", R"("/tmp/q\\"uote\\\\back")"}));

#ifndef _WIN32

TEST(StartAtLogin, EnableWritesTheEntryDisableRemovesItStatusFollows) {
  TempHome home;
  const fs::path file = home / ".config/autostart/vornic-ai.desktop";
  // A missing entry is no error: the status is off, and the location already names the file that
  // enabling would write.
  auto before = start_at_login_status();
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_FALSE(before->enabled);
  EXPECT_EQ(before->location, file.string());

  auto on = set_start_at_login(true, "/opt/Vornic AI/vornic-ai");
  ASSERT_TRUE(on.ok()) << on.error();
  EXPECT_TRUE(on->enabled);
  // The whole file is compared, so any change to the written entry has to be made here as well.
  EXPECT_EQ(read_text(file),
            "[Desktop Entry]\nType=Application\nName=Vornic AI\nComment=Vornic AI desktop client\n"
            "Exec=\"/opt/Vornic AI/vornic-ai\"\nIcon=vornic-ai\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(start_at_login_status()->enabled);

  // enabling again (the program moved) rewrites the entry with the new path
  ASSERT_TRUE(set_start_at_login(true, "/usr/bin/vornic-ai").ok());
  EXPECT_NE(read_text(file).find("Exec=\"/usr/bin/vornic-ai\"\n"), std::string::npos);

  auto off = set_start_at_login(false, "/usr/bin/vornic-ai");
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_FALSE(off->enabled);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(set_start_at_login(false, "/usr/bin/vornic-ai").ok());  // already off: nothing to do
}

TEST(StartAtLogin, FollowsXdgConfigHomeAndAnEntryTheDesktopTurnedOff) {
  TempHome home;
  // An absolute XDG_CONFIG_HOME takes the place of the .config folder in the home.
  home.set_env("XDG_CONFIG_HOME", (home / "cfg").string());
  const fs::path file = home / "cfg/autostart/vornic-ai.desktop";
  ASSERT_TRUE(set_start_at_login(true, "/usr/bin/vornic-ai").ok());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(start_at_login_status()->location, file.string());

  // The file exists in all three cases, so existence alone does not mean enabled. Hidden=true or
  // the GNOME key set to false turns the entry off.
  write_text(file, "[Desktop Entry]\nType=Application\nExec=vornic-ai\nHidden=true\n");
  EXPECT_FALSE(start_at_login_status()->enabled);
  write_text(file, "[Desktop Entry]\nExec=vornic-ai\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(start_at_login_status()->enabled);
  // Here Hidden stands under another group header and so does not belong to the entry itself,
  // which stays enabled.
  write_text(file, "[Desktop Entry]\nExec=vornic-ai\n[Desktop Action x]\nHidden=true\n");
  EXPECT_TRUE(start_at_login_status()->enabled);

  // a relative XDG_CONFIG_HOME is ignored, as the XDG rules say
  home.set_env("XDG_CONFIG_HOME", "relative/cfg");
  EXPECT_EQ(start_at_login_status()->location, (home / ".config/autostart/vornic-ai.desktop").string());
}

TEST(StartAtLogin, APathWithALineBreakIsRefusedAndNothingIsWritten) {
  TempHome home;
  // Written as it is, this path would add a second Exec line to the entry. The error names the
  // character by its code point, because a line break would not be visible in the message.
  auto refused = set_start_at_login(true, "/tmp/x\nExec=/bin/evil");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("U+000A"), std::string::npos) << refused.error();
  EXPECT_FALSE(fs::exists(home / ".config/autostart/vornic-ai.desktop"));
}

TEST(StartAtLogin, CommandsAnswerEnabledAndLocation) {
  TempHome home;
  auto table = build_app_command_table(nullptr, [](int) {});
  Answer on = table.dispatch("set_start_at_login", Json{{"enabled", true}});
  ASSERT_EQ(on.status, Answer::Status::ok) << on.text;
  EXPECT_EQ(on.value["enabled"], true);
  const std::string entry = read_text(home / ".config/autostart/vornic-ai.desktop");
  // the entry starts this very program
  auto self = current_executable();
  ASSERT_TRUE(self.ok());
  // The command is sent only the enabled flag; the path in the entry is that of the running
  // program, quoted by the same function as above.
  EXPECT_NE(entry.find("Exec=" + desktop_exec_quote(self->string()) + "\n"), std::string::npos) << entry;
  Answer status = table.dispatch("start_at_login_status", Json::object());
  EXPECT_EQ(status.value, (Json{{"enabled", true}, {"location", (home / ".config/autostart/vornic-ai.desktop").string()}}));
  // A text is not converted to a boolean, so "yes" is refused.
  Answer bad = table.dispatch("set_start_at_login", Json{{"enabled", "yes"}});
  EXPECT_NE(bad.status, Answer::Status::ok);
}

#endif

TEST(StartAtLogin, RunValueIsTheQuotedProgram) {
  // The backslashes are doubled only by the C++ literal; the value holds the path unchanged
  // between two quotes, which keep the spaces from splitting it.
  EXPECT_EQ(run_value_for(L"C:\\Program Files\\Vornic AI\\vornic-ai.exe"), L"\"C:\\Program Files\\Vornic AI\\vornic-ai.exe\"");
}

}  // namespace
}  // namespace app
