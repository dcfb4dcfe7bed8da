// Injection into a configuration file that already holds a lot of the person's own content:
// Codex's config.toml and OpenCode's opencode.jsonc, small (a few lines) and about 1 MiB
// (hundreds of MCP servers and profiles with comments). Each run changes the key, so the
// file is edited in place, read back, checked and written. Goal: the 1 MiB file costs at most
// twice the small one; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "bench_home.h"
#include "clients/injector.h"
#include "formats/json_edit.h"
#include "formats/toml_document.h"

namespace {

namespace fs = std::filesystem;
using clients::injector::InjectedModelItem;

const std::vector<InjectedModelItem> kModels = {{"gpt-6-sol", "GPT-6 Sol"}, {"gpt-6-luna", std::nullopt}};

using bench::fresh_home;

// The person's own Codex settings: `servers` MCP servers and as many profiles, with comments.
std::string person_toml(int servers) {
  std::ostringstream out;
  out << "# my Codex settings\nmodel = \"o4-mini\"  # the default\napproval_policy = \"on-request\"\n\n";
  for (int i = 0; i < servers; ++i) {
    out << "# server " << i << ": keeps the build tools at hand\n"
        << "[mcp_servers.tool_" << i << "]\n"
        << "command = \"npx\"\nargs = [\"-y\", \"@example/tool-" << i << "\", \"--port\", \"" << 4000 + i << "\"]\n"
        << "env = { TOOL_HOME = \"/home/me/tools/" << i << "\", LOG = 'info' }\n"
        << "startup_timeout_sec = " << 10 + i % 20 << "\n\n"
        << "[profiles.p" << i << "]\nmodel = \"gpt-6-luna\"\nmodel_reasoning_effort = \"high\"\n\n";
  }
  return out.str();
}

// The person's own OpenCode settings: `servers` MCP servers and agents, with both comment kinds
// and trailing commas.
std::string person_jsonc(int servers) {
  std::ostringstream out;
  out << "{\n  // my OpenCode settings\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"theme\": \"tokyonight\",\n"
      << "  \"mcp\": {\n";
  for (int i = 0; i < servers; ++i) {
    out << "    /* server " << i << " */\n    \"tool_" << i << "\": {\n      \"type\": \"local\",\n"
        << "      \"command\": [\"npx\", \"-y\", \"@example/tool-" << i << "\"],  // pinned\n"
        << "      \"environment\": { \"TOOL_HOME\": \"/home/me/tools/" << i << "\", },\n      \"enabled\": true,\n    },\n";
  }
  out << "  },\n  \"agent\": {\n";
  for (int i = 0; i < servers; ++i)
    out << "    \"a" << i << "\": { \"model\": \"x/gpt-6-luna\", \"prompt\": \"Review step " << i << " carefully.\" },\n";
  out << "  },\n}\n";
  return out.str();
}

struct Target {
  const char* client;
  fs::path (*file)(const fs::path& home);
  std::string (*content)(int servers);
};

fs::path codex_config(const fs::path& home) { return home / ".codex" / "config.toml"; }
fs::path opencode_config(const fs::path& home) { return home / ".config" / "opencode" / "opencode.jsonc"; }

const Target kCodex{"codex", codex_config, person_toml};
const Target kOpenCode{"opencode", opencode_config, person_jsonc};

// Servers that make about `bytes` of content.
int servers_for(const Target& target, std::size_t bytes) {
  const std::size_t per = target.content(100).size() / 100;
  return std::max(1, static_cast<int>(bytes / per));
}

void BM_ReinjectIntoPersonsFile(benchmark::State& state, const Target& target) {
  const fs::path home = fresh_home();
  const fs::path file = target.file(home);
  fs::create_directories(file.parent_path());
  {
    std::ofstream(file, std::ios::binary) << target.content(servers_for(target, static_cast<std::size_t>(state.range(0))));
  }
  state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
  int round = 0;
  for (auto _ : state) {
    const char* key = (round++ % 2 == 0) ? "sk-vn-fedcba9876543210" : "sk-vn-0123456789abcdef";
    auto steps = clients::injector::inject_client_configuration(target.client, "https://gw.example.com/v1", key,
                                                                std::string("vornic-ai"), std::string("Vornic AI"), kModels);
    if (!steps.ok()) state.SkipWithError(steps.error().c_str());
  }
  fs::remove_all(home);
}

BENCHMARK_CAPTURE(BM_ReinjectIntoPersonsFile, codex_config_toml, kCodex)
    ->Arg(1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_ReinjectIntoPersonsFile, opencode_jsonc, kOpenCode)
    ->Arg(1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor: one reading of the same content (the edit reads the file, and reads its result
// back before it may replace the person's file).
void BM_ReadOnce(benchmark::State& state, const Target& target) {
  const std::string text = target.content(servers_for(target, static_cast<std::size_t>(state.range(0))));
  const bool toml = std::string_view(target.client) == "codex";
  for (auto _ : state) {
    if (toml) {
      auto table = clients::toml_document::parse_toml(text);
      benchmark::DoNotOptimize(table);
    } else {
      auto value = clients::json_edit::parse_jsonc(text);
      benchmark::DoNotOptimize(value);
    }
  }
}
BENCHMARK_CAPTURE(BM_ReadOnce, codex_config_toml, kCodex)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadOnce, opencode_jsonc, kOpenCode)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond);

// Prints "<file>: 1 MiB / small = <ratio>" for CPU and wall time from the medians.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.aggregate_name != "median") continue;
      const std::string name = run.benchmark_name();
      const bool large = name.find("/1048576") != std::string::npos;
      const std::string family = name.substr(0, name.find('/', name.find('/') + 1));
      auto& entry = medians_[family];
      (large ? entry.large_cpu : entry.small_cpu) = run.GetAdjustedCPUTime();
      (large ? entry.large_wall : entry.small_wall) = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [family, m] : medians_) {
      if (m.small_cpu <= 0 || m.small_wall <= 0) continue;
      std::printf("%s: 1 MiB / small  CPU %.2fx  wall %.2fx  (goal <= 2x)\n", family.c_str(), m.large_cpu / m.small_cpu,
                  m.large_wall / m.small_wall);
    }
  }

 private:
  struct Medians {
    double small_cpu = 0, large_cpu = 0, small_wall = 0, large_wall = 0;
  };
  std::map<std::string, Medians> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
