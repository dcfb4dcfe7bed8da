// Session first-line handling of the Codex visibility repair: the decision on the first line,
// and the streaming rewrite of a whole file (new first line + the rest copied byte for byte).
//
// Input: the content of one session file. The provider is picked from the input's length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "clients/codex/codex_state.h"
#include "clients/injector_utils.h"

namespace {

namespace fs = std::filesystem;
using clients::codex_state::repair_session_file;
using clients::codex_state::repaired_session_first_line;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

const fs::path& work_file() {
  static const fs::path path = [] {
    fs::path dir = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return dir / ("fuzz_session_line-" + std::to_string(::getpid()) + ".jsonl");
  }();
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code error;
      fs::remove(path, error);
    }
  } cleanup;
  return path;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  std::string provider;
  switch (size % 3) {
    case 0: provider = "vornic_ai"; break;
    case 1: provider = "openai"; break;
    default: provider = clients::injector_utils::sanitize_provider_id(content.substr(content.size() > 12 ? content.size() - 12 : 0)); break;
  }

  const std::size_t newline = content.find('\n');
  const std::string_view first = content.substr(0, newline);
  const auto line = repaired_session_first_line(first, provider);
  if (line) {
    check(line->find('\n') == std::string::npos, "new first line holds a line break");
    std::string_view body = *line;
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    check(doc.is_object(), "new first line is not a JSON object");
    check(doc["payload"]["model_provider"] == provider, "provider not set");
    check(!repaired_session_first_line(*line, provider).has_value(), "repair is not idempotent");
  }

  // The whole-file path: rewritten exactly when the decision says so (and a line break exists).
  const fs::path& file = work_file();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  const bool rewritten = repair_session_file(file, provider);
  const bool expected = line.has_value() && newline != std::string_view::npos;
  check(rewritten == expected, "file rewrite disagrees with the first-line decision");
  const std::string after = read_all(file);
  if (rewritten) {
    check(after == *line + std::string(content.substr(newline)), "rest of the file changed");
  } else {
    check(after == content, "file changed without a rewrite");
  }
  return 0;
}
