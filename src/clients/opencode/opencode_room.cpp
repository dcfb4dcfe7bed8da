/*
 * Detects OpenCode, installs or removes its image skill, and writes and reads back the gateway
 * settings in its files. The free functions for detection and skills do the work on their own;
 * OpenCodeRoom hands them to the shared desktop-client code, and room() gives out its one
 * instance. write_configuration prepares its edits in memory, checks the credential and main
 * configuration files, then writes those, and last tries the older-layout file.
 * read_configuration_in must choose the same main file and the same provider key as the writer, or
 * a finished setup would not be recognised.
 */
#include "clients/opencode/opencode_room.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "clients/config_check.h"
#include "clients/detector_rules.h"
#include "clients/injector.h"
#include "clients/injector_agents.h"
#include "clients/injector_skills.h"
#include "platform/os.h"

namespace clients::detector {

namespace {

// Serves detection and also gives OpenCodeRoom its display name, so a changed name shows up in
// both places.
const ClientSpec kOpenCode{
    "opencode",   "OpenCode 智能编辑器", {"opencode.exe", "OpenCode.exe", "OpenCode"}, {"opencode.exe", "opencode"},
    {"opencode"}, "v1.2.0",              "https://opencode.ai/download",
};

}  // namespace

// Hands the spec, the places to look and the caller's process and shortcut lists to the shared
// detection. The configuration path passed here is the older-layout config.json, which
// write_configuration fills in its last step. The two spellings under Programs are separate places
// on a case-sensitive file system.
DetectedClientInfo detect_opencode(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                   const ShortcutList& shortcuts) {
  const SystemDirectories dirs = get_system_directories();
  const fs::path& local = dirs.local_app_data;
  return detect_desktop_client(kOpenCode, dirs.home / ".opencode" / "config.json",
                               {local / "Programs" / "OpenCode" / "OpenCode.exe",
                                local / "Programs" / "opencode" / "opencode.exe",
                                dirs.program_files / "OpenCode" / "OpenCode.exe"},
                               custom_path, procs, shortcuts);
}

}  // namespace clients::detector

namespace clients::injector_skills {

namespace {

namespace utils = injector_utils;

// The one list of skill roots: injecting, restoring and OpenCodeRoom::skill_roots all read it, so
// a root added here reaches all three.
std::vector<fs::path> skill_roots_in(const fs::path& home) {
  return {home / ".opencode" / "skills", home / ".config" / "opencode" / "skills"};
}

}  // namespace

// Fails only when the home folder cannot be found. Each root is handled by itself, so an empty
// list of steps means that no root took the skill.
vornic::Result<Steps> inject_opencode_image_skill(std::string_view gateway_url, std::string_view api_key) {
  auto home_folder = utils::home_dir();
  if (!home_folder) return home_folder.failure();
  std::vector<fs::path> roots = skill_roots_in(*home_folder);
  // The old folders go from both roots before the first write, whether or not the writes then
  // succeed.
  for (const fs::path& root : roots) remove_tree_quietly(old_dir_in(root));
  Steps steps;
  for (const fs::path& root : roots) {
    auto written = write_skill_to_dir(skill_dir_in(root), gateway_url, api_key);
    // A root that cannot be written adds no step, and the next one is still tried.
    if (written) steps.push_back("已写入 OpenCode 技能: " + *written);
  }
  return steps;
}

// Removes the current and the old skill folder under each root. Running it again is harmless:
// folders that are gone are passed over and the answer is an empty list.
vornic::Result<Steps> restore_opencode_image_skill() {
  auto home_folder = utils::home_dir();
  if (!home_folder) return home_folder.failure();
  Steps steps;
  for (const fs::path& root : skill_roots_in(*home_folder)) {
    for (const fs::path& folder : {skill_dir_in(root), old_dir_in(root)}) {
      if (!something_at(folder)) continue;
      std::error_code error;
      // A step is reported only for a folder that was there and was removed; a failed removal does
      // not stop the others.
      if (remove_tree(folder, error)) steps.push_back("已移除 OpenCode 技能: " + utils::path_to_text(folder));
    }
  }
  return steps;
}

}  // namespace clients::injector_skills

namespace clients::opencode {

namespace {

using namespace rooms;  // the rooms' words: Steps, InjectionRequest, ConfigReading, fs...
namespace utils = injector_utils;
using nlohmann::json;

class OpenCodeRoom final : public DesktopAppRoom {
 public:
  OpenCodeRoom()
      : DesktopAppRoom({.id = kId,
                        .name = detector::kOpenCode.name,
                        .detector = detector::detect_opencode,
                        .process_names = {"OpenCode.exe", "opencode.exe"},
                        .process_pattern = "opencode*",
                        .probe_name = "opencode"}) {}

  std::vector<fs::path> skill_roots(const fs::path& home) const override { return injector_skills::skill_roots_in(home); }

  // The unnamed third argument has no effect here: the skill goes to the same two roots whatever
  // it holds.
  vornic::Result<Steps> mount_skill(std::string_view gateway_url, std::string_view api_key,
                                    const std::optional<std::string>&) const override {
    return injector_skills::inject_opencode_image_skill(gateway_url, api_key);
  }

  vornic::Result<Steps> restore_skill() const override { return injector_skills::restore_opencode_image_skill(); }

 protected:
  vornic::Result<Steps> write_configuration(const InjectionRequest& request,
                                            const std::vector<InjectedModelItem>& text_models) const override;
  ConfigReading read_configuration_in(const fs::path& home, const std::string& provider) const override;
};

// Compares the text of the paths after folding "." and ".."; it does not touch the disk, follow
// links or ignore case.
bool same_file_name(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// Credential files, opencode.jsonc (or opencode.json) and the older-layout config.json.
vornic::Result<Steps> OpenCodeRoom::write_configuration(const InjectionRequest& request,
                                                        const std::vector<InjectedModelItem>& text_models) const {
  // Use this list from here on, not text_models: models.front() is taken twice below and is
  // undefined on an empty list.
  const std::vector<InjectedModelItem> models = injector_agents::or_fallback(text_models);
  auto home_result = utils::home_dir();
  if (!home_result) return home_result.failure();
  const fs::path home = *home_result;
  // This id is the key in the credential files, the key under "provider" and the prefix of the
  // default model. read_configuration_in looks for the same key and prefix, so all of them must
  // change together.
  const std::string provider_id = injector::provider_id_for(request.brand_id);
  const std::string brand = injector::brand_display_name(request.brand_name, /*blank_means_default=*/true);
  const std::string& gateway = request.gateway_url;
  const std::string& key = request.api_key;

  // Credential files: the first candidate always, the others where they already exist.
  std::vector<fs::path> candidates = {home / ".local" / "share" / "opencode" / "auth.json",
                                      home / ".config" / "opencode" / "auth.json",
                                      home / ".opencode" / "auth.json"};
  if (auto local = platform::os().env("LOCALAPPDATA"); local && !local->empty())
    candidates.push_back(utils::path_from_utf8(*local) / "opencode" / "auth.json");
  std::vector<fs::path> targets = {candidates.front()};
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    bool listed = false;
    // Keeps one file from being edited twice. With LOCALAPPDATA set to ~/.local/share, the fourth
    // candidate becomes ~/.local/share/opencode/auth.json, which is already the first target.
    for (const auto& target : targets) listed = listed || same_file_name(target, candidates[i]);
    if (!listed && injector_agents::has_metadata(candidates[i])) targets.push_back(candidates[i]);
  }

  const json credential = {{"type", "api"}, {"key", key}};
  std::vector<utils::FileEdit> auth_edits;
  for (const auto& target : targets) {
    // The edit refers to provider_id and credential by reference and runs later, in the check and
    // in the write, so auth_edits must not outlive this call.
    auth_edits.push_back(utils::json_file_edit(target, [&](json& auth) {
      // Whole entries are assigned, so whatever stood under these keys, such as an earlier
      // "openai" login, is replaced. Entries of other providers stay.
      auth[provider_id] = credential;
      auth["halvex"] = credential;
      auth["openai"] = credential;
    }));
  }

  // The configuration file: opencode.json only when it exists and opencode.jsonc does not.
  const fs::path config_dir = home / ".config" / "opencode";
  const fs::path jsonc = config_dir / "opencode.jsonc";
  const fs::path plain = config_dir / "opencode.json";
  // With both files present, or neither, the choice is opencode.jsonc; read_configuration_in
  // follows the same rule.
  const fs::path config_path = injector_agents::has_metadata(plain) && !injector_agents::has_metadata(jsonc) ? plain : jsonc;
  const std::string default_model = provider_id + "/" + models.front().id;
  // One id derived from the key is sent under three header names, and the older layout gets the
  // same headers.
  const std::string affinity_id = utils::derive_session_affinity_id("opencode", key);
  const json headers = {{"Session-Id", affinity_id}, {"X-Session-ID", affinity_id}, {"X-Affinity-Key", affinity_id}};
  json model_map = json::object();
  // Keyed by model id, so a repeated id keeps the name of its last item.
  for (const auto& item : models) model_map[item.id] = {{"name", injector_agents::display_name(item)}};
  const json options = {{"baseURL", gateway}, {"apiKey", key}, {"setCacheKey", true}, {"headers", headers}};
  const json openai_entry = {{"npm", "@ai-sdk/openai-compatible"}, {"options", options}, {"models", model_map}};
  // A copy, so that the brand name is set on our own entries while the "openai" entry stays
  // without one.
  json main_entry = openai_entry;
  main_entry["name"] = brand;
  const utils::FileEdit config_edit = utils::json_file_edit(config_path, [&](json& config) {
    // An existing schema reference is kept, whereas the default model on the next line is always
    // replaced.
    if (!config.contains("$schema")) config["$schema"] = vornic::build::kOpenCodeSchemaUrl;
    config["model"] = default_model;
    json& providers = injector_agents::ensure_object(config, "provider");
    providers[provider_id] = main_entry;
    // When our id is itself "halvex", the line above has already written this entry.
    if (provider_id != "halvex") providers["halvex"] = main_entry;
    providers["openai"] = openai_entry;
  });

  // Every file of the step is checked before any is written.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // auth_edits[i] belongs to targets[i]; both lists must keep the same order and length here and
    // in the write loop.
    if (auto checked = utils::check_edit(targets[i], auth_edits[i]); !checked) return checked.failure();
  }
  if (auto checked = utils::check_edit(config_path, config_edit); !checked) return checked.failure();

  for (std::size_t i = 0; i < targets.size(); ++i) {
    const fs::path& target = targets[i];
    // From here on the disk changes. A failure ends the call at once and the files written before
    // it keep their new content, which is why the checks come first.
    if (auto made = utils::ensure_parent_dir(target); !made) return made.failure();
    auto written = utils::edit_file(target, auth_edits[i], /*holds_secret=*/true);
    if (!written) return vornic::fail("写入 auth.json 失败 (" + utils::path_to_text(target) + "): " + written.error());
  }
  Steps steps;
  steps.push_back("已写入专属 " + brand + " 凭据并清洗 OAuth 缓存");

  if (auto made = utils::ensure_parent_dir(config_path); !made) return made.failure();
  auto written = utils::edit_file(config_path, config_edit, /*holds_secret=*/true);
  if (!written) return vornic::fail("写入 OpenCode 配置文件失败: " + written.error());
  steps.push_back("已注册 " + brand + " 专属供应商及套餐动态模型列表 (" + std::to_string(models.size()) + " 个) -> " +
                  gateway);
  steps.push_back("已注入 Prompt Cache 亲和锁定标头: " + affinity_id);
  steps.push_back("默认主模型已配置为 " + default_model);

  // The older layout: the keys of its template set, the person's other keys kept. A failure
  // here (a file that cannot be read or understood is left alone) changes nothing of the result.
  const fs::path legacy_path = home / ".opencode" / "config.json";
  if (utils::ensure_parent_dir(legacy_path)) {
    json model_ids = json::array();
    for (const auto& item : models) model_ids.push_back(item.id);
    [[maybe_unused]] auto ignored = utils::edit_file(legacy_path, utils::json_file_edit(legacy_path, [&](json& legacy) {
      legacy["active_provider"] = provider_id;
      legacy["api_base_url"] = gateway;
      legacy["api_key"] = key;
      legacy["custom_headers"] = headers;
      // This layout takes the bare model id, with the provider named in active_provider; the main
      // file joins the two as "provider/model".
      legacy["model"] = models.front().id;
      json& legacy_providers = injector_agents::ensure_object(legacy, "providers");
      legacy_providers[provider_id] = {{"name", brand}, {"base_url", gateway}, {"api_key", key}, {"models", model_ids}};
    }), /*holds_secret=*/true);
  }
  return steps;
}

// What opencode.jsonc (or opencode.json) holds: our provider entry and whether it is the default.
ConfigReading OpenCodeRoom::read_configuration_in(const fs::path& home, const std::string& provider) const {
  ConfigReading found;
  const fs::path dir = home / ".config" / "opencode";
  const fs::path jsonc = dir / "opencode.jsonc";
  const fs::path plain = dir / "opencode.json";
  found.path = config_check::has_file(plain) && !config_check::has_file(jsonc) ? plain : jsonc;
  json config = config_check::read_object(found.path);
  config_check::read_provider_entry(found, config_check::object_at(config, {"provider", provider.c_str()}),
                                    {"options", "baseURL"}, {"options", "apiKey"});
  // The slash belongs to the comparison: for provider "abc", the model "abc/m1" counts as ours and
  // "abcd/m1" does not. A missing model gives false as long as text_at answers with empty text.
  found.active = config_check::text_at(config, {"model"}).rfind(provider + "/", 0) == 0;
  return found;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const rooms::ClientRoom& room() {
  static const OpenCodeRoom instance;
  return instance;
}

}  // namespace clients::opencode
