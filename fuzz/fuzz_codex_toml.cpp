// Reading a config.toml: any bytes give a table or a reason without crashing; what is read is
// written so that it reads back the same; and the in-place injection edit (before its own
// check) reads as exactly the tree of the whole-document rewrite.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <toml++/toml.h>

#include "clients/injector.h"
#include "formats/toml_document.h"
#include "formats/toml_edit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace doc = clients::toml_document;
  namespace edit = clients::toml_edit;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto parsed = doc::parse_toml(text);
  if (!parsed) return 0;
  const toml::table& table = *parsed;

  // Plain round trip: what was read is written so that it reads back equal.
  auto dumped = doc::dump_toml(table);
  if (dumped) {
    auto again = doc::parse_toml(*dumped);
    if (!again || !edit::same_tree(*again, table)) std::abort();
  }

  // The oracle: the in-place edit gives the rewrite's tree, and a second edit changes nothing.
  toml::table after = table;
  clients::injector::set_codex_config_keys(after, "http://127.0.0.1:3000/v1", "sk-key", "vornic_ai", "Vornic AI",
                                           "/home/u/.codex/vornic_ai-model-catalog.json",
                                           {{"gpt-6-sol", "GPT-6 Sol"}, {"gpt-6-luna", std::nullopt}});
  if (auto edited = edit::edit_in_place_unchecked(text, after)) {
    auto reread = doc::parse_toml(*edited);
    if (!reread || !edit::same_tree(*reread, after)) std::abort();
    auto second = edit::edit_in_place_unchecked(*edited, after);
    if (!second || *second != *edited) std::abort();
  }

  // The injection text: in place or whole, it always reads as the rewrite's tree.
  auto updated = clients::injector::updated_codex_config(
      std::string(text), "http://127.0.0.1:3000/v1", "sk-key", "vornic_ai", "Vornic AI",
      "/home/u/.codex/vornic_ai-model-catalog.json", {{"gpt-6-sol", "GPT-6 Sol"}, {"gpt-6-luna", std::nullopt}});
  if (updated) {
    auto result = doc::parse_toml(*updated);
    if (!result || !edit::same_tree(*result, after)) std::abort();
  }
  return 0;
}
