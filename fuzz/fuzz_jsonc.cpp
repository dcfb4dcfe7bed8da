// JSONC reading: any bytes give a value or a reason without crashing; what is read can be
// written and read back unchanged; and the in-place edit of an object reads as exactly the
// tree of the whole-document rewrite, a second identical edit changing nothing.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clients/injector_utils.h"
#include "formats/json_edit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace utils = clients::injector_utils;
  namespace edit = clients::json_edit;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json value = utils::parse_jsonc_or_empty(text);
  const std::string dumped = utils::dump_json(value);
  const nlohmann::json again = nlohmann::json::parse(dumped, nullptr, /*allow_exceptions=*/false);
  if (again.is_discarded() || again != value) std::abort();
  if (!utils::parse_jsonc_object_or_empty(text).is_object()) std::abort();

  auto parsed = edit::parse_jsonc(text);
  if (!parsed || !parsed->is_object()) return 0;
  // An injection-like change: nested keys set, a value replaced, a key removed.
  nlohmann::json after = *parsed;
  after["model"] = "vornic_ai/m1";
  nlohmann::json& provider = after["provider"];
  if (!provider.is_object()) provider = nlohmann::json::object();
  provider["vornic_ai"] = {{"options", {{"baseURL", "https://gw"}, {"apiKey", "k"}}}, {"name", "V"}};
  if (!after.empty() && size > 0 && data[0] % 3 == 0) after.erase(after.begin());
  if (auto edited = edit::edit_in_place_unchecked(text, after)) {
    auto reread = edit::parse_jsonc(*edited);
    if (!reread || *reread != after) std::abort();
    auto second = edit::edit_in_place_unchecked(*edited, after);
    if (!second || *second != *edited) std::abort();
  }
  return 0;
}
