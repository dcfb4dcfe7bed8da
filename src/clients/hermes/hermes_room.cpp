/*
 * Ties the Hermes client into the shared client machinery: how it is detected, how its settings
 * files are written and how they are read back. detect_hermes applies the shared detector rules
 * with Hermes's own folders and is handed to the room as its detector. The room writes the
 * gateway, key, provider and model as top-level values, and its reader looks for the same
 * top-level names in config.yaml, so a name changed on one side must change on the other. The two
 * skill functions only forward to the single room instance.
 */
#include "clients/hermes/hermes_room.h"

#include <nlohmann/json.hpp>

#include "clients/config_check.h"
#include "clients/detector_rules.h"
#include "clients/injector.h"
#include "clients/injector_agents.h"
#include "clients/injector_skills.h"
#include "formats/yaml_edit.h"
#include "platform/os.h"

namespace clients::detector {

namespace {

// The keywords are in lower case because they are matched against lowered paths. The version is a
// fixed label reported when a folder rule hits; it is not read from the installed program.
const ClientSpec kHermes{
    "hermes",   "Hermes 桌面版本", {"hermes.exe", "Hermes.exe", "Hermes"}, {"hermes.exe", "hermes"},
    {"hermes"}, "v0.9.8",          "https://hermes-agent.nousresearch.com/",
};

}  // namespace

DetectedClientInfo detect_hermes(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                 const ShortcutList& shortcuts) {
  // The folders are read afresh, so a changed environment variable counts from the next call.
  // Where program_files is empty, its entry below becomes a relative path and first_existing
  // passes over it.
  const SystemDirectories dirs = get_system_directories();
  const fs::path& local = dirs.local_app_data;
  std::vector<fs::path> locations = {
      local / "hermes" / "hermes-agent" / "apps" / "desktop" / "release" / "win-unpacked" / "Hermes.exe",
      local / "Programs" / "Hermes" / "hermes.exe",
      dirs.program_files / "Hermes Agent" / "hermes.exe",
      local / "Hermes Agent" / "hermes.exe",
  };
  DetectedClientInfo info = base_record(kHermes, dirs.home / ".hermes" / "config.yaml");
  if (has_text(custom_path) && path_exists(*custom_path)) return found(info, *custom_path, "已自定义", "custom");
  if (try_process_and_shortcut(info, kHermes, procs, shortcuts)) return info;
  // The folder search completes the list: its hits go in front, a "hermes.exe" hit first.
  if (auto hit = find_in_subdirectories(local / "hermes", "Hermes.exe")) locations.insert(locations.begin(), *hit);
  // Inserting at the front reverses the order of the two searches, so this later hit is tried
  // first. Where file names ignore case, both searches find the same file and the duplicate does
  // no harm, as only the first existing entry is used.
  if (auto hit = find_in_subdirectories(local / "hermes", "hermes.exe")) locations.insert(locations.begin(), *hit);
  if (auto hit = first_existing(locations)) {
    return found(info, path_to_text(*hit), kHermes.standard_version, "standard_path");
  }
  return info;  // the configuration file alone does not make Hermes installed
}

}  // namespace clients::detector

namespace clients::injector_skills {

vornic::Result<Steps> inject_hermes_image_skill(std::string_view gateway_url, std::string_view api_key) {
  return hermes::room().mount_skill(gateway_url, api_key, std::nullopt);
}

vornic::Result<Steps> restore_hermes_image_skill() { return hermes::room().restore_skill(); }

}  // namespace clients::injector_skills

namespace clients::hermes {

namespace {

using namespace rooms;  // the rooms' words: Steps, InjectionRequest, ConfigReading, fs...
namespace utils = injector_utils;
using nlohmann::json;

// Gives the base class the names and the detector, and overrides only what is particular to
// Hermes: the skill folder and the writing and reading of its settings. mount_skill and
// restore_skill, used above, are inherited.
class HermesRoom final : public DesktopAppRoom {
 public:
  HermesRoom()
      : DesktopAppRoom({.id = kId,
                        .name = detector::kHermes.name,
                        .detector = detector::detect_hermes,
                        .process_names = {"hermes.exe", "Hermes.exe"},
                        .process_pattern = "hermes*",
                        .probe_name = "hermes",
                        .skill_label = "Hermes"}) {}

  std::vector<fs::path> skill_roots(const fs::path& home) const override { return {home / ".hermes" / "skills"}; }

 protected:
  vornic::Result<Steps> write_configuration(const InjectionRequest& request,
                                            const std::vector<InjectedModelItem>& text_models) const override;
  ConfigReading read_configuration_in(const fs::path& home, const std::string& provider) const override;
};

// Hermes Agent: config.yaml, and the JSON settings files that already exist.
vornic::Result<Steps> HermesRoom::write_configuration(const InjectionRequest& request,
                                                      const std::vector<InjectedModelItem>& text_models) const {
  // front() below is undefined on an empty vector, so default_model relies on or_fallback giving
  // at least one model. Only that first model is written; the rest of the list is not used.
  const std::vector<InjectedModelItem> models = injector_agents::or_fallback(text_models);
  const std::string provider_id = injector::provider_id_for(request.brand_id);
  const std::string brand = injector::brand_display_name(request.brand_name, /*blank_means_default=*/false);
  auto home_result = utils::home_dir();
  if (!home_result) return home_result.failure();
  const fs::path home = *home_result;
  const fs::path hermes_dir = home / ".hermes";
  const auto local_env = platform::os().env("LOCALAPPDATA");
  // An empty value names no folder (it would point into the working folder).
  const fs::path local_data =
      local_env && !local_env->empty() ? utils::path_from_utf8(*local_env) : home / "AppData" / "Local";
  const std::string& default_model = models.front().id;
  const std::string& gateway = request.gateway_url;
  const std::string& key = request.api_key;

  // Every value as a YAML double-quoted scalar, so quotes, backslashes and line breaks in a
  // key, URL or name still give a file YAML readers accept.
  const std::vector<std::pair<std::string, std::string>> yaml_values = {
      {"base_url", utils::yaml_quote(gateway)},       {"api_key", utils::yaml_quote(key)},
      {"provider", utils::yaml_quote(provider_id)},   {"provider_name", utils::yaml_quote(brand)},
      {"model", utils::yaml_quote(default_model)},
  };
  // Each inner pair starts with a string, so nlohmann builds an object, not an array. The values
  // are unquoted, unlike yaml_values, because the JSON writer does its own escaping; the
  // YAML-quoted ones would end up with quote marks inside the strings.
  const json json_values = {{"active_provider", provider_id},
                            {"api_key", key},
                            {"base_url", gateway},
                            {"model", default_model},
                            {"provider_name", brand}};

  // Only the template's keys change; the person's other settings stay as written.
  std::vector<std::pair<fs::path, utils::FileEdit>> files;
  for (const fs::path& target :
       {hermes_dir / "config.yaml", hermes_dir / "config.json", local_data / "Hermes" / "config.json"}) {
    const bool is_yaml = target.extension() == ".yaml";
    // A JSON file that is not there is left out, while config.yaml always stays in the list: its
    // edit starts from empty text when there is no file yet.
    if (!is_yaml && !injector_agents::has_metadata(target)) continue;
    if (is_yaml) {
      // target is copied because the edit runs after this loop, when the list of paths is gone.
      // yaml_values can be captured by reference since it is declared before `files` and outlives
      // it. The edit goes to both check_edit and edit_file, so it must keep no state between runs.
      files.emplace_back(target, [target, &yaml_values](const std::optional<std::string>& current) -> vornic::Result<std::string> {
        auto edited = yaml_edit::set_top_level_scalars(current.value_or(""), yaml_values);
        if (!edited) return vornic::fail(utils::not_understood_file_text(target, "YAML", edited.error()));
        return edited;
      });
    } else {
      files.emplace_back(target, utils::json_file_edit(target, [&json_values](json& config) {
        for (const auto& [name, value] : json_values.items()) config[name] = value;
      }));
    }
  }
  // Every file is checked before any is written.
  for (const auto& [target, edit] : files) {
    // A file that cannot be edited ends the call here, while all of them are still untouched.
    if (auto checked = utils::check_edit(target, edit); !checked) return checked.failure();
  }
  Steps steps;
  for (const auto& [target, edit] : files) {
    const bool is_yaml = target.extension() == ".yaml";
    // Files are handled in list order, config.yaml first. A failure returns at once, and the files
    // before it stay written.
    if (auto made = utils::ensure_parent_dir(target); !made) return made.failure();
    // A failed write stops here with its text: the step would otherwise say "updated".
    if (auto written = utils::edit_file(target, edit, /*holds_secret=*/true); !written) return written.failure();
    // The step text names the brand, model and path; the key must stay out of it, since steps are
    // returned to the caller.
    steps.push_back(std::string(is_yaml ? "已更新 Hermes YAML 配置文件 (" : "已更新 Hermes JSON 配置文件 (") + brand +
                    " 供应商，模型 " + default_model + "): " + utils::path_to_text(target));
  }
  return steps;
}

// What config.yaml holds: its top-level base_url, api_key and provider.
ConfigReading HermesRoom::read_configuration_in(const fs::path& home, const std::string& provider) const {
  ConfigReading found;
  found.path = home / ".hermes" / "config.yaml";
  auto text = config_check::has_file(found.path) ? utils::read_file(found.path) : std::nullopt;
  // With no readable file the answer still carries the path that was looked at, and no gateway or
  // key.
  if (!text) return found;
  std::string active;
  std::size_t start = 0;
  // `<=` lets the last line through when it has no line break. A text ending in one gives a final
  // empty line, which has no colon and is passed over.
  while (start <= text->size()) {
    std::size_t end = text->find('\n', start);
    std::string_view line = std::string_view(*text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (std::size_t colon = line.find(':'); colon != std::string_view::npos && !line.empty() && line[0] != ' ' && line[0] != '#') {
      std::string key = utils::trim(line.substr(0, colon));
      std::string value = config_check::yaml_scalar(line.substr(colon + 1));
      if (key == "base_url") found.gateway = value;
      // Each non-empty api_key is collected, while a repeated base_url or provider replaces the
      // earlier one.
      if (key == "api_key" && !value.empty()) found.keys.push_back(value);
      if (key == "provider") active = value;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Either a gateway or a key is enough to count as ours. A file that names no provider counts as
  // active; one that names another provider does not, even when its gateway and key are set.
  found.ours = !found.gateway.empty() || !found.keys.empty();
  found.active = active.empty() || active == provider;
  return found;
}

}  // namespace

// Built on the first call, which C++ makes safe across threads, and kept until the program ends,
// so callers may hold on to the reference.
const rooms::ClientRoom& room() {
  static const HermesRoom instance;
  return instance;
}

}  // namespace clients::hermes
