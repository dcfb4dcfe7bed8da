// Injection into the agent-style clients: OpenCode, Hermes Agent and OpenClaw.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/injector.h"

namespace clients::injector_agents {

using injector::InjectedModelItem;
using injector::Steps;

// OpenCode: credential files, opencode.jsonc (or opencode.json) and the older-layout config.json.
vornic::Result<Steps> inject_opencode(std::string_view gateway_url, std::string_view api_key,
                                      const std::optional<std::string>& brand_id,
                                      const std::optional<std::string>& brand_name,
                                      const std::vector<InjectedModelItem>& models);

// Hermes Agent: config.yaml, and the JSON settings files that already exist.
vornic::Result<Steps> inject_hermes(std::string_view gateway_url, std::string_view api_key,
                                    const std::optional<std::string>& brand_id,
                                    const std::optional<std::string>& brand_name,
                                    const std::vector<InjectedModelItem>& models);

// OpenClaw: the provider and the agents' default model in ~/.openclaw/openclaw.json.
vornic::Result<Steps> inject_clawbot(std::string_view gateway_url, std::string_view api_key,
                                     const std::optional<std::string>& brand_id,
                                     const std::optional<std::string>& brand_name,
                                     const std::vector<InjectedModelItem>& models);

}  // namespace clients::injector_agents
