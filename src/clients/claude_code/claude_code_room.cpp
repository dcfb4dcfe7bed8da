/*
 * Finds, configures, starts and stops the Claude Code command-line tool. One stateless room object
 * does the work: detection tries a custom path, the PATH, the npm prefix and the native
 * installer's command in that order, then falls back to a running process. Injection picks models
 * from the plan, turns them into environment entries and merges these into settings.json in the
 * user's .claude folder, and reading takes the gateway and keys back from the same "env" object.
 * Stopping relies on a separate test of a process's name, executable and command line, because the
 * desktop app's processes are called "claude" as well.
 */
#include "clients/claude_code/claude_code_room.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "clients/injector_skills.h"
#include "clients/process_manager.h"
#include "clients/terminal_launch.h"

namespace clients::claude_code {

namespace {

using namespace rooms;  // the rooms' words: Steps, InjectionRequest, ConfigReading, fs...
namespace utils = injector_utils;
using nlohmann::json;

constexpr const char* kDownloadUrl = "https://www.npmjs.com/package/@anthropic-ai/claude-code";

// The error_code overload keeps a folder that can't be read from throwing; such a path counts as
// absent.
bool exists_quietly(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

bool is_file_quietly(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && !error;
}

std::string lower(std::string_view text) { return detector::lower_ascii(text); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

fs::path home_folder() { return detector::home_or_default(); }

fs::path settings_path(const fs::path& home) { return home / ".claude" / "settings.json"; }

// The npm prefix: NPM_CONFIG_PREFIX (any case, as npm reads it), else the "prefix" line of
// ~/.npmrc, else npm's default for a user install on Windows (%APPDATA%\npm).
std::optional<fs::path> npm_prefix(const fs::path& home) {
  auto& os = platform::os();
  // A value that is blank after trimming counts as unset, so the next name and then ~/.npmrc still
  // get their turn.
  for (const char* name : {"NPM_CONFIG_PREFIX", "npm_config_prefix"}) {
    if (auto value = os.env(name); value && !detector::trim_unicode(*value).empty())
      return detector::path_from_text(detector::trim_unicode(*value));
  }
  if (auto text = utils::read_file(home / ".npmrc")) {
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      if (end == std::string::npos) end = text->size();
      std::string line = utils::trim(std::string_view(*text).substr(start, end - start));
      // For "prefix = ~/tools" the rest after the six letters is "= ~/tools" and the value
      // "~/tools", which becomes the tools folder under home. A longer key such as "prefix-x=1"
      // leaves "-x=1", which has no leading "=", and is passed over. An empty value doesn't end
      // the search; later lines are still read.
      if (line.starts_with("prefix")) {
        std::string rest = utils::trim(std::string_view(line).substr(6));
        if (rest.starts_with("=")) {
          std::string value = utils::trim(std::string_view(rest).substr(1));
          if (!value.empty()) {
            if (value.starts_with("~/")) return home / detector::path_from_text(value.substr(2));
            return detector::path_from_text(value);
          }
        }
      }
      // Steps past the newline. On a last line without one, end is the text's size, so start goes
      // beyond it and the loop stops.
      start = end + 1;
    }
  }
#ifdef _WIN32
  if (auto appdata = os.env("APPDATA"); appdata && !appdata->empty()) return detector::path_from_text(*appdata) / "npm";
#endif
  return std::nullopt;
}

// An install found under the npm prefix. The command existed when this was filled in; the manifest
// path is only built, so its reader must cope with a missing file.
struct NpmInstall {
  fs::path command;
  fs::path package_json;
};

std::optional<NpmInstall> npm_install(const fs::path& home) {
  auto prefix = npm_prefix(home);
  if (!prefix) return std::nullopt;
#ifdef _WIN32
  NpmInstall install{*prefix / "claude.cmd", *prefix / "node_modules" / "@anthropic-ai" / "claude-code" / "package.json"};
#else
  NpmInstall install{*prefix / "bin" / "claude",
                     *prefix / "lib" / "node_modules" / "@anthropic-ai" / "claude-code" / "package.json"};
#endif
  if (!exists_quietly(install.command)) return std::nullopt;
  return install;
}

// Only builds the path; the caller checks that a file is there.
fs::path native_command(const fs::path& home) {
#ifdef _WIN32
  return home / ".local" / "bin" / "claude.exe";
#else
  return home / ".local" / "bin" / "claude";
#endif
}

// A version read without running anything: the npm package's manifest, or the native
// installer's versions/<version> file that its command links to.
std::optional<std::string> version_of(const fs::path& command, const std::optional<fs::path>& package_json) {
  if (package_json) {
    if (auto text = utils::read_file(*package_json)) {
      // With exceptions switched off, broken JSON gives a discarded value that is not an object,
      // so a damaged manifest falls through to the link check below.
      json manifest = json::parse(*text, nullptr, false);
      if (manifest.is_object() && manifest.contains("version") && manifest["version"].is_string())
        return "v" + manifest["version"].get<std::string>();
    }
  }
  std::error_code error;
  // Follows every link to the real file: a command linked to versions/1.0.1234 gives "v1.0.1234".
  // A missing target or a link loop sets the error and gives no version.
  const fs::path target = fs::canonical(command, error);
  if (error) return std::nullopt;
  if (target.parent_path().filename() != "versions") return std::nullopt;
  const std::string name = detector::path_to_text(target.filename());
  // The file name itself is taken as the version, so it must at least begin with a digit.
  if (name.empty() || !(name[0] >= '0' && name[0] <= '9')) return std::nullopt;
  return "v" + name;
}

// A running Claude Code: the npm package's program, the native installer's versions/<version>
// file or its ~/.local/bin command, or on Linux any program named claude. On Windows a bare
// "claude.exe" elsewhere is the Claude desktop app, which is its own client.
bool is_claude_code_process(std::string_view path) {
  // The path is lowered first, so every marker and ending compared with it must be written in
  // lower case.
  const std::string text = lower(path);
  for (std::string_view marker : {"@anthropic-ai/claude-code", "@anthropic-ai\\claude-code", "/.local/share/claude/versions/",
                                  "\\.local\\share\\claude\\versions\\"}) {
    if (contains(text, marker)) return true;
  }
  if (text.ends_with("/.local/bin/claude") || text.ends_with("\\.local\\bin\\claude.exe")) return true;
  return text.find('\\') == std::string::npos && text.ends_with("/claude");
}

// Fills in the caller's record and returns a reference to that same record; the id, name, config
// path and running flag set earlier stay as they are.
detector::DetectedClientInfo& found(detector::DetectedClientInfo& info, const fs::path& path, std::string version,
                                    const char* source) {
  info.installed = true;
  info.install_path = detector::path_to_text(path);
  info.version = std::move(version);
  info.source = source;
  return info;
}

class ClaudeCodeRoom final : public ClientRoom {
 public:
  std::string_view id() const override { return kId; }
  std::string_view name() const override { return kName; }

  detector::DetectedClientInfo detect(const std::optional<std::string>& custom_path,
                                      const platform::DiscoverySnapshot& snapshot) const override {
    const fs::path home = home_folder();
    detector::DetectedClientInfo info;
    info.id = kId;
    info.name = kName;
    info.config_path = detector::path_to_text(settings_path(home));
    info.download_url = kDownloadUrl;
    std::optional<std::string> running;
    // Looked up before any install is tried, so that is_running is right on every return below,
    // and the path is kept as the last resort for locating the program.
    for (const auto& process : snapshot.processes) {
      if (is_claude_code_process(process)) {
        running = process;
        break;
      }
    }
    info.is_running = running.has_value();

    // A custom path wins over everything found automatically, but only if it exists; a blank or
    // stale one falls through to the search.
    if (custom_path && !detector::trim_unicode(*custom_path).empty() && detector::path_exists(*custom_path)) {
      info.installed = true;
      info.install_path = *custom_path;
      info.version = "已自定义";
      info.source = "custom";
      return info;
    }
    const std::string cli_label = "命令行工具";
    if (auto on_path = terminal_launch::find_on_path("claude")) {
      std::optional<fs::path> manifest;
      std::error_code same_error;
      // The manifest describes npm's copy only. It is used when the command on the PATH is the
      // same file as npm's, links followed; otherwise the version shown could belong to a
      // different install. A failed comparison counts as different.
      if (auto npm = npm_install(home); npm && fs::equivalent(npm->command, *on_path, same_error)) {
        manifest = npm->package_json;
      }
      return found(info, *on_path, version_of(*on_path, manifest).value_or(cli_label), "standard_path");
    }
    // Reached when the PATH has no claude, for example because npm's prefix folder was never added
    // to it.
    if (auto npm = npm_install(home)) {
      return found(info, npm->command, version_of(npm->command, npm->package_json).value_or(cli_label),
                   "standard_path");
    }
    if (const fs::path native = native_command(home); is_file_quietly(native)) {
      return found(info, native, version_of(native, std::nullopt).value_or(cli_label), "standard_path");
    }
    if (running) return found(info, detector::path_from_text(*running), "进程运行中", "running_process");
    return info;
  }

  vornic::Result<Steps> write_configuration(const InjectionRequest& request,
                                            const std::vector<utils::InjectedModelItem>& text_models) const override {
    auto home = utils::home_dir();
    if (!home) return home.failure();
    const ModelChoice models = choose_models(text_models);
    Steps steps;

    const fs::path config_dir = *home / ".claude";
    if (auto made = utils::make_folder(config_dir); !made) return vornic::fail("创建 .claude 目录失败: " + made.error());

    const fs::path path = settings_path(*home);
    const auto owned = owned_env(request.gateway_url, request.api_key, models);
    // The entries are captured by value, so the edit carries its own copy. It is handed to both
    // check_edit and edit_file and only assigns fixed values, so applying it again changes nothing
    // more.
    const utils::FileEdit settings_edit = utils::json_file_edit(path, [owned](json& settings) {
      // An "env" of any other type is replaced by an empty object, since keys can't be set on it.
      // In a proper object the user's other variables are kept.
      if (!settings.contains("env") || !settings["env"].is_object()) settings["env"] = json::object();
      for (const auto& [key, value] : owned) settings["env"][key] = value;
    });
    // The first interactive start asks for a theme and a sign-in unless onboarding is marked
    // done in ~/.claude.json; only that one key is set, the rest of the file stays as it is.
    const fs::path state_path = *home / ".claude.json";
    const utils::FileEdit state_edit = utils::json_file_edit(state_path, [](json& state) {
      if (!(state.contains("hasCompletedOnboarding") && state["hasCompletedOnboarding"] == true))
        state["hasCompletedOnboarding"] = true;
    });
    // Both files are checked before the first is written.
    if (auto checked = utils::check_edit(path, settings_edit); !checked) return checked.failure();
    // Checking this one here as well means that a problem in .claude.json is reported while
    // settings.json is still untouched.
    if (auto checked = utils::check_edit(state_path, state_edit); !checked) return checked.failure();

    auto written = utils::edit_file(path, settings_edit, /*holds_secret=*/true);
    if (!written) return written.failure();
    const std::string base = base_url_for(request.gateway_url);
    // A successful result holds true when the file was written and false when its content was
    // already the same, so the user is told which it was.
    steps.push_back(*written ? "已配置 Claude Code settings.json 网关与令牌 -> " + base
                             : "无变化，跳过 Claude Code settings.json");
    std::string model_step = "Claude Code 主模型: " + models.main + "，后台小模型: " + models.small;
    if (!models.plan_has_claude) model_step += " (套餐中没有 Claude 模型，使用套餐的第一个文本模型)";
    steps.push_back(std::move(model_step));

    auto marked = utils::edit_file(state_path, state_edit, /*holds_secret=*/true);
    if (!marked) return marked.failure();
    if (*marked) steps.emplace_back("已标记 Claude Code 首次启动引导完成 (.claude.json)");
    return steps;
  }

  std::vector<fs::path> skill_roots(const fs::path& home) const override { return {home / ".claude" / "skills"}; }

  vornic::Result<Steps> mount_skill(std::string_view gateway_url, std::string_view api_key,
                                    const std::optional<std::string>&) const override {
    auto home = utils::home_dir();
    if (!home) return home.failure();
    // The folder is Claude Desktop's as well.
    return injector_skills::mount_shared(*home / ".claude" / "skills", kId, gateway_url, api_key,
                                         "已写入 Claude Code 技能目录: ");
  }

  vornic::Result<Steps> restore_skill() const override {
    auto home = utils::home_dir();
    if (!home) return home.failure();
    return injector_skills::restore_shared(*home / ".claude" / "skills", kId, "已移除 Claude Code 生图技能目录");
  }

  vornic::Result<std::string> launch(const std::optional<std::string>& custom_path) const override {
    std::string program;
    // A custom path that is given must be an existing file; unlike in detect, a wrong one is an
    // error and no other install is started in its place.
    if (custom_path && !detector::trim_unicode(*custom_path).empty()) {
      program = detector::trim_unicode(*custom_path);
      if (!detector::is_existing_file(program)) return vornic::fail("目标可执行文件不存在: " + program);
    } else {
      const platform::DetectionPass pass;
      auto record = detect(std::nullopt, platform::os().discovery_snapshot());
      if (!record.install_path) return vornic::fail("未在本机检测到【Claude Code】，请先安装 (npm install -g @anthropic-ai/claude-code)");
      program = *record.install_path;
    }
    auto opened = terminal_launch::open_in_terminal(detector::path_from_text(program), home_folder());
    if (!opened) return opened.failure();
    return "已在终端 (" + *opened + ") 中启动 Claude Code: " + program;
  }

  // The processes named "claude" whose executable is a command-line program (node, a program
  // in a bin folder, the native installer's versions folder), never Claude Desktop's; and node
  // running Claude Code's own script (only node's command lines are read).
  bool stop() const override {
    return process_manager::stop_processes_where(
        [](const platform::RunningProcess& process) {
          return stops_as_claude_code(process.name, process.executable, process.command_line);
        },
        {"node"});
  }

  ConfigReading read_configuration_in(const fs::path& home, const std::string&) const override {
    ConfigReading reading;
    reading.path = settings_path(home);
    auto text = utils::read_file(reading.path);
    if (!text) return reading;
    json settings = utils::parse_jsonc_object_or_empty(*text);
    auto env = settings.find("env");
    if (env == settings.end() || !env->is_object()) return reading;
    // A missing key and a value that is not a string both read as empty, so odd settings never
    // throw here.
    auto text_of = [&](const char* key) {
      auto it = env->find(key);
      return it != env->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    reading.gateway = text_of("ANTHROPIC_BASE_URL");
    // Injection writes only the token, but a key the user set under the other name is collected
    // too, after the token.
    for (const char* key : {"ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY"}) {
      if (std::string value = text_of(key); !value.empty()) reading.keys.push_back(value);
    }
    reading.ours = !reading.gateway.empty() || !reading.keys.empty();
    return reading;
  }

  // Gives the address the same form that injection stores in ANTHROPIC_BASE_URL, so the two can be
  // compared as text.
  std::string gateway_form(std::string_view effective_gateway) const override { return base_url_for(effective_gateway); }
};

}  // namespace

// Tells whether node's script is Claude Code's entry file. Lower case and forward slashes let one
// pattern cover Windows and Linux paths. "node /x/@anthropic-ai/claude-code/cli.js" matches, while
// "node build.js /x/@anthropic-ai/claude-code/cli.js" doesn't, because there the package path is
// merely an argument of build.js.
bool runs_claude_code_script(std::string_view command_line) {
  std::string line = lower(command_line);
  std::replace(line.begin(), line.end(), '\\', '/');
  // Keeps a longer name from matching: in "cli.js.map" the character after "cli.js" is a dot, so
  // the argument doesn't end there.
  auto ends_argument = [&](std::size_t at) {
    return at == line.size() || line[at] == '"' || line[at] == '\'' || line[at] == ' ' || line[at] == '\t';
  };
  // A script named on the line before `at` (node runs the first one it is given).
  auto script_before = [&](std::size_t at) {
    for (std::string_view extension : {".js", ".cjs", ".mjs"}) {
      for (std::size_t found = line.find(extension); found != std::string::npos && found < at;
           found = line.find(extension, found + 1)) {
        if (ends_argument(found + extension.size())) return true;
      }
    }
    return false;
  };
  constexpr std::string_view kPackage = "@anthropic-ai/claude-code/";
  for (std::size_t found = line.find(kPackage); found != std::string::npos; found = line.find(kPackage, found + 1)) {
    const char before = found == 0 ? ' ' : line[found - 1];
    // The package name must begin a path component or an argument, so
    // "my@anthropic-ai/claude-code/cli.js" is passed over.
    if (before != '/' && before != ' ' && before != '"' && before != '\'' && before != '\t') continue;
    const std::size_t script = found + kPackage.size();
    for (std::string_view entry : {"cli.js", "cli.mjs", "cli.cjs", "cli-wrapper.cjs"}) {
      if (line.compare(script, entry.size(), entry) == 0 && ends_argument(script + entry.size())) {
        // The first entry file found settles the answer; later mentions on the line are not looked
        // at.
        return !script_before(found);
      }
    }
  }
  return false;
}

// Two ways to qualify: called "claude" with an executable in a command-line location, or node
// running the package's script. The name alone is never enough, so a "claude" process with an
// unknown executable is left running.
bool stops_as_claude_code(std::string_view name, std::string_view executable, std::string_view command_line) {
  auto key = [](std::string_view text) {
    // Makes "Claude.exe" and "claude" compare equal.
    std::string out = detector::lower_ascii(text);
    if (out.ends_with(".exe")) out.resize(out.size() - 4);
    return out;
  };
  const std::string file_name = detector::path_to_text(detector::path_from_text(executable).filename());
  const bool named = key(name) == "claude" || key(file_name) == "claude";
  if (named && !executable.empty() && detector::is_cli_or_bin_path(executable)) return true;
  const bool node = key(name) == "node" || key(file_name) == "node";
  return node && runs_claude_code_script(command_line);
}

// The main model is the first Sonnet in plan order, else Opus, else any Claude model, else the
// plan's first model. With ids "gpt-a", "claude-haiku-b" and "claude-opus-c", main and opus become
// "claude-opus-c", small becomes "claude-haiku-b", and sonnet, which the plan lacks, takes main.
// With an empty plan main keeps its initial value and the other three copy it.
ModelChoice choose_models(const std::vector<injector_utils::InjectedModelItem>& text_models) {
  ModelChoice choice;
  auto first_with = [&](std::string_view family) -> std::optional<std::string> {
    for (const auto& model : text_models) {
      const std::string id = lower(model.id);
      // The id is lowered for matching only; the plan's own spelling is returned. An empty family
      // accepts any Claude model.
      if (contains(id, "claude") && (family.empty() || contains(id, family))) return model.id;
    }
    return std::nullopt;
  };
  const auto sonnet = first_with("sonnet");
  const auto opus = first_with("opus");
  const auto haiku = first_with("haiku");
  const auto any = first_with("");
  choice.plan_has_claude = any.has_value();
  if (sonnet) choice.main = *sonnet;
  else if (opus) choice.main = *opus;
  else if (any) choice.main = *any;
  else if (!text_models.empty()) choice.main = text_models.front().id;
  // These fall back to main, so they must come after it is settled.
  choice.sonnet = sonnet.value_or(choice.main);
  choice.opus = opus.value_or(choice.main);
  choice.small = haiku.value_or(choice.main);
  return choice;
}

// Claude Code adds the /v1 part of the path itself, so it is cut here. "host/v1/" loses its slash,
// then "/v1", and ends as "host". The second slash loop handles "host//v1", which is "host/" after
// the cut. Only one "/v1" is removed.
std::string base_url_for(std::string_view gateway_url) {
  std::string url = utils::trim(gateway_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (lower(url).ends_with("/v1")) url.resize(url.size() - 3);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The complete set of variables that injection overwrites in settings.json; a key added here is
// written there with no other change. The small model fills two entries, and subagents get the
// main model.
std::vector<std::pair<std::string, std::string>> owned_env(std::string_view gateway_url, std::string_view api_key,
                                                           const ModelChoice& models) {
  return {
      {"ANTHROPIC_BASE_URL", base_url_for(gateway_url)},
      {"ANTHROPIC_AUTH_TOKEN", std::string(api_key)},
      {"ANTHROPIC_MODEL", models.main},
      {"ANTHROPIC_DEFAULT_OPUS_MODEL", models.opus},
      {"ANTHROPIC_DEFAULT_SONNET_MODEL", models.sonnet},
      {"ANTHROPIC_DEFAULT_HAIKU_MODEL", models.small},
      {"ANTHROPIC_SMALL_FAST_MODEL", models.small},
      {"CLAUDE_CODE_SUBAGENT_MODEL", models.main},
  };
}

// Built on the first call and shared from then on; the language makes that first construction safe
// across threads.
const rooms::ClientRoom& room() {
  static const ClaudeCodeRoom instance;
  return instance;
}

}  // namespace clients::claude_code
