// Which running processes Claude Code's stop ends: the CLI however it was installed (npm's
// node script, npm's native binary, the native installer), never Claude Desktop, never other
// node programs whose names merely mention Claude.
#include <gtest/gtest.h>

#include "clients/claude_code/claude_code_room.h"
#include "clients/process_manager.h"
#include "platform/fake/fake_os.h"
#include "support/scoped_os.h"

namespace clients::claude_code {
namespace {

TEST(ClaudeCodeStop, WhichProcessesAreClaudeCode) {
  struct Case {
    const char* name;
    const char* executable;
    const char* command_line;
    bool stopped;
  } cases[] = {
      // npm on Windows: claude.cmd starts node with the package's script.
      {"node.exe", R"(C:\Program Files\nodejs\node.exe)",
       R"("C:\Program Files\nodejs\node.exe"  "C:\Users\Alice\AppData\Roaming\npm\node_modules\@anthropic-ai\claude-code\cli.js" )",
       true},
      {"node.exe", R"(C:\Program Files\nodejs\node.exe)",
       R"(node C:\Users\Alice\AppData\Roaming\npm\node_modules\@anthropic-ai\claude-code\cli.js --resume)", true},
      {"NODE.EXE", R"(C:\PROGRAM FILES\NODEJS\NODE.EXE)",
       R"(NODE.EXE C:\USERS\ALICE\APPDATA\ROAMING\NPM\NODE_MODULES\@ANTHROPIC-AI\CLAUDE-CODE\CLI.JS)", true},
      {"node.exe", R"(D:\nvm\v20\node.exe)", R"(node.exe D:/npm-global/node_modules/@anthropic-ai/claude-code/cli.js -p hi)",
       true},
      {"node.exe", "", R"(node "C:\Users\John Smith\npm\node_modules\@anthropic-ai\claude-code\cli-wrapper.cjs")", true},
      {"node.exe", "", R"(node 'C:\npm\node_modules\@anthropic-ai\claude-code\cli.mjs')", true},
      {"node.exe", "", R"(node --max-old-space-size=4096 C:\npm\node_modules\@anthropic-ai\claude-code\cli.js)", true},
      // pnpm keeps the package below its store, still in a folder of that name.
      {"node", "/usr/bin/node",
       "node /home/alice/.local/share/pnpm/global/5/.pnpm/@anthropic-ai+claude-code@2.0.1/node_modules/"
       "@anthropic-ai/claude-code/cli.js",
       true},
      // npm on Linux: node's command line, or a node that named its process "claude".
      {"node", "/home/alice/.nvm/versions/node/v22.1.0/bin/node",
       "node /home/alice/.npm-global/lib/node_modules/@anthropic-ai/claude-code/cli.js --continue", true},
      {"claude", "/usr/bin/node", "claude", true},
      // npm's native binary and the native installer.
      {"claude.exe", R"(C:\Users\Alice\AppData\Roaming\npm\node_modules\@anthropic-ai\claude-code\bin\claude.exe)", "",
       true},
      {"claude", "/home/alice/.local/share/claude/versions/2.0.1", "", true},

      // Other node programs: names that mention Claude, other packages, other scripts.
      {"node.exe", R"(C:\Program Files\nodejs\node.exe)", R"(node C:\tools\my-claude-tool.js)", false},
      {"node.exe", R"(C:\Program Files\nodejs\node.exe)",
       R"(node C:\Users\Alice\AppData\Roaming\npm\node_modules\@musistudio\claude-code-router\dist\cli.js start)", false},
      {"node.exe", "", R"(node C:\npm\node_modules\@anthropic-ai\claude-code-router\cli.js)", false},
      {"node.exe", "", R"(node C:\npm\node_modules\claude-code\cli.js)", false},
      {"node.exe", "", R"(node C:\npm\node_modules\my@anthropic-ai\claude-code\cli.js)", false},
      {"node.exe", "", R"(node C:\npm\node_modules\@anthropic-ai\claude-code\install.cjs)", false},
      {"node.exe", "", R"(node C:\npm\node_modules\@anthropic-ai\claude-code\cli.js.bak)", false},
      {"node.exe", "", R"(node C:\npm\node_modules\@anthropic-ai\claude-code\sub\cli.js)", false},
      {"node.exe", "", R"(node C:\npm\node_modules\@anthropic-ai\claude-code-win32-x64\cli.js)", false},
      // a script of its own that is merely given Claude Code's path
      {"node.exe", "", R"(node C:\tools\inspect.js C:\npm\node_modules\@anthropic-ai\claude-code\cli.js)", false},
      {"node", "/usr/bin/node", "node /home/alice/claude/server.js", false},
      {"node", "/usr/bin/node", "", false},  // its command line could not be read
      // Not node: the script's path on another program's line.
      {"code.exe", R"(C:\VS Code\Code.exe)", R"(Code.exe C:\npm\node_modules\@anthropic-ai\claude-code\cli.js)", false},
      {"notepad.exe", R"(C:\Windows\notepad.exe)", R"(notepad C:\npm\node_modules\@anthropic-ai\claude-code\cli.js)",
       false},
      // Claude Desktop.
      {"claude.exe", R"(C:\Users\Alice\AppData\Local\AnthropicClaude\app-1.0.0\claude.exe)",
       R"("C:\Users\Alice\AppData\Local\AnthropicClaude\app-1.0.0\claude.exe")", false},
      {"claude", "/opt/Claude/claude", "/opt/Claude/claude --type=renderer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " | " + c.command_line);
    EXPECT_EQ(stops_as_claude_code(c.name, c.executable, c.command_line), c.stopped);
  }
}

// The stop asks the OS layer for node's command lines, and ends Claude Code's node only.
TEST(ClaudeCodeStop, ReadsNodeCommandLinesOnlyAndStopsClaudeCodesNode) {
  platform::fake::FakeOs os;
  testing_support::ScopedOs scoped(os);
  const std::string script = R"(C:\npm\node_modules\@anthropic-ai\claude-code\cli.js)";
  os.processes = {
      {21, "node.exe", R"(C:\nodejs\node.exe)", "node " + script},
      {22, "node.exe", R"(C:\nodejs\node.exe)", R"(node C:\tools\my-claude-tool.js)"},
  };
  // The fake hands out a command line only for the images asked for, as the real layers do.
  EXPECT_EQ(os.running_processes()[0].command_line, "");
  EXPECT_TRUE(process_manager::kill_client_process("claude-code"));
  EXPECT_EQ(os.log, (std::vector<std::string>{"stop_processes 21", "pause 600"}));
}

}  // namespace
}  // namespace clients::claude_code
