// Reads what a client's configuration files hold now (the gateway and the key that injection
// wrote) and compares it with the gateway and key the page expects. The key itself never
// leaves the native half: the answer carries only whether it matches and its first characters.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "clients/client_room.h"
#include "common/result.h"

namespace clients::config_check {

struct ClientConfigState {
  std::string client_id;
  bool found = false;           // the client's files hold our provider's settings
  std::string config_path;      // the file that was read
  std::string gateway_url;      // the gateway the client is pointed at ("" when none)
  bool gateway_matches = false;
  bool key_matches = false;
  std::string key_hint;         // the configured key's first characters, or ""
};

// The state of one client ("codex", "claude", "opencode", "hermes", "clawbot" or "openclaw").
// `gateway_url` is compared in the form injection writes (effective_gateway_url).
vornic::Result<ClientConfigState> check_client_configuration(std::string_view client_id, std::string_view gateway_url,
                                                             std::string_view api_key,
                                                             const std::optional<std::string>& brand_id);

// --- helpers shared with the clients' rooms ------------------------------------------------

// Whether something is at the path (following links); errors read as nothing.
bool has_file(const std::filesystem::path& path);
// A JSON (with comments) file's top-level object; an empty object when it is missing or no object.
nlohmann::json read_object(const std::filesystem::path& path);
// The text at a path of object keys, or "" when any step is missing or it is no text.
std::string text_at(const nlohmann::json& node, std::initializer_list<const char*> keys);
// The object at a path of object keys, or nullptr when any step is missing or it is no object.
const nlohmann::json* object_at(const nlohmann::json& node, std::initializer_list<const char*> keys);
// Our provider's entry (nullptr when it is not there) read into `found`: whether it is there,
// the gateway and the key at the given paths inside it.
void read_provider_entry(rooms::ConfigReading& found, const nlohmann::json* entry,
                         std::initializer_list<const char*> gateway_at, std::initializer_list<const char*> key_at);

// The first characters of a key, for display: at most 6 followed by "…"; "" for an empty key.
std::string key_hint(std::string_view key);

// A YAML scalar as written by the Hermes injector: double-quoted (escapes resolved), single-quoted
// or plain; surrounding white space and a trailing comment of a plain scalar dropped.
std::string yaml_scalar(std::string_view raw);

}  // namespace clients::config_check
