// The listening half of the local gateway: accepts callers on one address and port, checks the
// local key, and forwards every path under /v1 to the configured upstream with the plan's key.
//
// One thread per connection (bounded), blocking I/O watched by a deadline thread that shuts a
// socket down when it has been idle too long or the server stops. Nothing is buffered on the way
// back: each piece of the upstream answer is written to the caller as it arrives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "gateway/upstream.h"

namespace gateway {

// What a request is forwarded with; swapped as a whole, so a change applies to the next request.
struct ForwardConfig {
  std::string local_key;                  // what callers must present
  std::optional<UpstreamTarget> upstream;  // where requests go
  std::string upstream_key;               // the default plan's key
};

struct ServerLimits {
  std::size_t max_connections = 128;
  std::size_t max_body_bytes = 32u * 1024 * 1024;
  std::size_t max_header_bytes = 64u * 1024;
  std::chrono::seconds request_read{60};  // to receive one whole request (and idle keep-alive)
  UpstreamTimeouts upstream;
};

struct ServerCounters {
  std::uint64_t total_requests = 0;  // forwarded, since the server started
  int active = 0;                     // requests being forwarded now
  double requests_per_second = 0;     // over the last ten seconds
};

class ProxyServer {
 public:
  ProxyServer(ServerLimits limits = {});
  ~ProxyServer();
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  // Binds and starts accepting. The failure text is complete ("端口 19810 已被占用 ...").
  vornic::Result<void> start(const std::string& bind_address, std::uint16_t port);
  // Stops accepting and shuts every open connection down. Safe to call twice.
  void stop();
  bool running() const;
  // The port actually bound (useful when started with port 0).
  std::uint16_t bound_port() const;

  void set_config(ForwardConfig config);
  ServerCounters counters() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Compares two texts in time that does not depend on where they differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace gateway
