#include "clients/injector.h"

#include <system_error>

#include "build_settings.h"
#include "clients/client_room.h"
#include "clients/commands.h"
#include "clients/injector_agents.h"
#include "formats/toml_document.h"
#include "platform/os.h"

namespace clients::injector {

namespace fs = std::filesystem;
using nlohmann::json;
namespace utils = injector_utils;

namespace {

constexpr const char* kUnchanged = "无变化，跳过";
constexpr const char* kBaseInstructions =
    "You are Codex, a coding agent. You and the user share the same workspace and collaborate to achieve the "
    "user's goals.";

std::string display_name(const InjectedModelItem& item) { return item.name ? *item.name : item.id; }

json codex_catalog_entry(const InjectedModelItem& item, std::size_t position, const std::string& brand_name) {
  const std::string shown = display_name(item);
  json reasoning_levels = json::array();
  for (const auto& [effort, description] : {std::pair{"none", "Disable Thinking"},
                                            std::pair{"low", "Fast answers"},
                                            std::pair{"medium", "Balanced"},
                                            std::pair{"high", "Deep thinking"}}) {
    reasoning_levels.push_back({{"description", description}, {"effort", effort}});
  }
  return json{
      {"additional_speed_tiers", json::array()},
      {"auto_compact_token_limit", 900000},
      {"availability_nux", nullptr},
      {"base_instructions", kBaseInstructions},
      {"context_window", 1000000},
      {"default_reasoning_level", "medium"},
      {"default_reasoning_summary", "none"},
      {"description", shown + " via " + brand_name},
      {"display_name", shown},
      {"effective_context_window_percent", 95},
      {"experimental_supported_tools", json::array()},
      {"input_modalities", json::array({"text", "image"})},
      {"max_context_window", 1000000},
      {"priority", 1000 + position},
      {"service_tiers", json::array()},
      {"shell_type", "shell_command"},
      {"slug", item.id},
      {"support_verbosity", false},
      {"supported_in_api", true},
      {"supported_reasoning_levels", std::move(reasoning_levels)},
      {"supports_image_detail_original", false},
      {"supports_parallel_tool_calls", false},
      {"supports_reasoning_summaries", true},
      {"supports_search_tool", false},
      {"truncation_policy", {{"limit", 10000}, {"mode", "bytes"}}},
      {"upgrade", nullptr},
      {"use_responses_lite", false},
      {"visibility", "list"},
  };
}

}  // namespace

void set_codex_config_keys(toml::table& config, std::string_view gateway_url, std::string_view api_key,
                           const std::string& provider_id, const std::string& brand_name,
                           const std::string& catalog_path, const std::vector<InjectedModelItem>& models) {
  config.insert_or_assign("model_provider", provider_id);
  config.insert_or_assign("forced_login_method", "api");
  config.insert_or_assign("openai_base_url", std::string(gateway_url));
  config.insert_or_assign("model_catalog_json", catalog_path);

  bool keep_model = false;
  if (const auto* current = config.get_as<std::string>("model")) {
    const std::string& model = current->get();
    if (!utils::is_image_model_id(model)) {
      for (const auto& item : models) keep_model = keep_model || item.id == model;
    }
  }
  if (!keep_model) config.insert_or_assign("model", models.front().id);

  if (auto* providers = config.get_as<toml::table>("model_providers")) {
    for (const char* reserved : {"openai", "ollama", "lmstudio"}) providers->erase(reserved);
    if (provider_id != "halvex") providers->erase("halvex");
  }
  if (!config.contains("model_providers")) config.insert_or_assign("model_providers", toml::table{});
  if (auto* providers = config.get_as<toml::table>("model_providers")) {
    toml::table entry;
    entry.insert_or_assign("name", brand_name);
    entry.insert_or_assign("base_url", std::string(gateway_url));
    entry.insert_or_assign("wire_api", "responses");
    entry.insert_or_assign("requires_openai_auth", false);
    entry.insert_or_assign("supports_websockets", false);
    entry.insert_or_assign("experimental_bearer_token", std::string(api_key));
    // Inside an inline table every nested table must be inline as well.
    if (providers->is_inline()) entry.is_inline(true);
    providers->insert_or_assign(provider_id, std::move(entry));
  }
}

std::string brand_display_name(const std::optional<std::string>& brand_name, bool blank_means_default) {
  if (!brand_name) return "Vornic AI";
  std::string trimmed = utils::trim(*brand_name);
  if (trimmed.empty() && blank_means_default) return "Vornic AI";
  return trimmed;
}

std::string provider_id_for(const std::optional<std::string>& brand_id) {
  return utils::sanitize_provider_id(brand_id ? *brand_id : std::string(utils::kDefaultProviderId));
}

std::string effective_gateway_url(std::string_view gateway_url) {
  const std::string_view blocked = vornic::build::kBlockedGatewayHost;
  const std::string trimmed = utils::trim(gateway_url);
  // Host names are compared without regard to letter case.
  if (trimmed.empty() ||
      (!blocked.empty() && utils::to_lower_ascii(gateway_url).find(utils::to_lower_ascii(blocked)) != std::string::npos))
    return utils::kLocalGatewayUrl;
  return trimmed;
}

vornic::Result<std::string> updated_codex_config(const std::optional<std::string>& current_text,
                                                 std::string_view gateway_url, std::string_view api_key,
                                                 const std::string& provider_id, const std::string& brand_name,
                                                 const std::string& catalog_path,
                                                 const std::vector<InjectedModelItem>& models) {
  const std::string catalog(catalog_path);
  const std::vector<InjectedModelItem> chosen = models.empty() ? utils::get_default_fallback_models() : models;
  const utils::FileEdit edit = utils::toml_file_edit("config.toml", [&](toml::table& config) {
    set_codex_config_keys(config, gateway_url, api_key, provider_id, brand_name, catalog, chosen);
  });
  return edit(current_text);
}

vornic::Result<Steps> inject_codex(std::string_view gateway_url, std::string_view api_key,
                                   const std::optional<std::string>& brand_id,
                                   const std::optional<std::string>& brand_name,
                                   const std::vector<InjectedModelItem>& given_models) {
  const std::vector<InjectedModelItem> models =
      given_models.empty() ? utils::get_default_fallback_models() : given_models;
  auto home = utils::home_dir();
  if (!home) return home.failure();
  const fs::path codex_dir = *home / ".codex";
  std::error_code error;
  fs::create_directories(codex_dir, error);
  if (std::error_code probe; error && !fs::is_directory(codex_dir, probe)) return vornic::fail("创建 .codex 目录失败: " + error.message());

  const std::string provider_id = provider_id_for(brand_id);
  const std::string brand = brand_display_name(brand_name, /*blank_means_default=*/true);
  const std::string catalog_name = provider_id + "-model-catalog.json";
  const fs::path catalog_path = codex_dir / catalog_name;

  json entries = json::array();
  for (std::size_t i = 0; i < models.size(); ++i) entries.push_back(codex_catalog_entry(models[i], i, brand));
  const std::string catalog_text = utils::dump_json(json{{"models", std::move(entries)}});
  const utils::FileEdit catalog_edit = [&catalog_text](const std::optional<std::string>&) -> vornic::Result<std::string> {
    return catalog_text;
  };

  const fs::path config_path = codex_dir / "config.toml";
  const std::string catalog_file = utils::path_to_text(catalog_path);
  const utils::FileEdit config_edit = utils::toml_file_edit(config_path, [&](toml::table& config) {
    set_codex_config_keys(config, gateway_url, api_key, provider_id, brand, catalog_file, models);
  });

  const fs::path auth_path = codex_dir / "auth.json";
  const std::string key(api_key);
  const utils::FileEdit auth_edit = utils::json_file_edit(auth_path, [&](json& auth) {
    auth["auth_mode"] = "apikey";
    auth["tokens"] = nullptr;
    auth["OPENAI_API_KEY"] = key;
    auth[provider_id + "_api_key"] = key;
    auth["halvex_api_key"] = key;
  });

  // Every file of the step is checked before any is written: a refusal leaves all of them as
  // they were.
  for (const auto& [path, edit] : {std::pair{&catalog_path, &catalog_edit}, std::pair{&config_path, &config_edit},
                                   std::pair{&auth_path, &auth_edit}}) {
    if (auto checked = utils::check_edit(*path, *edit); !checked) return checked.failure();
  }

  Steps steps;
  auto catalog_written = utils::edit_file(catalog_path, catalog_edit, /*holds_secret=*/false);
  if (!catalog_written) return vornic::fail("写入 Codex 专属模型目录失败: " + catalog_written.error());
  steps.push_back(std::string(*catalog_written ? "已生成" : kUnchanged) + " Codex 专属模型目录: " + catalog_name);

  auto config_written = utils::edit_file(config_path, config_edit, /*holds_secret=*/true);
  if (!config_written) return vornic::fail("写入 config.toml 失败: " + config_written.error());
  steps.push_back(std::string(*config_written ? "已配置" : kUnchanged) + " Codex config.toml 供应商 [" + provider_id +
                  "] (" + brand + ") 与 API 模式");

  auto auth_written = utils::edit_file(auth_path, auth_edit, /*holds_secret=*/true);
  if (!auth_written) return vornic::fail("写入 auth.json 失败: " + auth_written.error());
  steps.push_back(*auth_written ? "已注入 Codex auth.json 凭据并清理 OAuth 登录循环标记"
                                : "Codex auth.json 凭据无变化，跳过");
  return steps;
}

vornic::Result<Steps> inject_client_configuration(std::string_view client_id, std::string_view gateway_url,
                                                  std::string_view api_key,
                                                  const std::optional<std::string>& brand_id,
                                                  const std::optional<std::string>& brand_name,
                                                  const std::optional<std::vector<InjectedModelItem>>& models) {
  const std::string gateway = effective_gateway_url(gateway_url);
  if (const rooms::ClientRoom* room = rooms::find_room(client_id)) {
    return room->inject({gateway, std::string(api_key), brand_id, brand_name, models});
  }

  auto text_models = utils::resolve_text_models(models);
  if (!text_models) return text_models.failure();
  if (client_id == "codex") return inject_codex(gateway, api_key, brand_id, brand_name, *text_models);
  return vornic::fail("不支持的客户端类型: " + std::string(client_id));
}

}  // namespace clients::injector

namespace clients::commands {

namespace {

// The "models" argument: null, a missing key, or an array of {"id": text, "name": text or null}.
std::optional<std::vector<injector::InjectedModelItem>> decode_models(const Args& args) {
  const Json* list = args.array_or_null("models");
  if (list == nullptr) return std::nullopt;
  std::vector<injector::InjectedModelItem> models;
  models.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    const std::string where = "第 " + std::to_string(i + 1) + " 项";
    if (!item.is_object()) args.reject("models", where + "需要对象, 实际为 " + std::string(item.type_name()));
    auto id = item.find("id");
    if (id == item.end()) args.reject("models", where + "缺少 id");
    if (!id->is_string()) args.reject("models", where + "的 id 需要字符串, 实际为 " + std::string(id->type_name()));
    injector::InjectedModelItem model{id->get<std::string>(), std::nullopt};
    auto name = item.find("name");
    if (name != item.end() && !name->is_null()) {
      if (!name->is_string())
        args.reject("models", where + "的 name 需要字符串或 null, 实际为 " + std::string(name->type_name()));
      model.name = name->get<std::string>();
    }
    models.push_back(std::move(model));
  }
  return models;
}

}  // namespace

void register_injection_commands(CommandTable& table) {
  table.add("inject_client_configuration", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    const std::string client_id = args.text("clientId");
    const std::string gateway_url = args.text("gatewayUrl");
    const std::string api_key = args.text("apiKey");
    const auto brand_id = args.text_or_null("brandId");
    const auto brand_name = args.text_or_null("brandName");
    const auto models = decode_models(args);
    auto steps = injector::inject_client_configuration(client_id, gateway_url, api_key, brand_id, brand_name, models);
    if (!steps) return steps.failure();
    return Json(*steps);
  });
}

}  // namespace clients::commands
