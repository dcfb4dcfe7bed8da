/*
 * Detects the Codex desktop app, points it at the gateway and mounts the image skill for it.
 * Injection writes three files under ~/.codex: a model catalog, config.toml, which names that
 * catalog and our provider, and auth.json with the key. The skill code edits the same config.toml
 * and reads the catalog when it must replace an image model, so the key names used by the two
 * halves have to match. CodexRoom at the end ties these functions to the shared drivers and reads
 * the files back for the configuration check. Edits to config.toml and auth.json change particular
 * keys and leave the rest of the document in place.
 */
#include "clients/codex/codex_room.h"

#include <system_error>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "clients/config_check.h"
#include "clients/detector_rules.h"
#include "clients/injector.h"
#include "clients/injector_skills.h"
#include "formats/toml_document.h"
#include "platform/os.h"

// ---------------------------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------------------------

namespace clients::detector {

namespace {

// Windows opens a packaged app through this shell folder followed by its app id. detect_codex
// builds such targets and also accepts them as a custom path.
constexpr std::string_view kAppsFolderPrefix = "shell:AppsFolder\\";

const ClientSpec kCodex{
    "codex",
    "OpenAI Codex 官方桌面端",
    {"codex.exe", "Codex.exe", "ChatGPT.exe", "Codex", "ChatGPT"},
    {"codex.exe", "chatgpt.exe", "codex", "chatgpt"},
    {"codex", "openai", "chatgpt"},
    "桌面独立版",
    "https://openai.com/codex/",
};

// Uses the overload that reports through an error code, so a folder that can't be read counts as
// absent instead of throwing.
bool exists_quietly(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

}  // namespace

// Tries the sources in a fixed order and returns at the first hit: custom path, Start menu apps,
// running processes and shortcuts, the usual install folders, then the config file. When none of
// them answers, the base record is returned as it was made.
DetectedClientInfo detect_codex(const std::optional<std::string>& custom_path, const ProcessList& procs,
                                const ShortcutList& shortcuts, const StartAppList& start_apps) {
  const SystemDirectories dirs = get_system_directories();
  const fs::path config_path = dirs.home / ".codex" / "config.toml";
  DetectedClientInfo info = base_record(kCodex, config_path);

  // A custom path to a command-line program is passed over, because this room starts the desktop
  // app; detection then goes on with the other sources.
  if (has_text(custom_path) && !is_cli_or_bin_path(*custom_path)) {
    const std::string& path = *custom_path;
    if (path_exists(path) || path.starts_with(kAppsFolderPrefix) || path == "codex://") {
      return found(info, path, "已自定义", "custom");
    }
  }
  for (const auto& [name, app_id] : start_apps) {
    // The id is compared in lower case, so "OpenAI.Codex_x!App" matches, but the target below is
    // built from the id as Windows spells it.
    if (lower_ascii(app_id).find("openai.codex") != std::string::npos || name.find("codex") != std::string::npos) {
      return found(info, std::string(kAppsFolderPrefix) + app_id, "MSIX/Windows桌面应用", "uwp_appx");
    }
  }
  // Fills in the record itself when it succeeds, which is why the record is returned directly.
  if (try_process_and_shortcut(info, kCodex, procs, shortcuts)) return info;

  const fs::path& local = dirs.local_app_data;
  const fs::path& program_files = dirs.program_files;
  // known_install_path has its own list for the launch fallback, with one more folder; a new
  // install location belongs in both.
  const std::vector<fs::path> locations = {
      local / "Programs" / "codex" / "Codex.exe", local / "Programs" / "OpenAI Codex" / "Codex.exe",
      local / "OpenAI" / "Codex" / "Codex.exe",   local / "codex" / "Codex.exe",
      program_files / "OpenAI Codex" / "Codex.exe", program_files / "Codex" / "Codex.exe",
  };
  if (auto hit = first_existing(locations)) {
    std::string text = path_to_text(*hit);
    if (!is_cli_or_bin_path(text)) return found(info, std::move(text), kCodex.standard_version, "standard_path");
  }
  // With a config.toml but no program found, the app's link is the target, so there is still
  // something to start.
  if (exists_quietly(config_path)) return found(info, std::string("codex://"), "协议关联", "protocol_fallback");
  return info;
}

}  // namespace clients::detector

// ---------------------------------------------------------------------------------------------
// Injection: the model catalog, config.toml and auth.json
// ---------------------------------------------------------------------------------------------

namespace clients::injector {

namespace fs = std::filesystem;
using nlohmann::json;
namespace utils = injector_utils;

namespace {

// Put into a step's text when edit_file succeeded but reports that the file did not change.
constexpr const char* kUnchanged = "无变化，跳过";
constexpr const char* kBaseInstructions =
    "You are Codex, a coding agent. You and the user share the same workspace and collaborate to achieve the "
    "user's goals.";

std::string display_name(const InjectedModelItem& item) { return item.name ? *item.name : item.id; }

// One model in the catalog file that "model_catalog_json" names. The slug is the model's id, and
// replacement_model later reads it back from there. The priority grows with the position, so the
// plan's order is kept: the first model gets 1000, the third 1002.
json codex_catalog_entry(const InjectedModelItem& item, std::size_t position, const std::string& brand_name) {
  const std::string shown = display_name(item);
  json reasoning_levels = json::array();
  // std::pair turns the literals into const char*, so the four elements share one type although
  // their lengths differ, as a braced list in a loop requires. "default_reasoning_level" below
  // must name one of these efforts.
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

// Sets our keys in a parsed config.toml; shared by inject_codex and updated_codex_config so both
// give the same result. The model list must not be empty, since its first entry may become the
// model. Running it again on its own output with the same arguments changes no value.
void set_codex_config_keys(toml::table& config, std::string_view gateway_url, std::string_view api_key,
                           const std::string& provider_id, const std::string& brand_name,
                           const std::string& catalog_path, const std::vector<InjectedModelItem>& models) {
  config.insert_or_assign("model_provider", provider_id);
  config.insert_or_assign("forced_login_method", "api");
  config.insert_or_assign("openai_base_url", std::string(gateway_url));
  config.insert_or_assign("model_catalog_json", catalog_path);

  // The person's model survives a new injection when it is in the list and is not an image model.
  // With models "a" and "b", a current "b" stays, while "c", or no model at all, becomes "a".
  bool keep_model = false;
  if (const auto* current = config.get_as<std::string>("model")) {
    const std::string& model = current->get();
    if (!utils::is_image_model_id(model)) {
      for (const auto& item : models) keep_model = keep_model || item.id == model;
    }
  }
  if (!keep_model) config.insert_or_assign("model", models.front().id);

  // Entries under these ids are removed before ours is added, whoever wrote them. Unlike in
  // openclaw.json, "halvex" is not kept next to a brand's own id: for "acme" the old "halvex"
  // entry goes and "acme" takes its place.
  if (auto* providers = config.get_as<toml::table>("model_providers")) {
    for (const char* reserved : {"openai", "ollama", "lmstudio"}) providers->erase(reserved);
    if (provider_id != "halvex") providers->erase("halvex");
  }
  if (!config.contains("model_providers")) config.insert_or_assign("model_providers", toml::table{});
  // Looked up again because the table may have been created just above, after the first lookup
  // found none.
  if (auto* providers = config.get_as<toml::table>("model_providers")) {
    // Starts from an empty table, so the assignment below replaces an earlier entry of ours
    // completely and no stale key stays in it.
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

// Applies the injection edit to text that is passed in and returns the new text, without going
// through edit_file. An empty model list is replaced by the fallback models first, because
// set_codex_config_keys needs a first entry.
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

// Prepares the three edits, checks them all, then writes the catalog, config.toml and auth.json in
// that order. Once writing has begun, a failure returns at once and the files already written stay
// as they are.
vornic::Result<Steps> inject_codex(std::string_view gateway_url, std::string_view api_key,
                                   const std::optional<std::string>& brand_id,
                                   const std::optional<std::string>& brand_name,
                                   const std::vector<InjectedModelItem>& given_models) {
  const std::vector<InjectedModelItem> models =
      given_models.empty() ? utils::get_default_fallback_models() : given_models;
  auto home = utils::home_dir();
  if (!home) return home.failure();
  const fs::path codex_dir = *home / ".codex";
  if (auto made = utils::make_folder(codex_dir); !made) return vornic::fail("创建 .codex 目录失败: " + made.error());

  const std::string provider_id = provider_id_for(brand_id);
  const std::string brand = brand_display_name(brand_name, /*blank_means_default=*/true);
  // The name follows the provider id, so "acme" gives "acme-model-catalog.json" and brands do not
  // overwrite each other's catalog.
  const std::string catalog_name = provider_id + "-model-catalog.json";
  const fs::path catalog_path = codex_dir / catalog_name;

  json entries = json::array();
  for (std::size_t i = 0; i < models.size(); ++i) entries.push_back(codex_catalog_entry(models[i], i, brand));
  const std::string catalog_text = utils::dump_json(json{{"models", std::move(entries)}});
  // Ignores the current content because the catalog is entirely ours and is replaced as a whole.
  // It holds catalog_text by reference, so the text must live as long as the edit is used.
  const utils::FileEdit catalog_edit = [&catalog_text](const std::optional<std::string>&) -> vornic::Result<std::string> {
    return catalog_text;
  };

  const fs::path config_path = codex_dir / "config.toml";
  const std::string catalog_file = utils::path_to_text(catalog_path);
  // The same edit is given to check_edit and later to edit_file, so it has to be repeatable: it
  // only sets keys from values that stay fixed in this function.
  const utils::FileEdit config_edit = utils::toml_file_edit(config_path, [&](toml::table& config) {
    set_codex_config_keys(config, gateway_url, api_key, provider_id, brand, catalog_file, models);
  });

  const fs::path auth_path = codex_dir / "auth.json";
  const std::string key(api_key);
  const utils::FileEdit auth_edit = utils::json_file_edit(auth_path, [&](json& auth) {
    // Switches Codex to key login and clears the stored sign-in tokens, so the two do not compete.
    // The key is also kept under the provider's name: for "acme" as "acme_api_key" and
    // "halvex_api_key", for "halvex" just once.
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
  // Written before config.toml, so that config.toml does not come to name a catalog that failed to
  // be written. It holds models and the brand name but no key, hence holds_secret is false.
  auto catalog_written = utils::edit_file(catalog_path, catalog_edit, /*holds_secret=*/false);
  if (!catalog_written) return vornic::fail("写入 Codex 专属模型目录失败: " + catalog_written.error());
  // The result has two layers: the outer one tells whether the write succeeded, the value inside
  // whether the file changed.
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

}  // namespace clients::injector

// ---------------------------------------------------------------------------------------------
// The image skill: its folder, its declaration in config.toml and the image environment
// ---------------------------------------------------------------------------------------------

namespace clients::injector_skills {

namespace {

namespace utils = clients::injector_utils;
using vornic::fail;
using vornic::Result;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Looks for the current or the older folder name anywhere in the path, so a declaration is
// recognised under any home folder and with either kind of slash.
bool names_skill(std::string_view path) { return contains(path, kOldSkillFolderName) || contains(path, kSkillFolderName); }

// The replacement for an image model in Codex's "model": the default text model when usable,
// else the first text model of the catalog named by "model_catalog_json".
std::optional<std::string> replacement_model(const toml::table& table,
                                             const std::optional<std::string>& default_text_model) {
  // A default that is blank after trimming, or that is an image model itself, is passed over in
  // favour of the catalog.
  if (default_text_model) {
    std::string trimmed = utils::trim(*default_text_model);
    if (!trimmed.empty() && !contains(trimmed, "image")) return trimmed;
  }
  const auto* catalog_path = table.get_as<std::string>("model_catalog_json");
  if (catalog_path == nullptr) return std::nullopt;
  fs::path catalog = utils::path_from_utf8(catalog_path->get());
  std::error_code error;
  // This and each later test that fails gives no replacement instead of an error; the caller then
  // removes "model".
  if (!fs::is_regular_file(catalog, error)) return std::nullopt;
  std::optional<std::string> text = utils::read_file(catalog);
  if (!text) return std::nullopt;
  // Parsing with exceptions off yields a discarded value for broken JSON, which is not an object
  // and so leaves by the next line.
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto models = doc.find("models");
  if (models == doc.end() || !models->is_array()) return std::nullopt;
  for (const auto& entry : *models) {
    if (!entry.is_object()) continue;
    auto slug = entry.find("slug");
    if (slug == entry.end() || !slug->is_string()) continue;
    const auto& value = slug->get_ref<const std::string&>();
    // Takes the first slug without "image" in it: from "x-image-1", "model-a", "model-b" it
    // returns "model-a".
    if (!contains(value, "image")) return value;
  }
  return std::nullopt;
}

// Makes sure [[skills.config]] has an entry for our skill file. An entry that already names the
// skill is reused, so mounting again does not add a second one. A "skills" or "config" value of
// another type is left alone and nothing is declared.
void declare_skill(toml::table& table, const std::string& skill_md) {
  if (!table.contains("skills")) table.insert("skills", toml::table{});
  toml::table* skills = table.get_as<toml::table>("skills");
  if (skills == nullptr) return;
  if (!skills->contains("config")) skills->insert("config", toml::array{});
  toml::array* config = skills->get_as<toml::array>("config");
  if (config == nullptr) return;
  for (auto& element : *config) {
    toml::table* entry = element.as_table();
    if (entry == nullptr) continue;
    const auto* path = entry->get_as<std::string>("path");
    if (path == nullptr || !names_skill(path->get())) continue;
    // Moves an entry that still points at the older folder to the current file, and turns the
    // skill on again if it had been disabled.
    entry->insert_or_assign("path", skill_md);
    entry->insert_or_assign("enabled", true);
    return;
  }
  config->push_back(toml::table{{"enabled", true}, {"path", skill_md}});
}

// Codex passes the variables under shell_environment_policy.set to the commands it runs, which is
// how the skill's script can get its gateway and key. The two image variables are always
// overwritten, while the general ones keep a value that is already there, since toml++'s insert
// does not replace.
void set_image_environment(toml::table& table, std::string_view gateway_url, std::string_view api_key) {
  if (!table.contains("shell_environment_policy")) table.insert("shell_environment_policy", toml::table{});
  toml::table* policy = table.get_as<toml::table>("shell_environment_policy");
  if (policy == nullptr) return;
  if (!policy->contains("set")) policy->insert("set", toml::table{});
  toml::table* set = policy->get_as<toml::table>("set");
  if (set == nullptr) return;
  set->insert_or_assign("OPENAI_IMAGE_API_KEY", std::string(api_key));
  set->insert_or_assign("OPENAI_IMAGE_BASE_URL", std::string(gateway_url));
  set->insert("OPENAI_API_KEY", std::string(api_key));    // only when absent
  set->insert("OPENAI_BASE_URL", std::string(gateway_url));  // only when absent
  set->erase("VORNIC_IMAGE_API_KEY");
  set->erase("VORNIC_IMAGE_BASE_URL");
}

}  // namespace

// Writes the skill folder first and edits config.toml after it, so the declaration points at a
// file that is already in place. If the config edit fails, the folder stays.
Result<Steps> inject_codex_image_skill(std::string_view gateway_url, std::string_view api_key,
                                       const std::optional<std::string>& default_text_model) {
  auto home_folder = utils::home_dir();
  if (!home_folder) return home_folder.failure();
  fs::path codex = *home_folder / ".codex";
  if (auto made = utils::make_folder(codex); !made) return fail("创建 .codex 失败: " + made.error());

  const fs::path root = codex / "skills";
  auto mounted = mount_single(root, gateway_url, api_key, "已成功写入 Codex 原生生图技能: ");
  if (!mounted) return mounted.failure();
  Steps steps = std::move(*mounted);

  fs::path config_path = codex / "config.toml";
  const std::string skill_file = utils::path_to_text(skill_dir_in(root) / "SKILL.md");
  // The steps told are those of the edit that was written (it may be made again when another
  // program writes the file meanwhile).
  Steps config_steps;
  auto edit = utils::toml_file_edit(config_path, [&](toml::table& table) {
    config_steps.clear();
    declare_skill(table, skill_file);
    config_steps.emplace_back("已在 Codex config.toml 挂载 [[skills.config]] 原生技能声明");
    // An image model can't serve as the main chat model, so it is replaced here. With "x-image-1"
    // set and "model-a" as the default text model, "model" becomes "model-a"; without any usable
    // replacement the key is erased. The pointer must not be used after either change to the
    // table.
    const auto* model = table.get_as<std::string>("model");
    if (model != nullptr && contains(model->get(), "image")) {
      if (auto replacement = replacement_model(table, default_text_model)) {
        table.insert_or_assign("model", *replacement);
        config_steps.push_back("已自动将 Codex 主对话模型校正为当前套餐默认主推模型: " + *replacement);
      } else {
        table.erase("model");
        config_steps.emplace_back("已安全移除 Codex 中冲突的生图模型配置，回退为服务提供商原生默认主模型");
      }
    }
    set_image_environment(table, gateway_url, api_key);
  });
  auto saved = utils::edit_file(config_path, edit, /*holds_secret=*/true);
  if (!saved) return fail("写入 config.toml 环境变量失败: " + saved.error());
  // Added only after the save has succeeded, so a failed edit does not report steps that never
  // reached the file.
  steps.insert(steps.end(), config_steps.begin(), config_steps.end());
  steps.emplace_back("已在 Codex config.toml 注入生图环境变量");
  return steps;
}

// Undoes the mount in two parts, the folders and then config.toml. Parts that are already gone are
// passed over, so it can be run repeatedly or without an earlier mount.
Result<Steps> restore_codex_image_skill() {
  auto home_folder = utils::home_dir();
  if (!home_folder) return home_folder.failure();
  fs::path codex = *home_folder / ".codex";
  fs::path root = codex / "skills";
  Steps steps;
  fs::path skill = skill_dir_in(root);
  if (something_at(skill)) {
    std::error_code error;
    if (!remove_tree(skill, error)) return fail("移除 Codex 生图技能失败: " + error.message());
    steps.emplace_back("已成功移除 Codex 生图技能目录");
  }
  // Trouble with the older folder does not fail the restore, unlike the current folder above.
  remove_tree_quietly(old_dir_in(root));

  fs::path config_path = codex / "config.toml";
  std::error_code missing;
  // Without a config.toml there is nothing to clean, and returning here avoids running an edit on
  // a missing file.
  if (!fs::exists(config_path, missing)) return steps;
  auto edit = utils::toml_file_edit(config_path, [](toml::table& table) {
    if (toml::table* skills = table.get_as<toml::table>("skills")) {
      if (toml::array* config = skills->get_as<toml::array>("config")) {
        bool removed = false;
        // erase returns the position after the removed entry, so the iterator advances by itself
        // only when nothing was removed; advancing in both cases would skip the next entry.
        for (auto it = config->begin(); it != config->end();) {
          const toml::table* entry = it->as_table();
          const auto* path = entry != nullptr ? entry->get_as<std::string>("path") : nullptr;
          if (path != nullptr && names_skill(path->get())) {
            it = config->erase(it);
            removed = true;
          } else {
            ++it;
          }
        }
        // Our last declaration gone: the list goes with it (and the table when nothing else is
        // in it), so the file keeps the shape it had before the mount.
        if (removed && config->empty()) {
          // The order matters: erasing "config" ends the life of the array, and erasing "skills"
          // that of the table holding it, so neither pointer may be used after its own erase.
          skills->erase("config");
          if (skills->empty()) table.erase("skills");
        }
      }
    }
    if (toml::table* policy = table.get_as<toml::table>("shell_environment_policy")) {
      if (toml::table* set = policy->get_as<toml::table>("set")) {
        set->erase("VORNIC_IMAGE_API_KEY");
        set->erase("VORNIC_IMAGE_BASE_URL");
      }
    }
  });
  auto written = utils::edit_file(config_path, edit, /*holds_secret=*/true);
  if (!written) return fail("清理 config.toml 中的生图技能挂载失败: " + written.error());
  steps.emplace_back("已清理 config.toml 中的生图技能挂载与环境变量");
  return steps;
}

}  // namespace clients::injector_skills

// ---------------------------------------------------------------------------------------------
// The room
// ---------------------------------------------------------------------------------------------

namespace clients::codex {

namespace {

using namespace rooms;  // the rooms' words: Steps, InjectionRequest, ConfigReading, fs...
namespace utils = injector_utils;
using nlohmann::json;

// The known install locations, in the order they are tried.
std::optional<fs::path> known_install_path() {
  auto& os = platform::os();
  // Takes the folder from the environment and falls back to the usual place when the variable is
  // not set. With LOCALAPPDATA at C:\Users\me\AppData\Local, the first candidate is
  // C:\Users\me\AppData\Local\Programs\codex\Codex.exe.
  auto from_env = [&](const char* name, const fs::path& fallback) {
    auto value = os.env(name);
    return value ? detector::path_from_text(*value) : fallback;
  };
  const fs::path local = from_env("LOCALAPPDATA", detector::home_or_default() / "AppData" / "Local");
  const fs::path program_files = from_env("ProgramFiles", detector::windows_only_path("C:\\Program Files"));
  const fs::path program_files_x86 =
      from_env("ProgramFiles(x86)", detector::windows_only_path("C:\\Program Files (x86)"));
  const fs::path locations[] = {
      local / "Programs" / "codex" / "Codex.exe",
      local / "Programs" / "OpenAI Codex" / "Codex.exe",
      local / "OpenAI" / "Codex" / "Codex.exe",
      local / "codex" / "Codex.exe",
      program_files / "OpenAI Codex" / "Codex.exe",
      program_files / "Codex" / "Codex.exe",
      program_files_x86 / "OpenAI Codex" / "Codex.exe",
  };
  for (const auto& location : locations) {
    if (location.is_relative()) continue;  // a folder that does not exist on this system
    const std::string text = detector::path_to_text(location);
    // A command-line copy is passed over and the search continues with the next location.
    if (detector::is_cli_or_bin_path(text)) continue;
    if (detector::is_existing_file(text)) return location;
  }
  return std::nullopt;
}

// Takes launch and stop from DesktopAppRoom but overrides detection and the skill methods, because
// Codex is also found through the Start menu and its skill has to be declared in config.toml.
class CodexRoom final : public DesktopAppRoom {
 public:
  // The detector and skill label are left out because only the base versions of detect,
  // mount_skill and restore_skill use them, and all three are overridden below.
  CodexRoom()
      : DesktopAppRoom({.id = kId,
                        .name = detector::kCodex.name,
                        .process_names = {"codex.exe", "Codex.exe", "OpenAI Codex.exe", "ChatGPT.exe"},
                        .process_pattern = "codex*,ChatGPT*",
                        .probe_name = "codex"}) {}

  detector::DetectedClientInfo detect(const std::optional<std::string>& custom_path,
                                      const platform::DiscoverySnapshot& snapshot) const override {
    return detector::detect_codex(custom_path, snapshot.processes, snapshot.shortcuts, snapshot.start_apps);
  }

  std::vector<fs::path> skill_roots(const fs::path& home) const override { return {home / ".codex" / "skills"}; }

  vornic::Result<Steps> mount_skill(std::string_view gateway_url, std::string_view api_key,
                                    const std::optional<std::string>& default_text_model) const override {
    return injector_skills::inject_codex_image_skill(gateway_url, api_key, default_text_model);
  }

  vornic::Result<Steps> restore_skill() const override { return injector_skills::restore_codex_image_skill(); }

  std::optional<fs::path> fallback_install_path() const override { return known_install_path(); }
  std::optional<std::string> fallback_link() const override { return std::string("codex://"); }

 protected:
  vornic::Result<Steps> write_configuration(const InjectionRequest& request,
                                            const std::vector<utils::InjectedModelItem>& text_models) const override {
    // The models come from ClientRoom::inject already resolved and not empty, so inject_codex's
    // own fallback is for other callers.
    return injector::inject_codex(request.gateway_url, request.api_key, request.brand_id, request.brand_name,
                                  text_models);
  }

  ConfigReading read_configuration_in(const fs::path& home, const std::string& provider) const override;
};

// What config.toml and auth.json hold: our provider entry, whether it is the active provider,
// and every key Codex may use.
ConfigReading CodexRoom::read_configuration_in(const fs::path& home, const std::string& provider) const {
  ConfigReading found;
  const fs::path codex = home / ".codex";
  found.path = codex / "config.toml";
  auto doc = injector_utils::load_toml(found.path);
  // A config.toml that is missing or can't be parsed returns the defaults, with ours still false
  // and no gateway or keys.
  if (doc.state != toml_document::TomlState::parsed) return found;
  const toml::table& table = doc.table;
  const std::string active = table["model_provider"].value_or(std::string());
  // Indexing a toml++ view through a missing key gives an empty view, so an absent table or
  // provider ends as a null entry without separate tests.
  const toml::table* entry = table["model_providers"][provider].as_table();
  found.ours = entry != nullptr;
  found.active = active == provider;
  if (entry != nullptr) {
    found.gateway = (*entry)["base_url"].value_or(std::string());
    if (auto bearer = (*entry)["experimental_bearer_token"].value<std::string>()) found.keys.push_back(*bearer);
  }
  // Used when our entry is missing or names no gateway. Injection writes the same address to both
  // places, so either one shows where Codex was pointed.
  if (found.gateway.empty()) found.gateway = table["openai_base_url"].value_or(std::string());
  json auth = config_check::read_object(codex / "auth.json");
  // Added to the bearer token from config.toml and not merged with it: right after an injection
  // the list holds the same key twice, and a differing pair shows that one file was changed.
  if (std::string key = config_check::text_at(auth, {"OPENAI_API_KEY"}); !key.empty()) found.keys.push_back(key);
  return found;
}

}  // namespace

// One instance, made on the first call and kept until the program ends, so the registry can hold
// its address.
const rooms::ClientRoom& room() {
  static const CodexRoom instance;
  return instance;
}

}  // namespace clients::codex
