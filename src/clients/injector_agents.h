// The helpers the agent clients' rooms share (OpenCode's, Hermes Agent's and OpenClaw's
// injection live in their rooms).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/injector.h"

namespace clients::injector_agents {

using injector::InjectedModelItem;
using injector::Steps;

// --- helpers shared with the agent clients' rooms ----------------------------------------

// Whether the file's metadata can be read (following links).
bool has_metadata(const std::filesystem::path& path);
// A model's display name: its name when given, else its id.
std::string display_name(const InjectedModelItem& item);
// The object under `key`, made an empty object first when it is missing or anything else.
nlohmann::json& ensure_object(nlohmann::json& parent, const char* key);
// The plan's models, or the default fallback models when the plan gave none.
std::vector<InjectedModelItem> or_fallback(const std::vector<InjectedModelItem>& models);

}  // namespace clients::injector_agents
