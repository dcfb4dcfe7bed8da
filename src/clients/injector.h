// Configuration injection: points a local AI client at the relay gateway by writing the
// gateway URL, the plan's API key and its models into the client's own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "clients/injector_utils.h"

#include "common/result.h"

namespace clients::injector {

using injector_utils::InjectedModelItem;
// Display texts, one per file or action, in the order the work was done.
using Steps = std::vector<std::string>;

// The gateway URL every injector writes: the local gateway when `gateway_url` is blank or
// names the blocked host, otherwise `gateway_url` trimmed.
std::string effective_gateway_url(std::string_view gateway_url);

// The native command: normalises the URL, keeps the text models (not for "claude") and
// hands over to the client's injector.
vornic::Result<Steps> inject_client_configuration(std::string_view client_id, std::string_view gateway_url,
                                                  std::string_view api_key,
                                                  const std::optional<std::string>& brand_id,
                                                  const std::optional<std::string>& brand_name,
                                                  const std::optional<std::vector<InjectedModelItem>>& models);

// Codex (its room, src/clients/codex): model catalog, config.toml and auth.json under ~/.codex.
vornic::Result<Steps> inject_codex(std::string_view gateway_url, std::string_view api_key,
                                   const std::optional<std::string>& brand_id,
                                   const std::optional<std::string>& brand_name,
                                   const std::vector<InjectedModelItem>& models);

// The keys injection owns in config.toml, set in `config`: provider, login method, base URL,
// catalog path, default model and the provider entry.
void set_codex_config_keys(toml::table& config, std::string_view gateway_url, std::string_view api_key,
                           const std::string& provider_id, const std::string& brand_name,
                           const std::string& catalog_path, const std::vector<InjectedModelItem>& models);

// The text of config.toml after injection: `current_text` (the file's bytes; nullopt when there
// is no file) with the keys above set, edited in place. Text that is not valid TOML is an error
// (with the parser's reason): it is never replaced.
vornic::Result<std::string> updated_codex_config(const std::optional<std::string>& current_text,
                                                 std::string_view gateway_url, std::string_view api_key,
                                                 const std::string& provider_id, const std::string& brand_name,
                                                 const std::string& catalog_path,
                                                 const std::vector<InjectedModelItem>& models);

// Brand display name: trimmed, "Vornic AI" when none (and, with `blank_means_default`,
// when nothing is left after trimming).
std::string brand_display_name(const std::optional<std::string>& brand_name, bool blank_means_default);
// Provider id of a brand: sanitize_provider_id of the brand id, or of "vornic_ai" when none.
std::string provider_id_for(const std::optional<std::string>& brand_id);

}  // namespace clients::injector
