// Session visibility repair over 2,000 Codex session files in dated subfolders
// (sessions/YYYY/MM/DD/rollout-….jsonl).
//
//   BM_RepairNothingToChange/1024      every file already names the provider, 1 KiB files
//   BM_RepairNothingToChange/1048576   the same with 1 MiB files (goal: within 1.5x of 1 KiB)
//   BM_RepairAllRewritten/...          every file names another provider and is rewritten
//                                      (repeated; the median and its spread are reported)
//   BM_RepairAllRewrittenPendingWrites the same while another program has REPAIR_PENDING_MIB
//                                      (default 256) MiB of unwritten data in the page cache:
//                                      the repair syncs only the files it wrote, so its median
//                                      stays that of the quiet case
//
// The files live in a temporary folder (about 2 GB for the 1 MiB set) that is removed at exit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "clients/codex/codex_state.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;

fs::path bench_root() {
  static fs::path root = [] {
    std::random_device device;
    fs::path path = fs::temp_directory_path() / ("vornic-repair-bench-" + std::to_string(device()));
    fs::create_directories(path);
    return path;
  }();
  return root;
}

std::string first_line(const std::string& provider, int n) {
  return R"({"payload":{"cli_version":"0.46.0","cwd":"/home/ada/project","git":{"branch":"main","commit_hash":"4f2a9c1"},)"
         R"("id":"0199a1b2-0000-7000-8000-)" + std::to_string(100000000000 + n) +
         R"(","instructions":null,"model_provider":")" + provider +
         R"(","originator":"codex_cli_rs","source":"cli","timestamp":"2025-10-01T10:00:00.000Z"},)"
         R"("timestamp":"2025-10-01T10:00:00.000Z","type":"session_meta"})";
}

// A home folder holding 2,000 session files of `size` bytes whose first line names `provider`.
// Built once per size.
fs::path dataset(std::size_t size) {
  static std::map<std::size_t, fs::path> built;
  auto found = built.find(size);
  if (found != built.end()) return found->second;

  fs::path home = bench_root() / ("home-" + std::to_string(size));
  std::string line = R"({"timestamp":"2025-10-01T10:00:01.000Z","type":"response_item","payload":{"type":"message",)"
                     R"("role":"assistant","content":[{"type":"output_text","text":"lorem ipsum dolor sit amet"}]}})"
                     "\n";
  for (int n = 0; n < kFiles; ++n) {
    // 20 days x 100 sessions.
    char folder[32];
    std::snprintf(folder, sizeof folder, "2025/%02d/%02d", 1 + (n / 100) % 12, 1 + (n / 100) % 28);
    fs::path dir = home / ".codex" / "sessions" / folder;
    fs::create_directories(dir);
    std::string text = first_line("vornic_ai", n) + "\n";
    while (text.size() + line.size() <= size) text += line;
    text.resize(size, '\n');
    fs::path file = dir / ("rollout-2025-10-01T10-00-00-" + std::to_string(n) + ".jsonl");
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size()) std::abort();
    std::fclose(out);
  }
  built.emplace(size, home);
  return home;
}

void use_home(const fs::path& home) { setenv("HOME", home.c_str(), 1); }

void BM_RepairNothingToChange(benchmark::State& state) {
  use_home(dataset(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto result = clients::codex_state::repair_codex_session_visibility("vornic_ai");
    if (!result.ok() || result->files != 0) state.SkipWithError("unexpected rewrite");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_RepairNothingToChange)->Arg(1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RepairAllRewritten(benchmark::State& state) {
  use_home(dataset(static_cast<std::size_t>(state.range(0))));
  // Alternate the provider so that every run finds every file to rewrite.
  int round = 0;
  for (auto _ : state) {
    std::string provider = (round++ % 2 == 0) ? "provider_a" : "provider_b";
    auto result = clients::codex_state::repair_codex_session_visibility(provider);
    if (!result.ok() || result->files != kFiles) state.SkipWithError("not every file was rewritten");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
  // Leave the set as BM_RepairNothingToChange expects it.
  (void)clients::codex_state::repair_codex_session_visibility("vornic_ai");
}
BENCHMARK(BM_RepairAllRewritten)
    ->Arg(1024)
    ->Iterations(2)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RepairAllRewritten)->Arg(1024 * 1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Another program's writes that the system has not yet put on the disk: `mib` MiB written to a
// file beside the sessions, never synced (the kernel keeps them for up to 30 s by default).
class PendingWrites {
 public:
  explicit PendingWrites(std::size_t mib) : path_(bench_root() / "other-program.bin") {
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    if (out == nullptr) std::abort();
    std::string block(std::size_t{1} << 20, 'o');
    for (std::size_t i = 0; i < mib; ++i) {
      block[i % block.size()] = static_cast<char>('a' + i % 26);
      if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) std::abort();
    }
    std::fclose(out);  // closed, not synced
  }
  ~PendingWrites() {
    std::error_code error;
    fs::remove(path_, error);
  }

 private:
  fs::path path_;
};

std::size_t pending_mib() {
  const char* text = std::getenv("REPAIR_PENDING_MIB");
  return text != nullptr ? static_cast<std::size_t>(std::strtoul(text, nullptr, 10)) : 256;
}

void BM_RepairAllRewrittenPendingWrites(benchmark::State& state) {
  use_home(dataset(1024));
  const PendingWrites pending(pending_mib());  // stays unwritten for the few seconds of the runs
  int round = 0;
  for (auto _ : state) {
    std::string provider = (round++ % 2 == 0) ? "provider_a" : "provider_b";
    auto result = clients::codex_state::repair_codex_session_visibility(provider);
    if (!result.ok() || result->files != kFiles) state.SkipWithError("not every file was rewritten");
  }
  state.counters["pending_mib"] = static_cast<double>(pending_mib());
  (void)clients::codex_state::repair_codex_session_visibility("vornic_ai");
}
BENCHMARK(BM_RepairAllRewrittenPendingWrites)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(bench_root(), error);
  return 0;
}
