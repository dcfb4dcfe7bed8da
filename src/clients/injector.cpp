/*
 * Turns the "inject_client_configuration" command into a call on the room of the named client. The
 * handler reads its arguments as text, decode_models checks the model list item by item, and
 * inject_client_configuration settles the gateway URL before it looks up the room. The room's
 * steps travel back as a JSON array, and a failure is passed on unchanged. The brand helpers turn
 * optional brand data into a display name and a provider id.
 */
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

// With blank_means_default, "  " gives "Vornic AI"; without it the same input gives an empty
// string, so such a caller must cope with a blank name.
std::string brand_display_name(const std::optional<std::string>& brand_name, bool blank_means_default) {
  if (!brand_name) return "Vornic AI";
  std::string trimmed = utils::trim(*brand_name);
  if (trimmed.empty() && blank_means_default) return "Vornic AI";
  return trimmed;
}

// The default id stands in for a missing brand id only; a blank one goes to the sanitizer as it
// is.
std::string provider_id_for(const std::optional<std::string>& brand_id) {
  return utils::sanitize_provider_id(brand_id ? *brand_id : std::string(utils::kDefaultProviderId));
}

std::string effective_gateway_url(std::string_view gateway_url) {
  // The emptiness test below is needed because find("") matches at position 0 of every string:
  // with no blocked host set, each URL would be replaced by the local one. The match covers the
  // whole URL text, not just its host part.
  const std::string_view blocked = vornic::build::kBlockedGatewayHost;
  const std::string trimmed = utils::trim(gateway_url);
  // Host names are compared without regard to letter case.
  if (trimmed.empty() ||
      (!blocked.empty() && utils::to_lower_ascii(gateway_url).find(utils::to_lower_ascii(blocked)) != std::string::npos))
    return utils::kLocalGatewayUrl;
  return trimmed;
}

vornic::Result<Steps> inject_client_configuration(std::string_view client_id, std::string_view gateway_url,
                                                  std::string_view api_key,
                                                  const std::optional<std::string>& brand_id,
                                                  const std::optional<std::string>& brand_name,
                                                  const std::optional<std::vector<InjectedModelItem>>& models) {
  const std::string gateway = effective_gateway_url(gateway_url);
  if (const rooms::ClientRoom* room = rooms::find_room(client_id)) {
    // The models are handed over as received, image models included.
    return room->inject({gateway, std::string(api_key), brand_id, brand_name, models});
  }
  // An unknown client still has its models checked first: a plan of image models only is
  // refused with that reason whichever client was named.
  if (auto text_models = utils::resolve_text_models(models); !text_models) return text_models.failure();
  return vornic::fail("不支持的客户端类型: " + std::string(client_id));
}

}  // namespace clients::injector

namespace clients::commands {

namespace {

// The "models" argument: null, a missing key, or an array of {"id": text, "name": text or null}.
std::optional<std::vector<injector::InjectedModelItem>> decode_models(const Args& args) {
  const Json* list = args.array_or_null("models");
  // No list (nullopt) and an empty list (an empty vector) stay distinct for the injectors.
  if (list == nullptr) return std::nullopt;
  std::vector<injector::InjectedModelItem> models;
  models.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    // Positions count from 1 in messages: i = 0 is reported as "第 1 项".
    const std::string where = "第 " + std::to_string(i + 1) + " 项";
    if (!item.is_object()) args.reject("models", where + "需要对象, 实际为 " + std::string(item.type_name()));
    auto id = item.find("id");
    if (id == item.end()) args.reject("models", where + "缺少 id");
    if (!id->is_string()) args.reject("models", where + "的 id 需要字符串, 实际为 " + std::string(id->type_name()));
    injector::InjectedModelItem model{id->get<std::string>(), std::nullopt};
    auto name = item.find("name");
    // A null name and a missing one both leave nullopt; an empty text is kept as a name.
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
