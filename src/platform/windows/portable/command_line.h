// Quoting for the two languages values cross on Windows: a process command line (read back by
// CommandLineToArgvW and the C runtime) and PowerShell single-quoted string literals.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::windows {

// One argument quoted so CommandLineToArgvW reads back exactly `arg` (backslashes before a
// quote doubled, the quote escaped, the whole wrapped in quotes when it holds white space or
// quotes, or is empty).
std::string quote_argument(const std::string& arg);

// The full command line: the program (argv[0], whose rule knows no escapes: wrapped in quotes
// when it has white space) then each argument quoted. nullopt when the program name holds a
// quote or a line break, or any text holds a NUL character: no command line carries those.
std::optional<std::string> build_command_line(const std::string& program, const std::vector<std::string>& args);

// The content of a PowerShell single-quoted literal: every single quote doubled. PowerShell
// reads the typographic quotes U+2018..U+201B as single quotes too; they are doubled as well.
std::string escape_single_quoted(const std::string& value);
// `'` + escape_single_quoted(value) + `'`.
std::string single_quoted(const std::string& value);

}  // namespace platform::windows
