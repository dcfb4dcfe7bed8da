#include "clients/injector_agents.h"

#include <system_error>

#include "build_settings.h"
#include "formats/yaml_edit.h"
#include "platform/os.h"

namespace clients::injector_agents {

namespace fs = std::filesystem;
using nlohmann::json;
namespace utils = injector_utils;

bool has_metadata(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::status(path, error)) && !error;
}

std::string display_name(const InjectedModelItem& item) { return item.name ? *item.name : item.id; }

json& ensure_object(json& parent, const char* key) {
  json& child = parent[key];
  if (!child.is_object()) child = json::object();
  return child;
}

std::vector<InjectedModelItem> or_fallback(const std::vector<InjectedModelItem>& models) {
  return models.empty() ? utils::get_default_fallback_models() : models;
}

namespace {

bool same_file_name(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

}  // namespace

vornic::Result<Steps> inject_opencode(std::string_view gateway_url, std::string_view api_key,
                                      const std::optional<std::string>& brand_id,
                                      const std::optional<std::string>& brand_name,
                                      const std::vector<InjectedModelItem>& given_models) {
  const std::vector<InjectedModelItem> models = or_fallback(given_models);
  auto home_result = utils::home_dir();
  if (!home_result) return home_result.failure();
  const fs::path home = *home_result;
  const std::string provider_id = injector::provider_id_for(brand_id);
  const std::string brand = injector::brand_display_name(brand_name, /*blank_means_default=*/true);
  const std::string gateway(gateway_url);
  const std::string key(api_key);

  // Credential files: the first candidate always, the others where they already exist.
  std::vector<fs::path> candidates = {home / ".local" / "share" / "opencode" / "auth.json",
                                      home / ".config" / "opencode" / "auth.json",
                                      home / ".opencode" / "auth.json"};
  if (auto local = platform::os().env("LOCALAPPDATA"); local && !local->empty())
    candidates.push_back(utils::path_from_utf8(*local) / "opencode" / "auth.json");
  std::vector<fs::path> targets = {candidates.front()};
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    bool listed = false;
    for (const auto& target : targets) listed = listed || same_file_name(target, candidates[i]);
    if (!listed && has_metadata(candidates[i])) targets.push_back(candidates[i]);
  }

  const json credential = {{"type", "api"}, {"key", key}};
  std::vector<utils::FileEdit> auth_edits;
  for (const auto& target : targets) {
    auth_edits.push_back(utils::json_file_edit(target, [&](json& auth) {
      auth[provider_id] = credential;
      auth["halvex"] = credential;
      auth["openai"] = credential;
    }));
  }

  // The configuration file: opencode.json only when it exists and opencode.jsonc does not.
  const fs::path config_dir = home / ".config" / "opencode";
  const fs::path jsonc = config_dir / "opencode.jsonc";
  const fs::path plain = config_dir / "opencode.json";
  const fs::path config_path = has_metadata(plain) && !has_metadata(jsonc) ? plain : jsonc;
  const std::string default_model = provider_id + "/" + models.front().id;
  const std::string affinity_id = utils::derive_session_affinity_id("opencode", key);
  const json headers = {{"Session-Id", affinity_id}, {"X-Session-ID", affinity_id}, {"X-Affinity-Key", affinity_id}};
  json model_map = json::object();
  for (const auto& item : models) model_map[item.id] = {{"name", display_name(item)}};
  const json options = {{"baseURL", gateway}, {"apiKey", key}, {"setCacheKey", true}, {"headers", headers}};
  const json openai_entry = {{"npm", "@ai-sdk/openai-compatible"}, {"options", options}, {"models", model_map}};
  json main_entry = openai_entry;
  main_entry["name"] = brand;
  const utils::FileEdit config_edit = utils::json_file_edit(config_path, [&](json& config) {
    if (!config.contains("$schema")) config["$schema"] = vornic::build::kOpenCodeSchemaUrl;
    config["model"] = default_model;
    json& providers = ensure_object(config, "provider");
    providers[provider_id] = main_entry;
    if (provider_id != "halvex") providers["halvex"] = main_entry;
    providers["openai"] = openai_entry;
  });

  // Every file of the step is checked before any is written.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (auto checked = utils::check_edit(targets[i], auth_edits[i]); !checked) return checked.failure();
  }
  if (auto checked = utils::check_edit(config_path, config_edit); !checked) return checked.failure();

  for (std::size_t i = 0; i < targets.size(); ++i) {
    const fs::path& target = targets[i];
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
      legacy["model"] = models.front().id;
      json& legacy_providers = ensure_object(legacy, "providers");
      legacy_providers[provider_id] = {{"name", brand}, {"base_url", gateway}, {"api_key", key}, {"models", model_ids}};
    }), /*holds_secret=*/true);
  }
  return steps;
}

}  // namespace clients::injector_agents
