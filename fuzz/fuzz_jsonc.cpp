// Lenient JSON reading: any bytes give a value without crashing, and what is read can be
// written and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clients/injector_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace utils = clients::injector_utils;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json value = utils::parse_jsonc_or_empty(text);
  const std::string dumped = utils::dump_json(value);
  const nlohmann::json again = nlohmann::json::parse(dumped, nullptr, /*allow_exceptions=*/false);
  if (again.is_discarded() || again != value) std::abort();
  if (!utils::parse_jsonc_object_or_empty(text).is_object()) std::abort();
  return 0;
}
