// Injecting all five clients: into a fresh home folder, and again with nothing changed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "bench_home.h"
#include "clients/injector.h"

namespace {

namespace fs = std::filesystem;
using clients::injector::InjectedModelItem;

const char* const kClients[] = {"codex", "claude", "opencode", "hermes", "clawbot"};
const std::vector<InjectedModelItem> kModels = {
    {"gpt-6-sol", "GPT-6 Sol"}, {"gpt-6-astra", "GPT-6 Astra"}, {"gpt-image-2", std::nullopt},
    {"gpt-6-luna", std::nullopt}, {"claude-3-7-sonnet", "Claude 3.7 Sonnet"}};

// Bytes this process has handed to write-like system calls so far.
long long bytes_written() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

using bench::fresh_home;

void inject(benchmark::State& state, const char* key = "sk-vn-0123456789abcdef") {
  for (const char* client : kClients) {
    auto steps = clients::injector::inject_client_configuration(client, "https://gw.example.com/v1", key,
                                                                std::string("vornic-ai"), std::string("Vornic AI"), kModels);
    if (!steps.ok()) state.SkipWithError(steps.error().c_str());
    benchmark::DoNotOptimize(steps);
  }
}

void BM_InjectAllFreshHome(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path home = fresh_home();
    state.ResumeTiming();
    inject(state);
    state.PauseTiming();
    fs::remove_all(home);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InjectAllFreshHome)->Unit(benchmark::kMillisecond);

// All five again with the same values: nothing is written.
void BM_InjectAgainUnchanged(benchmark::State& state) {
  const fs::path home = fresh_home();
  inject(state);
  const long long before = bytes_written();
  for (auto _ : state) inject(state);
  state.counters["bytes_written_per_run"] =
      benchmark::Counter(static_cast<double>(bytes_written() - before) / static_cast<double>(state.iterations()));
  fs::remove_all(home);
}
BENCHMARK(BM_InjectAgainUnchanged)->Unit(benchmark::kMillisecond);

// All five again with a new key (the plan's key was renewed): every client's files change and
// are written again. The CPU time is the goal (5 ms for all five); the wall time adds the syncs
// that make each replaced file durable before it takes the old one's place.
void BM_ReinjectNewKey(benchmark::State& state) {
  const fs::path home = fresh_home();
  inject(state);
  int round = 0;
  for (auto _ : state) inject(state, (round++ % 2 == 0) ? "sk-vn-fedcba9876543210" : "sk-vn-0123456789abcdef");
  fs::remove_all(home);
}
BENCHMARK(BM_ReinjectNewKey)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
