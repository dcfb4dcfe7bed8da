// Command-line mode: `vornic-ai invoke <command> '<json-object>'`.
#pragma once

namespace app {

// Runs one command through the command table and prints its answer.
// Exit codes: 0 success (JSON on stdout), 1 operation failure (text on stderr),
// 2 unknown command, argument error or unreadable argument JSON.
int run_invoke(int argc, char** argv);

}  // namespace app
