// The local gateway's cost, side by side in one run: the same requests sent straight to the
// sandbox gateway and through the local gateway in front of it.
//   latency:    sequential non-streamed chat completions on one kept-open connection (median, p90)
//   throughput: 50 callers each streaming chat completions in a loop for a few seconds
// Goal: at most 1 ms added at the median; at least 90 % of the direct throughput.
// Usage: gateway_bench [seconds-per-throughput-run]   (starts its own sandbox on free ports)
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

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

Latency measure_latency(unsigned short port, const std::string& path, const std::string& key, int count) {
  Caller caller(port, path, key);
  const std::string payload = body(false);
  for (int i = 0; i < 50; ++i) caller.call(payload);  // warm up
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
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

double measure_throughput(unsigned short port, const std::string& path, const std::string& key, int callers,
                          double seconds) {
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
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  if (failed > 0) std::fprintf(stderr, "  (%ld failed requests)\n", failed.load());
  return static_cast<double>(done.load()) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  testing_support::SandboxProcess sandbox;
  if (!sandbox.available()) {
    std::printf("gateway_bench: skipped (%s)\n", sandbox.why_unavailable().c_str());
    return 0;
  }
  gateway::ProxyServer server;
  gateway::ForwardConfig config;
  config.local_key = "sk-local-benchmark-key-0000000000000000000000";
  config.upstream = gateway::parse_upstream_url(sandbox.gateway_url()).value();
  config.upstream_key = "sk-vn-benchmark-unbooked-key";  // accepted, not booked on a plan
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
  std::printf("  direct   median %.3f ms  p90 %.3f ms\n", d.median, d.p90);
  std::printf("  gateway  median %.3f ms  p90 %.3f ms\n", g.median, g.p90);
  std::printf("  added    median %.3f ms  (goal <= 1 ms)\n", g.median - d.median);

  const double td = measure_throughput(direct, path, config.upstream_key, 50, seconds);
  const double tg = measure_throughput(local, path, config.local_key, 50, seconds);
  std::printf("throughput, 50 concurrent streaming callers, %.0f s each\n", seconds);
  std::printf("  direct   %.1f streams/s\n", td);
  std::printf("  gateway  %.1f streams/s  (%.1f %% of direct, goal >= 90 %%)\n", tg, td > 0 ? 100.0 * tg / td : 0.0);
  server.stop();
  return 0;
}
