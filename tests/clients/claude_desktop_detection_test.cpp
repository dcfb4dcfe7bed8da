// Claude Desktop's Windows installer (Squirrel) puts the app into %LOCALAPPDATA%\AnthropicClaude:
// a top-level claude.exe and one app-<version>\claude.exe per installed version. Detection finds
// it there without a running process or a shortcut; real folder trees in a throwaway home.
#include <gtest/gtest.h>

#include "clients/claude/claude_desktop_room.h"
#include "clients/detector_rules.h"
#include "support/empty_machine.h"
#include "support/temp_home.h"

namespace clients::claude_desktop {
namespace {

namespace fs = std::filesystem;

class ClaudeDesktopSquirrel : public testing_support::EmptyMachineTest {
 protected:
  detector::DetectedClientInfo detect() { return detector::detect_claude(std::nullopt, {}, {}); }
};

TEST_F(ClaudeDesktopSquirrel, TheNewestVersionsProgramThenTheTopLevelOne) {
  EXPECT_FALSE(detect().installed);

  const std::string top = touch("AppData/Local/AnthropicClaude/claude.exe");
  touch("AppData/Local/AnthropicClaude/Update.exe");
  auto found = detect();
  EXPECT_TRUE(found.installed);
  EXPECT_EQ(found.install_path, top);
  EXPECT_EQ(found.source, "standard_path");

  touch("AppData/Local/AnthropicClaude/app-0.9.5/claude.exe");
  const std::string newest = touch("AppData/Local/AnthropicClaude/app-0.10.2/claude.exe");
  touch("AppData/Local/AnthropicClaude/app-0.10.1/claude.exe");
  fs::create_directories(under("AppData/Local/AnthropicClaude/app-0.11.0"));  // an update not finished: no program
  touch("AppData/Local/AnthropicClaude/packages/app-9.9.9/claude.exe");       // not a version folder of the root
  EXPECT_EQ(detect().install_path, newest);
  // The app's stop covers the whole install folder, whichever version runs.
  EXPECT_EQ(process_scope(), under("AppData/Local/AnthropicClaude"));

  // Numbers compare as numbers.
  const std::string later = touch("AppData/Local/AnthropicClaude/app-0.10.10/claude.exe");
  EXPECT_EQ(detect().install_path, later);
}

TEST_F(ClaudeDesktopSquirrel, VersionOrder) {
  const fs::path root = under("AppData/Local/AnthropicClaude");
  struct Case {
    std::vector<const char*> versions;
    const char* newest;
  } cases[] = {
      {{"1.0.9", "1.0.10"}, "1.0.10"},
      {{"2.0", "10.0", "9.9.9"}, "10.0"},
      {{"1.2", "1.2.1"}, "1.2.1"},
      {{"0.14.10", "0.014.9"}, "0.14.10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newest);
    fs::remove_all(root);
    for (const char* version : c.versions) touch(std::string("AppData/Local/AnthropicClaude/app-") + version + "/claude.exe");
    const auto programs = squirrel_programs(root);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0], root / (std::string("app-") + c.newest) / "claude.exe");
    EXPECT_EQ(programs[1], root / "claude.exe");
  }
  EXPECT_TRUE(squirrel_programs("AnthropicClaude").empty()) << "a relative root names no folder";
  EXPECT_EQ(squirrel_programs(under("nowhere")), (std::vector<fs::path>{under("nowhere") / "claude.exe"}));
}

TEST_F(ClaudeDesktopSquirrel, OtherPlacesKeepTheirRank) {
  touch("AppData/Local/AnthropicClaude/app-1.0.0/claude.exe");
  touch("Program Files/Claude/Claude.exe");
  const std::string squirrel = at("AppData/Local/AnthropicClaude/app-1.0.0/claude.exe");
  EXPECT_EQ(detect().install_path, squirrel) << "a per-user install before Program Files";
  const std::string programs = touch("AppData/Local/Programs/Claude/Claude.exe");
  EXPECT_EQ(detect().install_path, programs);
  // A running app and a shortcut still come first.
  const std::string linked = touch("Links/Claude.exe");
  EXPECT_EQ(detector::detect_claude(std::nullopt, {}, {{"claude.lnk", linked}}).install_path, linked);
}

}  // namespace
}  // namespace clients::claude_desktop
