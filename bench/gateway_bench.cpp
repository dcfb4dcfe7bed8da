// The local gateway's cost, side by side in one run: the same requests sent straight to the
// sandbox gateway and through the local gateway in front of it.
//   latency:    sequential non-streamed chat completions on one kept-open connection (median, p90)
//   throughput: 50 callers each streaming chat completions in a loop for a few seconds
//   failover:   the default plan answers quota-spent (429) every time, the second plan answers:
//               the time over the second plan's own direct answer
// Goals: at most 0.1 ms added at the median; at least 90 % of the direct throughput; a failover
// at most 5 ms over the second plan's own answer. The gateway runs as in proxy mode: two plans,
// a tool key, the request log and token counting on.
// Each figure is printed beside its floor (the direct run, measured in the same run) and the ratio.
// The throughput legs alternate (direct, gateway) for a number of rounds and report the median
// ratio, with the CPU time each request cost the sandbox, the gateway's own threads and the
// calling threads (Linux: read from /proc). With --pin the sandbox runs on CPU 0 and this process
// (callers and gateway) on CPU 1, so the gateway cannot take CPU time from the sandbox.
// Usage: gateway_bench [seconds-per-leg = 3] [rounds = 5] [--pin]   (starts its own sandbox on free ports)
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#include <unistd.h>
#endif

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "gateway/proxy_server.h"
#include "support/sandbox_process.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const std::string kBody =
    R"({"model":"gpt-5.2","stream":STREAM,"messages":[{"role":"user","content":"benchmark"}]})";

std::string body(bool stream) {
  std::string b = kBody;
  b.replace(b.find("STREAM"), 6, stream ? "true" : "false");
  return b;
}

// One caller with a kept-open connection.
class Caller {
 public:
  Caller(unsigned short port, std::string path, std::string key) : socket_(ioc_), path_(std::move(path)), key_(std::move(key)) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket_.set_option(tcp::no_delay(true));
  }
  // Sends one request and reads the whole answer; false on any failure.
  bool call(const std::string& payload) {
    http::request<http::string_body> request{http::verb::post, path_, 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::authorization, "Bearer " + key_);
    request.set(http::field::content_type, "application/json");
    request.body() = payload;
    request.prepare_payload();
    boost::system::error_code ec;
    http::write(socket_, request, ec);
    if (ec) return false;
    http::response<http::string_body> response;
    http::read(socket_, buffer_, response, ec);
    return !ec && response.result_int() == 200;
  }

 private:
  asio::io_context ioc_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::string path_;
  std::string key_;
};

struct Latency {
  double median = 0, p90 = 0;
};

Latency measure_latency(unsigned short port, const std::string& path, const std::string& key, int count,
                        const std::function<void()>& before_each = {}) {
  Caller caller(port, path, key);
  const std::string payload = body(false);
  for (int i = 0; i < 50; ++i) {  // warm up
    if (before_each) before_each();
    caller.call(payload);
  }
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    if (before_each) before_each();
    const auto start = Clock::now();
    if (!caller.call(payload)) {
      std::fprintf(stderr, "request failed\n");
      std::exit(1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

// CPU time in seconds of the tasks (threads) of a process, by thread id, from the scheduler's
// own nanosecond count (schedstat; the tick counts of stat are too coarse for short runs);
// `name_prefix` keeps only threads whose name starts with it. Empty where /proc is missing.
std::map<long, double> task_cpu(long pid, const std::string& name_prefix = "") {
  std::map<long, double> out;
#ifdef __linux__
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string name;
    std::getline(std::ifstream(entry.path() / "comm"), name);
    if (name.compare(0, name_prefix.size(), name_prefix) != 0) continue;
    std::ifstream in(entry.path() / "schedstat");
    double nanoseconds = 0;
    if (!(in >> nanoseconds)) continue;
    out[std::stol(entry.path().filename().string())] = nanoseconds / 1e9;
  }
#else
  (void)pid;
  (void)name_prefix;
#endif
  return out;
}

// CPU spent between two samples (threads that appeared meanwhile count from zero).
double spent(const std::map<long, double>& before, const std::map<long, double>& after) {
  double sum = 0;
  for (const auto& [tid, seconds] : after) {
    const auto it = before.find(tid);
    sum += seconds - (it == before.end() ? 0.0 : it->second);
  }
  return sum;
}

long self_pid() {
#ifdef __linux__
  return static_cast<long>(::getpid());
#else
  return 0;
#endif
}

struct Leg {
  double per_second = 0;
  double sandbox_ms = 0, gateway_ms = 0, callers_ms = 0;  // CPU per request
};

Leg measure_throughput(unsigned short port, const std::string& path, const std::string& key, int callers,
                       double seconds, long sandbox_pid) {
  std::atomic<long> done{0}, failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const std::string payload = body(true);
  for (int i = 0; i < callers; ++i) {
    threads.emplace_back([&] {
      Caller caller(port, path, key);
      while (!stop.load()) {
        if (caller.call(payload)) done++; else failed++;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every caller connected
  const long self = self_pid();
  const auto sandbox0 = task_cpu(sandbox_pid), all0 = task_cpu(self), gateway0 = task_cpu(self, "vn-gateway");
  const long done0 = done.load();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto sandbox1 = task_cpu(sandbox_pid), all1 = task_cpu(self), gateway1 = task_cpu(self, "vn-gateway");
  const long count = done.load() - done0;
  stop = true;
  for (auto& t : threads) t.join();
  if (failed > 0) std::fprintf(stderr, "  (%ld failed requests)\n", failed.load());
  Leg leg;
  leg.per_second = static_cast<double>(count) / seconds;
  if (count > 0) {
    const double gateway = spent(gateway0, gateway1);
    leg.sandbox_ms = 1000.0 * spent(sandbox0, sandbox1) / static_cast<double>(count);
    leg.gateway_ms = 1000.0 * gateway / static_cast<double>(count);
    leg.callers_ms = 1000.0 * (spent(all0, all1) - gateway) / static_cast<double>(count);
  }
  return leg;
}

#ifdef __linux__
// Pins every thread of a process to one CPU.
void pin_process(long pid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  for (const auto& [tid, seconds] : task_cpu(pid)) ::sched_setaffinity(static_cast<pid_t>(tid), sizeof set, &set);
}
#endif

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  int rounds = 5;
  bool pin = false;
  for (int i = 1, positional = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pin") == 0) pin = true;
    else if (positional++ == 0) seconds = std::atof(argv[i]);
    else rounds = std::max(1, std::atoi(argv[i]));
  }
  testing_support::SandboxProcess sandbox;
  if (!sandbox.available()) {
    std::printf("gateway_bench: skipped (%s)\n", sandbox.why_unavailable().c_str());
    return 0;
  }
#ifdef __linux__
  if (pin) {
    if (std::thread::hardware_concurrency() < 2) {
      std::printf("gateway_bench: --pin needs two CPUs\n");
      return 1;
    }
    pin_process(sandbox.pid(), 0);
    pin_process(self_pid(), 1);  // threads started from now on inherit it
  }
#endif
  gateway::ProxyServer server;
  gateway::ForwardConfig config;
  config.local_key = "sk-local-benchmark-key-0000000000000000000000";
  config.upstream = gateway::parse_upstream_url(sandbox.gateway_url()).value();
  config.upstream_key = "sk-vn-benchmark-unbooked-key";  // accepted, not booked on a plan
  const std::string second_key = "sk-vn-benchmark-second-plan-key";
  config.plans = {gateway::PlanRoute{"bench-default", "Benchmark default", config.upstream_key, true, {}, 0},
                  gateway::PlanRoute{"bench-second", "Benchmark second", second_key, true, {}, 1}};
  config.default_plan_id = "bench-default";
  config.tools = {gateway::ToolKey{"codex", "sk-local-benchmark-tool-key-00000000000000000", ""}};
  server.set_config(config);
  if (auto started = server.start("127.0.0.1", 0); !started.ok()) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  const unsigned short direct = sandbox.gateway_port(), local = server.bound_port();
  const std::string path = "/v1/chat/completions";

  const Latency d = measure_latency(direct, path, config.upstream_key, 1000);
  const Latency g = measure_latency(local, path, config.local_key, 1000);
  std::printf("latency, non-streamed chat completion, 1000 sequential calls on one connection\n");
  std::printf("  direct   median %.3f ms  p90 %.3f ms  (floor)\n", d.median, d.p90);
  std::printf("  gateway  median %.3f ms  p90 %.3f ms  ratio %.2f\n", g.median, g.p90, d.median > 0 ? g.median / d.median : 0.0);
  std::printf("  added    median %.3f ms  (goal <= 0.1 ms)\n", g.median - d.median);

  // Failover: the default plan's quota is spent; the gateway forgets that before every call, so
  // every call pays the quota answer and the switch.
  sandbox.scenario("gateway-quota", {{"key", config.upstream_key}, {"window", "5h"}, {"seconds", 3600}});
  const Latency second = measure_latency(direct, path, second_key, 300);
  const Latency failover = measure_latency(local, path, config.local_key, 300, [&] { server.log().forget_spent(); });
  sandbox.scenario("gateway-quota", {{"key", config.upstream_key}, {"seconds", 0}});
  std::printf("failover, non-streamed chat completion, 300 sequential calls, the default plan spent every time\n");
  std::printf("  second plan direct   median %.3f ms  p90 %.3f ms  (floor)\n", second.median, second.p90);
  std::printf("  through the gateway  median %.3f ms  p90 %.3f ms  ratio %.2f\n", failover.median, failover.p90,
              second.median > 0 ? failover.median / second.median : 0.0);
  std::printf("  added    median %.3f ms  (goal <= 5 ms)\n", failover.median - second.median);
  const auto entries = server.log().after(0);
  std::printf("  request log: %zu entries kept, last plan %s (failed over from %s)\n", entries.size(),
              entries.empty() ? "-" : entries.back().plan_id.c_str(), entries.empty() ? "-" : entries.back().failed_over_from.c_str());

  std::printf("throughput, 50 concurrent streaming callers, %.0f s per leg, %d round(s)%s\n", seconds, rounds,
              pin ? ", sandbox pinned to CPU 0, callers and gateway to CPU 1" : "");
  std::printf("  CPU per request in ms: sandbox / gateway threads / calling threads\n");
  std::vector<double> ratios, direct_rates, gateway_rates, gateway_cpu, sandbox_cpu;
  for (int round = 1; round <= rounds; ++round) {
    const Leg td = measure_throughput(direct, path, config.upstream_key, 50, seconds, sandbox.pid());
    const Leg tg = measure_throughput(local, path, config.local_key, 50, seconds, sandbox.pid());
    const double ratio = td.per_second > 0 ? 100.0 * tg.per_second / td.per_second : 0.0;
    std::printf("  round %d  direct %7.1f streams/s (cpu %.3f / -     / %.3f)\n", round, td.per_second,
                td.sandbox_ms, td.callers_ms);
    std::printf("           gateway %7.1f streams/s (cpu %.3f / %.3f / %.3f)  %.1f %% of direct\n",
                tg.per_second, tg.sandbox_ms, tg.gateway_ms, tg.callers_ms, ratio);
    ratios.push_back(ratio);
    direct_rates.push_back(td.per_second);
    gateway_rates.push_back(tg.per_second);
    gateway_cpu.push_back(tg.gateway_ms);
    sandbox_cpu.push_back(td.sandbox_ms);
  }
  std::printf("  median   direct %.1f streams/s (floor), gateway %.1f streams/s, %.1f %% of direct (goal >= 90 %%)\n",
              median(direct_rates), median(gateway_rates), median(ratios));
  std::printf("  median   CPU per request: gateway %.3f ms, sandbox %.3f ms\n", median(gateway_cpu), median(sandbox_cpu));
  server.stop();
  return 0;
}
