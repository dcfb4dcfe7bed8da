// One detection pass on Linux with a few hundred processes running. The bench starts 300
// `sleep` children itself (so the process table is realistically full) and stops them after.
// Goal: a pass under 30 ms.
#include <benchmark/benchmark.h>

#ifndef _WIN32
#include <signal.h>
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

void BM_DetectionPass(benchmark::State& state) {
  Children children(kChildren);
  ::usleep(200 * 1000);  // let every child reach exec
  for (auto _ : state) {
    auto records = clients::detector::detect_all_clients();
    benchmark::DoNotOptimize(records);
  }
  state.counters["children"] = static_cast<double>(children.size());
}
BENCHMARK(BM_DetectionPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The parts of a pass: one running check (a pass makes 20 of them when nothing runs) and the
// discovery snapshot.
void BM_OneRunningCheck(benchmark::State& state) {
  Children children(kChildren);
  ::usleep(200 * 1000);
  for (auto _ : state) benchmark::DoNotOptimize(clients::detector::is_process_running("codex.exe"));
}
BENCHMARK(BM_OneRunningCheck)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DiscoverySnapshot(benchmark::State& state) {
  Children children(kChildren);
  ::usleep(200 * 1000);
  for (auto _ : state) benchmark::DoNotOptimize(platform::os().discovery_snapshot());
}
BENCHMARK(BM_DiscoverySnapshot)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
#endif

BENCHMARK_MAIN();
