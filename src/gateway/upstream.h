// The service's gateway as the local gateway reaches it: where it is, and one client session
// that sends a request there and hands the answer back piece by piece as it arrives.
//
// Linux talks HTTP itself (Beast over TCP, TLS through OpenSSL); Windows uses the system's HTTP
// stack (WinHTTP). Both sit behind `UpstreamSession`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace gateway {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A parsed upstream base address: "https://host[:port]/base".
struct UpstreamTarget {
  bool tls = false;
  std::string host;        // as written (no brackets for IPv6 literals)
  std::uint16_t port = 0;  // explicit or the scheme's default
  std::string base_path;   // without a trailing "/", may be empty ("https://h" -> "")
  std::string url;         // the address as configured (trimmed)

  // "host" or "host:port" as the Host header wants it.
  std::string host_header() const;
};

// Accepts only http:// and https:// addresses with a host, no user name or password, no query
// or fragment. The failure text says what is wrong.
vornic::Result<UpstreamTarget> parse_upstream_url(std::string_view url);

struct UpstreamRequest {
  std::string method;
  std::string target;  // path and query on the upstream host ("/v1/responses?x=1")
  HeaderList headers;  // already filtered: no hop-by-hop fields, no Host, no caller key
  std::string_view body;  // the caller's body, alive for the whole exchange
};

struct UpstreamHead {
  int status = 0;
  std::string reason;
  HeaderList headers;                         // without hop-by-hop fields
  std::optional<std::uint64_t> content_length;  // nullopt: length not known in advance
  // Body bytes came in with the head: the first piece follows at once, so the head may wait for
  // it and both go out in one write.
  bool body_ready = false;
};

// Lets a session tie its socket to the connection's watchdog, which shuts it down when the
// connection's deadline passes or the server stops.
class SocketWatch {
 public:
  virtual ~SocketWatch() = default;
  virtual void attach(std::intptr_t native_socket) = 0;
  virtual void detach(std::intptr_t native_socket) = 0;
  // Sets the deadline to `within` from now.
  virtual void arm(std::chrono::seconds within) = 0;
  // For an HTTP stack that keeps its sockets to itself (WinHTTP): what the watchdog runs, from its
  // own thread, where it would shut the upstream socket down (deadline passed, caller gone, server
  // stopping). Run at once when that already happened. Detached before the request is released.
  virtual void attach_abort(std::function<void()> abort) = 0;
  virtual void detach_abort() = 0;
  // The HTTP stack's own timer gave up waiting for the upstream: the same as the deadline passing.
  virtual void upstream_timed_out() = 0;
};

struct UpstreamTimeouts {
  std::chrono::seconds connect{15};
  std::chrono::seconds idle{600};  // between two pieces of the answer (slow models think long)
};

// One client's line to the upstream; keeps its connection open between requests when it can.
class UpstreamSession {
 public:
  virtual ~UpstreamSession() = default;
  using OnHead = std::function<bool(const UpstreamHead&)>;  // false: stop (caller went away)
  // `last`: the answer is complete with this piece (false where the session cannot tell).
  using OnData = std::function<bool(std::string_view piece, bool last)>;  // false: stop

  // Sends `request` and streams the answer: `on_head` once, then `on_data` for each piece as it
  // arrives. A failure before `on_head` was called means nothing reached the caller yet.
  virtual vornic::Result<void> exchange(const UpstreamTarget& target, const UpstreamRequest& request,
                                        const OnHead& on_head, const OnData& on_data) = 0;
};

std::unique_ptr<UpstreamSession> make_upstream_session(SocketWatch& watch,
                                                       const UpstreamTimeouts& timeouts);

// Time to open a TCP connection to the upstream host (the round trip the person's requests pay
// at least once). Fails with the system's error text.
vornic::Result<double> measure_connect_ms(const UpstreamTarget& target, std::chrono::seconds limit);

// Fields that belong to one connection and are never forwarded.
bool is_hop_by_hop(std::string_view field_name);

// Whether `field_name` is one of the comma-separated names of a Connection field's value: such
// fields belong to the one connection too.
bool named_in_connection(std::string_view connection_value, std::string_view field_name);

// Whether a text holds a control character (CR, LF, NUL, DEL...; a tab counts too).
bool has_control_chars(std::string_view text);

}  // namespace gateway
