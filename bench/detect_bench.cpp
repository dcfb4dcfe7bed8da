// One detection pass on Linux with a few hundred processes running. The bench starts 300
// `sleep` children itself (so the process table is realistically full) and stops them after.
// Goal: a pass under 30 ms.
// Measured on a 2-core Debian 12 machine under load (about 400 processes): before the table
// was kept, 166 ms wall / 126 ms CPU per pass; after, 22 ms wall / 13 ms CPU (cold table).
#include <benchmark/benchmark.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "clients/detector.h"

namespace {

constexpr int kChildren = 300;

class Children {
 public:
  explicit Children(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Children() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  size_t size() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// The Linux layer keeps one look at the process table for a moment while the set of pids is
// unchanged. To measure a pass that starts cold (the usual case: passes are seconds apart), one
// marker child is replaced before every pass, outside the timing, so /proc holds a new pid.
class Marker {
 public:
  void replace() {
    stop();
    // posix_spawn shares no pages copy-on-write with this process (a fork would, and the
    // page faults would be measured).
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~Marker() { stop(); }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
};

void BM_DetectionPass(benchmark::State& state) {
  Children children(kChildren);
  Marker marker;
  ::usleep(200 * 1000);  // let every child reach exec
  for (auto _ : state) {
    state.PauseTiming();
    marker.replace();
    state.ResumeTiming();
    auto records = clients::detector::detect_all_clients();
    benchmark::DoNotOptimize(records);
  }
  state.counters["children"] = static_cast<double>(children.size());
}
BENCHMARK(BM_DetectionPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The parts of a pass: one running check that reads the table (the first of a pass), one that
// reuses the kept table (the other 19 when nothing runs), and the discovery snapshot (cold).
void BM_OneRunningCheckCold(benchmark::State& state) {
  Children children(kChildren);
  Marker marker;
  ::usleep(200 * 1000);
  for (auto _ : state) {
    state.PauseTiming();
    marker.replace();
    state.ResumeTiming();
    benchmark::DoNotOptimize(clients::detector::is_process_running("codex.exe"));
  }
}
BENCHMARK(BM_OneRunningCheckCold)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_OneRunningCheckKept(benchmark::State& state) {
  Children children(kChildren);
  ::usleep(200 * 1000);
  for (auto _ : state) benchmark::DoNotOptimize(clients::detector::is_process_running("codex.exe"));
}
BENCHMARK(BM_OneRunningCheckKept)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DiscoverySnapshot(benchmark::State& state) {
  Children children(kChildren);
  Marker marker;
  ::usleep(200 * 1000);
  for (auto _ : state) {
    state.PauseTiming();
    marker.replace();
    state.ResumeTiming();
    benchmark::DoNotOptimize(platform::os().discovery_snapshot());
  }
}
BENCHMARK(BM_DiscoverySnapshot)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
#endif

BENCHMARK_MAIN();
