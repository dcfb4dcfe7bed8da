#include "clients/claude/claude_desktop_room.h"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "clients/config_check.h"
#include "clients/detector_rules.h"
#include "clients/injector_skills.h"
#include "clients/process_manager.h"
#include "platform/os.h"

namespace clients::claude_desktop {

namespace fs = std::filesystem;

namespace {

// The parts of a version ("1.0.1234" -> 1, 0, 1234; "0.9-beta" -> 0, 9, "beta").
std::vector<std::string> version_parts(std::string_view version) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : version) {
    if (c == '.' || c == '-' || c == '+') {
      parts.push_back(std::move(part));
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(std::move(part));
  return parts;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether version `a` is older than `b`: numbers compared as numbers, other parts as text,
// a version that is the beginning of the other the older one.
bool older_version(std::string_view a, std::string_view b) {
  const auto left = version_parts(a);
  const auto right = version_parts(b);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    std::string_view x = left[i], y = right[i];
    if (all_digits(x) && all_digits(y)) {
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size();
    }
    if (x != y) return x < y;
  }
  return left.size() < right.size();
}

}  // namespace

std::vector<fs::path> squirrel_programs(const fs::path& install_root) {
  std::vector<fs::path> programs;
  if (install_root.is_relative()) return programs;
  std::optional<fs::path> newest;
  std::string newest_version;
  std::error_code error;
  fs::directory_iterator entries(install_root, error);
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    const std::string name = detector::path_to_text(entries->path().filename());
    if (name.size() <= 4 || detector::lower_ascii(name.substr(0, 4)) != "app-") continue;
    std::error_code probe;
    if (!fs::is_regular_file(entries->path() / "claude.exe", probe)) continue;
    const std::string version = name.substr(4);
    if (!newest || older_version(newest_version, version)) {
      newest = entries->path() / "claude.exe";
      newest_version = version;
    }
  }
  if (newest) programs.push_back(*newest);
  programs.push_back(install_root / "claude.exe");
  return programs;
}

fs::path config_path() {
  fs::path relative = fs::path("Claude") / "claude_desktop_config.json";
  std::optional<std::string> appdata = platform::os().env("APPDATA");
  if (!appdata) return relative;
  return fs::path(std::u8string(appdata->begin(), appdata->end())) / relative;
}

}  // namespace clients::claude_desktop

namespace clients::detector {

namespace {

const ClientSpec kClaude{
    "claude",     "Claude 桌面版本", {"Claude.exe", "claude.exe", "Claude"}, {"claude.exe", "claude"},
    {"claude"},   "v0.8.1",          "https://claude.ai/download",
};

}  // namespace

DetectedClientInfo detect_claude(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                 const ShortcutList& shortcuts) {
  const SystemDirectories dirs = get_system_directories();
  const fs::path& local = dirs.local_app_data;
  std::vector<fs::path> locations = {local / "Programs" / "Claude" / "Claude.exe", local / "Claude" / "Claude.exe"};
  for (auto& program : claude_desktop::squirrel_programs(local / "AnthropicClaude")) locations.push_back(std::move(program));
  locations.push_back(dirs.program_files / "Claude" / "Claude.exe");
  return detect_desktop_client(kClaude, dirs.app_data / "Claude" / "claude_desktop_config.json", locations, custom_path,
                               procs, shortcuts);
}

}  // namespace clients::detector

namespace clients::injector_skills {

namespace {

namespace utils = injector_utils;

}  // namespace

vornic::Result<Steps> inject_claude_image_skill(std::string_view gateway_url, std::string_view api_key) {
  auto home_folder = utils::home_dir();
  if (!home_folder) return home_folder.failure();
  // The folder is Claude Code's as well. A failed write leaves out its step, and the
  // configuration file is still given the image environment.
  Steps steps;
  if (auto mounted = mount_shared(*home_folder / ".claude" / "skills", claude_desktop::kId, gateway_url, api_key,
                                  "已写入 Claude 技能目录: "))
    steps = std::move(*mounted);

  fs::path desktop = claude_desktop::config_path();
  std::error_code error;
  if (!fs::exists(desktop, error)) return steps;  // never created here
  // A file that cannot be read or understood is left as it is, and the mount says so. An
  // unchanged file is neither written nor backed up again.
  const std::string key(api_key);
  const std::string gateway(gateway_url);
  auto saved = utils::edit_file(desktop, utils::json_file_edit(desktop, [&](nlohmann::json& doc) {
    if (!doc.contains("env")) doc["env"] = nlohmann::json::object();
    nlohmann::json& env = doc["env"];
    if (env.is_object()) {
      env["OPENAI_API_KEY"] = key;
      env["OPENAI_BASE_URL"] = gateway;
    }
  }), /*holds_secret=*/true);
  if (!saved) return saved.failure();
  steps.emplace_back("已在 Claude Desktop 配置文件注入生图网关环境变量");
  return steps;
}

vornic::Result<Steps> restore_claude_image_skill() {
  auto home_folder = utils::home_dir();
  if (!home_folder) return home_folder.failure();
  return restore_shared(*home_folder / ".claude" / "skills", claude_desktop::kId, "已移除 Claude 生图技能目录");
}

}  // namespace clients::injector_skills

namespace clients::claude_desktop {

namespace {

using namespace rooms;  // the rooms' words: Steps, InjectionRequest, ConfigReading, fs...
namespace utils = injector_utils;
using nlohmann::json;

// Started like the other desktop apps; its stop, its injection and its reading are its own.
class ClaudeDesktopRoom final : public DesktopAppRoom {
 public:
  ClaudeDesktopRoom()
      : DesktopAppRoom({.id = kId, .name = detector::kClaude.name, .detector = detector::detect_claude, .probe_name = "claude"}) {}

  // The plan's models are not written for Claude Desktop (and never checked).
  vornic::Result<Steps> inject(const InjectionRequest& request) const override {
    return write_configuration(request, {});
  }

  std::vector<fs::path> skill_roots(const fs::path& home) const override { return {home / ".claude" / "skills"}; }

  vornic::Result<Steps> mount_skill(std::string_view gateway_url, std::string_view api_key,
                                    const std::optional<std::string>&) const override {
    return injector_skills::inject_claude_image_skill(gateway_url, api_key);
  }

  vornic::Result<Steps> restore_skill() const override { return injector_skills::restore_claude_image_skill(); }

  // Only the processes of the detected app: Claude Code runs as "claude" too (a "claude"
  // executable, or node renamed "claude"), so neither a name nor a pattern may pick them.
  bool stop() const override {
    const std::optional<fs::path> scope = process_scope();
    if (!scope) return false;
    return process_manager::stop_processes_where(
        [&](const platform::RunningProcess& process) { return process_manager::executable_within(process.executable, *scope); });
  }

  // Its file lies in the roaming application data folder: the home folder is not asked for.
  vornic::Result<ConfigReading> read_configuration(const std::optional<std::string>&) const override {
    return read_configuration_in({}, {});
  }

 protected:
  vornic::Result<Steps> write_configuration(const InjectionRequest& request,
                                            const std::vector<utils::InjectedModelItem>& text_models) const override;
  ConfigReading read_configuration_in(const fs::path& home, const std::string& provider) const override;
};

// The Anthropic environment settings in claude_desktop_config.json.
vornic::Result<Steps> ClaudeDesktopRoom::write_configuration(const InjectionRequest& request,
                                                             const std::vector<utils::InjectedModelItem>&) const {
  const auto appdata = platform::os().env("APPDATA");
  // An empty value names no folder (it would point into the working folder).
  if (!appdata || appdata->empty()) return vornic::fail("无法获取 APPDATA 目录");
  const fs::path claude_dir = utils::path_from_utf8(*appdata) / "Claude";
  if (auto made = utils::make_folder(claude_dir); !made) return vornic::fail("创建 Claude 目录失败: " + made.error());

  // Backed up and rewritten only when the content changes: re-injecting the same values must
  // not replace the backup of the user's own configuration with a copy of the injected file.
  const fs::path config_path = claude_dir / "claude_desktop_config.json";
  const std::string& gateway = request.gateway_url;
  const std::string& key = request.api_key;
  auto written = utils::edit_file(config_path, utils::json_file_edit(config_path, [&](json& config) {
    if (!config.contains("mcpServers") || !config["mcpServers"].is_object()) config["mcpServers"] = json::object();
    if (!config.contains("env") || !config["env"].is_object()) config["env"] = json::object();
    config["env"]["ANTHROPIC_BASE_URL"] = gateway;
    config["env"]["ANTHROPIC_API_KEY"] = key;
  }), /*holds_secret=*/true);
  if (!written) return vornic::fail("写入 claude_desktop_config.json 失败: " + written.error());
  return Steps{"已配置 Claude Desktop API 直连与环境变量 -> " + gateway};
}

// What claude_desktop_config.json holds: the Anthropic gateway and key in "env".
ConfigReading ClaudeDesktopRoom::read_configuration_in(const fs::path&, const std::string&) const {
  ConfigReading found;
  const auto appdata = platform::os().env("APPDATA");
  if (!appdata || appdata->empty()) return found;
  found.path = utils::path_from_utf8(*appdata) / "Claude" / "claude_desktop_config.json";
  json config = config_check::read_object(found.path);
  found.gateway = config_check::text_at(config, {"env", "ANTHROPIC_BASE_URL"});
  std::string key = config_check::text_at(config, {"env", "ANTHROPIC_API_KEY"});
  found.ours = !found.gateway.empty() || !key.empty();
  if (!key.empty()) found.keys.push_back(key);
  return found;
}

bool contains_claude(const fs::path& name) {
  return detector::lower_ascii(detector::path_to_text(name)).find("claude") != std::string::npos;
}

}  // namespace

std::optional<fs::path> process_scope() {
  const platform::DetectionPass pass;
  const platform::DiscoverySnapshot snapshot = platform::os().discovery_snapshot();
  const detector::DetectedClientInfo found = detector::detect_claude(std::nullopt, snapshot.processes, snapshot.shortcuts);
  if (!found.install_path) return std::nullopt;
  return process_scope_of(detector::path_from_text(*found.install_path));
}

std::optional<fs::path> process_scope_of(const fs::path& install_path) {
  if (install_path.empty()) return std::nullopt;
  std::error_code error;
  if (fs::is_directory(install_path, error)) return install_path;
  const bool appimage = detector::lower_ascii(detector::path_to_text(install_path.extension())) == ".appimage";
  if (appimage) return install_path;
  // The folder, or the one above it (the Windows installer runs AnthropicClaude\app-<version>\claude.exe).
  fs::path folder = install_path.parent_path();
  for (int level = 0; level < 2 && !folder.empty() && folder.has_relative_path(); ++level) {
    if (contains_claude(folder.filename())) return folder;
    folder = folder.parent_path();
  }
  return install_path;
}

const rooms::ClientRoom& room() {
  static const ClaudeDesktopRoom instance;
  return instance;
}

}  // namespace clients::claude_desktop
