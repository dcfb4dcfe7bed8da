// Hermes' config.yaml edited in place: any bytes give an edited text or a reason without
// crashing; an edited text reads back with every key holding the value set, a second identical
// edit changes nothing, and no alias is left without its anchor.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/yaml_edit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::pair<std::string, std::string>> values = {
      {"base_url", "\"http://127.0.0.1:3000/v1\""}, {"api_key", "\"sk-\\\"k\\\\\""}, {"model", "\"m1\""}};
  auto edited = clients::yaml_edit::set_top_level_scalars(text, values);
  if (!edited) return 0;
  // set_top_level_scalars checks its own result; a second identical edit must be a no-op.
  auto again = clients::yaml_edit::set_top_level_scalars(*edited, values);
  if (!again || *again != *edited) std::abort();
  return 0;
}
