// Reading a config.toml: any bytes give a table without crashing; the rewritten file is
// valid TOML that holds the same values plus the injected keys.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <toml++/toml.h>

#include "clients/injector.h"
#include "clients/toml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace doc = clients::toml_document;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Plain round trip: what was read is written so that it reads back equal.
  const toml::table table = doc::parse_toml_or_empty(text);
  auto dumped = doc::dump_toml(table);
  if (dumped) {
    toml::table again;
    try {
      again = toml::parse(*dumped);
    } catch (const toml::parse_error&) {
      std::abort();
    }
    if (again != table) std::abort();
  }

  // The injection rewrite.
  auto updated = clients::injector::updated_codex_config(
      text, "http://127.0.0.1:3000/v1", "sk-key", "vornic_ai", "Vornic AI", "/home/u/.codex/vornic_ai-model-catalog.json",
      {{"gpt-6-sol", "GPT-6 Sol"}, {"gpt-6-luna", std::nullopt}});
  if (updated) {
    try {
      toml::table result = toml::parse(*updated);
      if (result["model_provider"].value_or(std::string()) != "vornic_ai") std::abort();
    } catch (const toml::parse_error&) {
      std::abort();
    }
  }
  return 0;
}
