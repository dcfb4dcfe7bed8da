// OpenClaw's openclaw.json (JSON5) edited in place: any bytes give a value or a reason without
// crashing; an object is always editable unless a key is given twice; the edit reads back as
// exactly the changed tree (the editor checks this and says so); a second identical edit
// changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/json5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace json5 = clients::json5;
  using nlohmann::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json5::parse(text);
  if (!parsed || !parsed->is_object()) return 0;
  // The injection's change: the provider set, the default model set, and (by the first byte) a
  // key removed or one object losing a key while gaining another.
  json after = *parsed;
  json& models = after["models"];
  if (!models.is_object()) models = json::object();
  models["mode"] = "merge";
  json& providers = models["providers"];
  if (!providers.is_object()) providers = json::object();
  providers["vornic_ai"] = {{"baseUrl", "https://gw"}, {"apiKey", "k'\"\\"}, {"models", {{{"id", "m1"}}}}};
  json& agents = after["agents"];
  if (!agents.is_object()) agents = json::object();
  json& defaults = agents["defaults"];
  if (!defaults.is_object()) defaults = json::object();
  defaults["model"] = "vornic_ai/m1";
  const unsigned choice = size > 0 ? data[0] % 4 : 0;
  if (choice == 1 && !after.empty()) after.erase(after.begin());
  if (choice == 2 && providers.size() > 1) {
    providers.erase(providers.begin());
    providers["added"] = json::array();
  }
  auto edited = json5::edit_in_place(text, after);
  if (!edited) {
    if (edited.error() == json5::kDuplicateKey) return 0;
    std::abort();  // a valid object must be editable in place
  }
  auto second = json5::edit_in_place(*edited, after);
  if (!second || *second != *edited) std::abort();
  return 0;
}
