#include "clients/clawbot/clawbot_room.h"

#include <nlohmann/json.hpp>

#include "clients/config_check.h"
#include "clients/injector.h"
#include "clients/injector_agents.h"
#include "clients/injector_skills.h"
#include "clients/process_manager.h"
#include "formats/json5.h"

namespace clients::detector {

namespace {

const ClientSpec kClawbot{
    "clawbot",
    "OpenClaw (小龙虾)",
    {"openclaw.exe", "OpenClaw.exe", "clawbot.exe", "claw.exe", "OpenClaw", "ClawBot"},
    {"openclaw.exe", "clawbot.exe", "claw.exe", "openclaw", "clawbot"},
    {"openclaw", "clawbot", "claw"},
    "v2026.1.24",
    "https://openclaw.ai",
};

}  // namespace

DetectedClientInfo detect_clawbot(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                  const ShortcutList& shortcuts) {
  const SystemDirectories dirs = get_system_directories();
  const fs::path& local = dirs.local_app_data;
  const fs::path& home = dirs.home;
  return detect_desktop_client(kClawbot, home / ".openclaw" / "openclaw.json",
                               {home / ".cherrystudio" / "bin" / "openclaw.exe",
                                home / ".openclaw" / "bin" / "openclaw.exe",
                                local / "Programs" / "OpenClaw" / "openclaw.exe",
                                local / "Programs" / "openclaw" / "openclaw.exe",
                                local / "Programs" / "ClawBot" / "clawbot.exe",
                                dirs.program_files / "OpenClaw" / "openclaw.exe",
                                dirs.program_files / "ClawBot" / "clawbot.exe"},
                               custom_path, procs, shortcuts);
}

}  // namespace clients::detector

namespace clients::clawbot {

namespace {

namespace fs = std::filesystem;
namespace utils = injector_utils;
using nlohmann::json;
using rooms::ConfigReading;
using rooms::Steps;

fs::path config_path_in(const fs::path& home) { return home / ".openclaw" / "openclaw.json"; }
fs::path skill_root_in(const fs::path& home) { return home / ".openclaw" / "skills"; }

// openclaw.json as OpenClaw reads it (JSON5); {} when missing, unreadable or not an object.
json read_config(const fs::path& path) {
  const std::optional<std::string> text = utils::read_file(path);
  if (!text) return json::object();
  auto value = json5::parse(*text);
  if (!value || !value->is_object()) return json::object();
  return std::move(*value);
}

// The provider and the agents' default model in openclaw.json.
vornic::Result<Steps> write_configuration(std::string_view gateway_url, std::string_view api_key,
                                          const std::optional<std::string>& brand_id,
                                          const std::optional<std::string>& brand_name,
                                          const std::vector<utils::InjectedModelItem>& given_models) {
  using injector_agents::ensure_object;
  const std::vector<utils::InjectedModelItem> models = injector_agents::or_fallback(given_models);
  const std::string provider_id = injector::provider_id_for(brand_id);
  const std::string brand = injector::brand_display_name(brand_name, /*blank_means_default=*/false);
  auto home = utils::home_dir();
  if (!home) return home.failure();
  const fs::path config_path = config_path_in(*home);
  if (auto made = utils::ensure_parent_dir(config_path); !made) return made.failure();

  const std::string gateway(gateway_url);
  json model_list = json::array();
  for (const auto& item : models)
    model_list.push_back(
        {{"id", item.id}, {"name", injector_agents::display_name(item)}, {"contextWindow", 200000}});
  const json entry = {{"baseUrl", gateway}, {"apiKey", std::string(api_key)}, {"api", "openai-completions"},
                      {"models", std::move(model_list)}};
  const std::string default_model = provider_id + "/" + models.front().id;
  const json fresh = {{"models", {{"mode", "merge"}, {"providers", json::object()}}}};
  // OpenClaw reads openclaw.json as JSON5.
  auto written = utils::edit_file(config_path, utils::json5_file_edit(config_path, [&](json& config) {
    json& model_settings = ensure_object(config, "models");
    model_settings["mode"] = "merge";
    json& providers = ensure_object(model_settings, "providers");
    providers[provider_id] = entry;
    if (provider_id != "halvex") providers["halvex"] = entry;
    ensure_object(ensure_object(config, "agents"), "defaults")["model"] = default_model;
  }, fresh), /*holds_secret=*/true);
  if (!written) return vornic::fail("写入 ClawBot 配置文件失败: " + written.error());
  return Steps{"已配置 ClawBot 专属供应商 [" + provider_id + "] (" + brand + ") -> " + gateway,
               "默认智能体模型已绑定为 " + default_model,
               "配置文件已保存至: " + utils::path_to_text(config_path)};
}

class ClawbotRoom final : public rooms::ClientRoom {
 public:
  std::string_view id() const override { return kId; }
  std::string_view name() const override { return "OpenClaw (小龙虾)"; }
  bool answers_to(std::string_view client_id) const override {
    return client_id == "clawbot" || client_id == "openclaw";
  }

  detector::DetectedClientInfo detect(const std::optional<std::string>& custom_path,
                                      const platform::DiscoverySnapshot& snapshot) const override {
    return detector::detect_clawbot(custom_path, snapshot.processes, snapshot.shortcuts);
  }

  vornic::Result<Steps> inject(const rooms::InjectionRequest& request) const override {
    auto text_models = utils::resolve_text_models(request.models);
    if (!text_models) return text_models.failure();
    return write_configuration(request.gateway_url, request.api_key, request.brand_id, request.brand_name,
                               *text_models);
  }

  std::vector<fs::path> skill_roots(const fs::path& home) const override { return {skill_root_in(home)}; }

  vornic::Result<Steps> mount_skill(std::string_view gateway_url, std::string_view api_key,
                                    const std::optional<std::string>&) const override {
    auto home = utils::home_dir();
    if (!home) return home.failure();
    return injector_skills::mount_single(skill_root_in(*home), gateway_url, api_key, "已写入 OpenClaw 技能: ");
  }

  vornic::Result<Steps> restore_skill() const override {
    auto home = utils::home_dir();
    if (!home) return home.failure();
    return injector_skills::restore_single(skill_root_in(*home), "已移除 OpenClaw 技能");
  }

  vornic::Result<std::string> launch(const std::optional<std::string>& custom_path) const override {
    return process_manager::launch_desktop_client(kId, custom_path);
  }

  bool stop() const override {
    return process_manager::stop_processes({"openclaw.exe", "OpenClaw.exe", "clawbot.exe", "claw.exe"},
                                           std::string("openclaw*,claw*"));
  }

  bool owns_link_scheme(std::string_view scheme) const override { return scheme == "openclaw" || scheme == "clawbot"; }

  std::optional<std::string> running_probe_name() const override { return std::string("openclaw"); }

  vornic::Result<ConfigReading> read_configuration(const std::optional<std::string>& brand_id) const override {
    auto home = utils::home_dir();
    if (!home) return home.failure();
    const std::string provider = injector::provider_id_for(brand_id);
    ConfigReading found;
    found.path = config_path_in(*home);
    json config = read_config(found.path);
    const json* entry = nullptr;
    if (auto m = config.find("models"); m != config.end() && m->is_object()) {
      if (auto p = m->find("providers"); p != m->end() && p->is_object()) {
        if (auto e = p->find(provider); e != p->end() && e->is_object()) entry = &*e;
      }
    }
    found.ours = entry != nullptr;
    if (entry != nullptr) {
      found.gateway = config_check::text_at(*entry, {"baseUrl"});
      if (std::string key = config_check::text_at(*entry, {"apiKey"}); !key.empty()) found.keys.push_back(key);
    }
    found.active = config_check::text_at(config, {"agents", "defaults", "model"}).rfind(provider + "/", 0) == 0;
    return found;
  }
};

}  // namespace

const rooms::ClientRoom& room() {
  static const ClawbotRoom instance;
  return instance;
}

}  // namespace clients::clawbot
