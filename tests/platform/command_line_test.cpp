// Command lines and PowerShell literals: every value comes back exactly as it went in.
#include <gtest/gtest.h>

#include "platform/script_reader.h"
#include "platform/windows/portable/command_line.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

using platform::windows::build_command_line;
using platform::windows::escape_single_quoted;
using platform::windows::quote_argument;
using platform::windows::single_quoted;

// Shared by the argument tests and the PowerShell literal test, so a value added here is tried
// against both kinds of quoting. The list is a function static, so the returned reference stays
// valid for the whole run.
const std::vector<std::string>& hostile_values() {
  static const std::vector<std::string> values = {
      "",
      "plain",
      "two words",
      "C:\\Program Files\\Codex\\Codex.exe",
      "C:\\trailing\\",
      "C:\\two trailing\\\\",
      "say \"hi\"",
      "\\\"already escaped\\\"",
      "a\\\\\"b",
      "Tom & Jerry ^ caret | pipe < > %PATH% !x!",
      "$(Remove-Item C:\\ -Recurse)",
      "`backtick` ${env:USERPROFILE}",
      "it's",
      "''",
      "'; Stop-Computer; '",
      "\xE2\x80\x98typographic\xE2\x80\x99 \xE2\x80\x9Aquotes\xE2\x80\x9B",
      "line one\nline two\r\nline three",
      "tab\there",
      "\"",
      "\\",
      "中文路径\\客户端.exe",
      "https://example.com/a?b=1&c=2^3#frag",
  };
  return values;
}

TEST(CommandLine, EveryArgumentReadsBackExactly) {
  for (const auto& value : hostile_values()) {
    // The value stands once before another argument and once at the end. A quote closed too late
    // would swallow "tail", and a trailing backslash that escaped the closing quote would show in
    // either place.
    std::vector<std::string> args = {"-NoProfile", value, "tail", value};
    auto line = build_command_line("powershell", args);
    ASSERT_TRUE(line.has_value()) << value;
    auto parsed = platform_test::parse_command_line(*line);
    // The program name plus four arguments. This has to be an ASSERT, because begin() + 1 below
    // needs a non-empty result.
    ASSERT_EQ(parsed.size(), 5u) << *line;
    EXPECT_EQ(parsed[0], "powershell");
    EXPECT_EQ(std::vector<std::string>(parsed.begin() + 1, parsed.end()), args) << *line;
  }
}

TEST(CommandLine, QuotesOnlyWhereNeeded) {
  struct Case {
    std::string arg, quoted;
  };
  // Backslashes change only in front of a quote. In the last case, a\"b has one backslash before
  // its quote: it is doubled and the quote gets one of its own, which makes three.
  const Case cases[] = {
      {"/NH", "/NH"},
      {"", "\"\""},
      {"IMAGENAME eq codex.exe", "\"IMAGENAME eq codex.exe\""},
      {"C:\\dir\\", "C:\\dir\\"},                  // no quotes needed: backslashes stay literal
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},      // before the closing quote they are doubled
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_argument(c.arg), c.quoted) << c.arg;
}

TEST(CommandLine, ProgramNameIsQuotedWithoutEscapes) {
  // Windows reads the program name by simpler rules than the arguments: a quoted name runs to the
  // next quote and backslashes escape nothing. A quote inside the name therefore has no spelling.
  EXPECT_EQ(build_command_line("C:\\Program Files\\Codex\\Codex.exe", {}), "\"C:\\Program Files\\Codex\\Codex.exe\"");
  EXPECT_EQ(build_command_line("tasklist", {"/NH"}), "tasklist /NH");
  // No command line can carry these: refused instead of mangled.
  EXPECT_FALSE(build_command_line("bad\"name", {}).has_value());
  EXPECT_FALSE(build_command_line("", {}).has_value());
  // The explicit length of 8 keeps the NUL and what follows it. Without it the string would end at
  // "nul", an ordinary argument.
  EXPECT_FALSE(build_command_line("x", {std::string("nul\0byte", 8)}).has_value());
}

#ifdef _WIN32
// The system's own parser agrees with the independent one.
TEST(CommandLine, SystemParserReadsBackEveryArgument) {
  for (const auto& value : hostile_values()) {
    std::vector<std::string> args = {value, "x"};
    auto line = build_command_line("C:\\Program Files\\app.exe", args);
    ASSERT_TRUE(line);
    // A length of -1 makes the call count the terminating NUL too, so the buffer holds the
    // terminated string that CommandLineToArgvW needs.
    int length = MultiByteToWideChar(CP_UTF8, 0, line->c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line->c_str(), -1, wide.data(), length);
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> parsed;
    for (int i = 0; i < count; ++i) {
      int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
      std::string text(static_cast<size_t>(size), '\0');
      WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), size, nullptr, nullptr);
      // The size includes the terminator, which would make the comparison fail. An empty argument
      // has size 1 and becomes an empty string.
      text.resize(text.size() - 1);
      parsed.push_back(text);
    }
    // One block holds the pointers and their strings, so it is freed after the copies and before
    // an ASSERT can leave the test.
    LocalFree(argv);
    ASSERT_EQ(parsed.size(), 3u) << *line;
    EXPECT_EQ(parsed[0], "C:\\Program Files\\app.exe");
    EXPECT_EQ(parsed[1], value) << *line;
    EXPECT_EQ(parsed[2], "x");
  }
}
#endif

TEST(PowerShellLiteral, EveryValueStaysOneLiteral) {
  for (const auto& value : hostile_values()) {
    std::string script = "Start-Process " + single_quoted(value) + " | Out-Null";
    auto scanned = platform_test::scan_powershell(script);
    EXPECT_FALSE(scanned.unterminated) << script;
    // The scanner reports the literal's body separately and leaves '' in the code. Text that broke
    // out of the quotes, such as Stop-Computer, would appear here.
    EXPECT_EQ(scanned.code, "Start-Process '' | Out-Null") << script;
    ASSERT_EQ(scanned.literals.size(), 1u) << script;
    EXPECT_EQ(scanned.literals[0], value);
  }
}

TEST(PowerShellLiteral, DoublesEveryKindOfSingleQuote) {
  EXPECT_EQ(escape_single_quoted("it's"), "it''s");
  EXPECT_EQ(escape_single_quoted("'"), "''");
  // PowerShell also accepts typographic single quotes as delimiters. The whole three-byte
  // character is repeated, not a single byte of it.
  EXPECT_EQ(escape_single_quoted("\xE2\x80\x99"), "\xE2\x80\x99\xE2\x80\x99");
  EXPECT_EQ(escape_single_quoted("\"$x`"), "\"$x`");  // nothing else is special in a literal
}

}  // namespace
