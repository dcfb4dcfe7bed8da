// One detection pass on Linux as the machine's process table grows. BM_DetectionPass/N starts N
// extra `sleep` processes itself (0, 1,000, 2,000, 5,000) and stops them after, so the output is
// the curve of a pass's cost against the number of processes; it should be linear, and a pass
// with 2,000 extra processes should cost at most 30 ms more than one with none. A pass takes
// one look at the process table and hands it to every running check and to the discovery; the
// names of processes seen at the passes before are kept (see BM_TableFirstLook / NextLook), so
// these passes, like a running program's, read /proc/PID/comm only for the new processes.
#include <benchmark/benchmark.h>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "clients/detector.h"
#include "platform/posix/proc_table.h"

namespace {

constexpr int kChildren = 300;

class Children {
 public:
  explicit Children(int count) {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    for (int i = 0; i < count; ++i) {
      pid_t pid = -1;
      if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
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
  Children children(static_cast<int>(state.range(0)));
  Marker marker;
  ::usleep(200 * 1000 + static_cast<useconds_t>(state.range(0)) * 100);  // let every child reach exec
  for (auto _ : state) {
    state.PauseTiming();
    marker.replace();
    state.ResumeTiming();
    auto records = clients::detector::detect_all_clients();
    benchmark::DoNotOptimize(records);
  }
  state.counters["extra_processes"] = static_cast<double>(children.size());
}
BENCHMARK(BM_DetectionPass)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The process table alone, at 0 / 1,000 / 2,000 / 5,000 extra processes: the first look of a
// program (every process's name is read) and a later one (names kept from the look before are used
// for processes that still run the same executable; the marker is new each time).
void BM_TableFirstLook(benchmark::State& state) {
  Children children(static_cast<int>(state.range(0)));
  ::usleep(200 * 1000 + static_cast<useconds_t>(state.range(0)) * 100);
  for (auto _ : state) {
    platform::posix::RecentProcessTable table(std::chrono::milliseconds(0));
    benchmark::DoNotOptimize(table.get());
  }
  state.counters["extra_processes"] = static_cast<double>(children.size());
}
BENCHMARK(BM_TableFirstLook)->Arg(0)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TableNextLook(benchmark::State& state) {
  Children children(static_cast<int>(state.range(0)));
  Marker marker;
  ::usleep(200 * 1000 + static_cast<useconds_t>(state.range(0)) * 100);
  platform::posix::RecentProcessTable table(std::chrono::milliseconds(0));
  benchmark::DoNotOptimize(table.get());
  for (auto _ : state) {
    state.PauseTiming();
    marker.replace();
    state.ResumeTiming();
    benchmark::DoNotOptimize(table.get());
  }
  state.counters["extra_processes"] = static_cast<double>(children.size());
}
BENCHMARK(BM_TableNextLook)->Arg(0)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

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
