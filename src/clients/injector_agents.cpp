/*
 * Small helpers for the agent clients' injection: a file check, model naming and safe defaults.
 */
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
  // A status can be unknown, which counts as existing, while `error` is set; hence the second
  // test.
  return fs::exists(fs::status(path, error)) && !error;
}

std::string display_name(const InjectedModelItem& item) { return item.name ? *item.name : item.id; }

json& ensure_object(json& parent, const char* key) {
  // operator[] adds a null member for a missing key, so the next line covers that case too.
  json& child = parent[key];
  if (!child.is_object()) child = json::object();
  return child;
}

std::vector<InjectedModelItem> or_fallback(const std::vector<InjectedModelItem>& models) {
  return models.empty() ? utils::get_default_fallback_models() : models;
}

}  // namespace clients::injector_agents
