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
#include "gateway/routing.h"
#include "gateway/upstream.h"

namespace gateway {

// What a request is forwarded with; swapped as a whole, so a change applies to the next request.
struct ForwardConfig {
  std::string local_key;                  // the person's own key: follows the default plan
  std::optional<UpstreamTarget> upstream;  // where requests go
  std::string upstream_key;               // the default plan's key when no plan list was given
  std::vector<PlanRoute> plans;           // the person's plans (failover candidates)
  std::string default_plan_id;
  std::vector<ToolKey> tools;             // the managed tools' own local keys
};

struct ServerLimits {
  std::size_t max_connections = 128;
  // Connections that have not yet presented a valid key: a small share of their own, the oldest
  // one making room for a newcomer, so that idle sockets never lock keyed callers out.
  std::size_t max_unauthenticated = 16;
  std::chrono::seconds head_read{10};  // to receive a request head on a connection not yet keyed
  std::size_t max_body_bytes = 32u * 1024 * 1024;
  std::size_t max_header_bytes = 64u * 1024;
  std::chrono::seconds request_read{60};  // to receive a body (and a keyed connection's idle wait)
  std::chrono::seconds quota_rest{300};   // a plan that answered quota-spent without Retry-After
  UpstreamTimeouts upstream;
};

struct ServerCounters {
  std::uint64_t total_requests = 0;  // forwarded, since the server started
  int active = 0;                     // requests being forwarded now
  double requests_per_second = 0;     // over the last ten seconds
};

class ProxyServer {
 public:
  // `log`: where requests are recorded (shared with later listeners); a fresh one when null.
  explicit ProxyServer(ServerLimits limits = {}, std::shared_ptr<RequestLog> log = nullptr);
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
  RequestLog& log() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// Compares two texts in time that does not depend on where they differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace gateway
