/*
 * Finds OpenClaw on the machine, writes the gateway into its openclaw.json as a provider, and
 * reads that file back for the configuration check. Injection arrives through ClientRoom::inject,
 * which resolves the text models and passes them to write_configuration; the check arrives through
 * read_configuration, which supplies the home folder and provider id. Both sides have to agree on
 * the file's path, the key names and the "provider/model" form of the default model, because the
 * reader looks for exactly what the writer stored. Launching, stopping and mounting the skill come
 * from DesktopAppRoom, driven by the data given in the constructor.
 */
#include "clients/clawbot/clawbot_room.h"

#include <nlohmann/json.hpp>

#include "clients/config_check.h"
#include "clients/injector.h"
#include "clients/injector_agents.h"
#include "formats/json5.h"

namespace clients::detector {

namespace {

// Filled by position, so the values must stay in the order of ClientSpec's fields. ClawbotRoom
// takes its own name from this record as well.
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

// Hands the spec, the config path and the candidate programs to the shared desktop detection. The
// config path is spelled out here and again in config_path_in, so a change to one needs the same
// change in the other.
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

using namespace rooms;  // the rooms' words: Steps, InjectionRequest, ConfigReading, fs...
namespace utils = injector_utils;
using nlohmann::json;

// Used by both write_configuration and read_configuration_in, so that the check looks at the very
// file injection wrote.
fs::path config_path_in(const fs::path& home) { return home / ".openclaw" / "openclaw.json"; }

class ClawbotRoom final : public DesktopAppRoom {
 public:
  // The base keeps the id and name as string views, so they must point to storage that outlives
  // the room; kId and kClawbot both last as long as the program.
  ClawbotRoom()
      : DesktopAppRoom({.id = kId,
                        .name = detector::kClawbot.name,
                        .detector = detector::detect_clawbot,
                        .process_names = {"openclaw.exe", "OpenClaw.exe", "clawbot.exe", "claw.exe"},
                        .process_pattern = "openclaw*,claw*",
                        .probe_name = "openclaw",
                        .skill_label = "OpenClaw"}) {}

  // Replaces the default test against id() alone, so find_room accepts "openclaw" as well as
  // "clawbot".
  bool answers_to(std::string_view client_id) const override {
    return client_id == "clawbot" || client_id == "openclaw";
  }

  std::vector<fs::path> skill_roots(const fs::path& home) const override { return {home / ".openclaw" / "skills"}; }

  bool owns_link_scheme(std::string_view scheme) const override { return scheme == "openclaw" || scheme == "clawbot"; }

 protected:
  vornic::Result<Steps> write_configuration(const InjectionRequest& request,
                                            const std::vector<utils::InjectedModelItem>& text_models) const override;
  ConfigReading read_configuration_in(const fs::path& home, const std::string& provider) const override;
};

// openclaw.json as OpenClaw reads it (JSON5); {} when missing, unreadable or not an object.
json read_config(const fs::path& path) {
  const std::optional<std::string> text = utils::read_file(path);
  if (!text) return json::object();
  // Parsed as JSON5 because a hand-edited file may hold comments or trailing commas that strict
  // JSON would reject. The value returned is only looked into by the check and is not written
  // back.
  auto value = json5::parse(*text);
  if (!value || !value->is_object()) return json::object();
  return std::move(*value);
}

// The provider and the agents' default model in openclaw.json.
vornic::Result<Steps> ClawbotRoom::write_configuration(const InjectionRequest& request,
                                                       const std::vector<utils::InjectedModelItem>& text_models) const {
  using injector_agents::ensure_object;
  // models.front() below needs at least one entry, so the list goes through or_fallback before
  // use.
  const std::vector<utils::InjectedModelItem> models = injector_agents::or_fallback(text_models);
  const std::string provider_id = injector::provider_id_for(request.brand_id);
  const std::string brand = injector::brand_display_name(request.brand_name, /*blank_means_default=*/false);
  auto home = utils::home_dir();
  if (!home) return home.failure();
  const fs::path config_path = config_path_in(*home);
  if (auto made = utils::ensure_parent_dir(config_path); !made) return made.failure();

  const std::string& gateway = request.gateway_url;
  json model_list = json::array();
  for (const auto& item : models)
    model_list.push_back(
        {{"id", item.id}, {"name", injector_agents::display_name(item)}, {"contextWindow", 200000}});
  const json entry = {{"baseUrl", gateway}, {"apiKey", request.api_key}, {"api", "openai-completions"},
                      {"models", std::move(model_list)}};
  // For provider id "acme" and first model "model-a" this is "acme/model-a". read_configuration_in
  // tests for the part up to the slash.
  const std::string default_model = provider_id + "/" + models.front().id;
  // The edit sets "mode" and "providers" itself too, so a file that already exists ends up with
  // the same two keys.
  const json fresh = {{"models", {{"mode", "merge"}, {"providers", json::object()}}}};
  // OpenClaw reads openclaw.json as JSON5.
  auto written = utils::edit_file(config_path, utils::json5_file_edit(config_path, [&](json& config) {
    json& model_settings = ensure_object(config, "models");
    model_settings["mode"] = "merge";
    json& providers = ensure_object(model_settings, "providers");
    // Replaces the whole entry under our id, including keys added to it by hand; providers under
    // other ids stay.
    providers[provider_id] = entry;
    // A brand with its own id gets the entry twice: "acme" and "halvex" then hold the same
    // gateway, key and models, while the default model names "acme".
    if (provider_id != "halvex") providers["halvex"] = entry;
    ensure_object(ensure_object(config, "agents"), "defaults")["model"] = default_model;
  }, fresh), /*holds_secret=*/true);
  if (!written) return vornic::fail("写入 ClawBot 配置文件失败: " + written.error());
  return Steps{"已配置 ClawBot 专属供应商 [" + provider_id + "] (" + brand + ") -> " + gateway,
               "默认智能体模型已绑定为 " + default_model,
               "配置文件已保存至: " + utils::path_to_text(config_path)};
}

// Our provider entry in openclaw.json, and whether the agents' default model is one of it.
ConfigReading ClawbotRoom::read_configuration_in(const fs::path& home, const std::string& provider) const {
  ConfigReading found;
  found.path = config_path_in(home);
  json config = read_config(found.path);
  config_check::read_provider_entry(found, config_check::object_at(config, {"models", "providers", provider.c_str()}),
                                    {"baseUrl"}, {"apiKey"});
  // rfind with start 0 can match only at the beginning, so this is a prefix test. The slash
  // matters: for provider "acme", "acme/model-a" is active and "acme2/model-a" is not.
  found.active = config_check::text_at(config, {"agents", "defaults", "model"}).rfind(provider + "/", 0) == 0;
  return found;
}

}  // namespace

// Built on the first call and kept until the program ends, which lets the registry hold its
// address.
const rooms::ClientRoom& room() {
  static const ClawbotRoom instance;
  return instance;
}

}  // namespace clients::clawbot
