// Claude Code, Anthropic's command-line coding agent: installed by npm or by its native
// installer, configured by ~/.claude/settings.json ("env"), skills under ~/.claude/skills,
// started in a terminal in the home folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clients/client_room.h"

namespace clients::claude_code {

inline constexpr const char* kId = "claude-code";
inline constexpr const char* kName = "Claude Code";

// The models written for Claude Code: `main` for every request by default and for the model
// families the CLI names by alias, `small` for its background requests. Always models of the
// plan: Claude models when the plan has them (a Sonnet first, then an Opus, then any Claude
// model; Haiku for the background), else the plan's first text model for everything.
struct ModelChoice {
  std::string main;
  std::string opus;
  std::string sonnet;
  std::string small;
  bool plan_has_claude = false;
};
ModelChoice choose_models(const std::vector<injector_utils::InjectedModelItem>& text_models);

// The gateway as ANTHROPIC_BASE_URL: Claude Code adds "/v1/messages" itself, so a trailing
// "/v1" (and trailing slashes) are dropped.
std::string base_url_for(std::string_view gateway_url);

// The keys injection owns in settings.json's "env", with their values.
std::vector<std::pair<std::string, std::string>> owned_env(std::string_view gateway_url, std::string_view api_key,
                                                           const ModelChoice& models);

// Whether a running process is Claude Code: named "claude" (the process or its executable file,
// ".exe" optional) and run from a command-line location (node, a bin folder, the native
// installer's versions folder); or node itself ("node", "node.exe": the process or its
// executable file) running Claude Code's entry script ("cli.js", "cli-wrapper.cjs"...) of an
// "@anthropic-ai/claude-code" package folder, as npm's claude.cmd starts it on Windows.
// Claude Desktop's executable is named "claude" as well; it never lies in such a place. Other
// node programs, whatever their names say ("my-claude-tool.js", "claude-code-router"), are not
// Claude Code.
bool stops_as_claude_code(std::string_view name, std::string_view executable, std::string_view command_line = {});

// Whether a node command line runs Claude Code's entry script from its npm package folder:
// "...node_modules/@anthropic-ai/claude-code/cli.js" (either slash, any case, quoted or not),
// and no other script comes before it on the line.
bool runs_claude_code_script(std::string_view command_line);

const rooms::ClientRoom& room();

}  // namespace clients::claude_code
