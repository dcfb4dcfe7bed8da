/*
 * Accepts HTTP connections, checks the local key a request presents, swaps it for a plan's key and
 * streams the upstream's answer back, trying the next plan when one has spent its quota. One
 * thread accepts, each connection is served by a detached thread with blocking reads and writes,
 * and a reaper thread enforces deadlines by shutting sockets down under those threads. They share
 * one state object held by shared_ptr, so it outlives the server object while connections end.
 * start() succeeds once per object; set_config() may swap the settings at any time, and a request
 * keeps the snapshot it began with.
 */
#include "gateway/proxy_server.h"

#include "common/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#ifdef __linux__
#include <poll.h>
#include <pthread.h>
#endif
#ifdef _WIN32
#include <winsock2.h>
#endif

namespace gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// Shutdown, not close: a thread blocked on the socket wakes up, while the handle number stays
// taken until its owner closes it. A failure is ignored, as the peer may have gone already.
void shutdown_native(std::intptr_t handle) {
  error_code ec;
  asio::detail::socket_ops::shutdown(static_cast<asio::detail::socket_type>(handle),
                                     static_cast<int>(asio::socket_base::shutdown_both), ec);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

// The loop gathers differences over the longer length instead of stopping at the first, so the
// time does not show where the keys part. "ab" against "abc" starts with diff 1 and still compares
// three positions.
bool keys_equal(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

class ConnectionWatch;

// State shared by the accept, reaper and connection threads, each holding a shared_ptr to it. The
// detached connection threads need that most: stop() does not wait for them, and their watches
// still lock watch_mutex on the way out.
struct ProxyServer::Shared {
  Shared(ServerLimits l, std::shared_ptr<RequestLog> records)
      : limits(l), log(records ? std::move(records) : std::make_shared<RequestLog>()) {}

  ServerLimits limits;
  std::shared_ptr<RequestLog> log;
  asio::io_context ioc;
  std::optional<tcp::acceptor> acceptor;
  std::thread accept_thread;
  std::thread reaper_thread;
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};
  std::uint16_t port = 0;

  std::mutex watch_mutex;  // guards `watches` and every watch's socket list
  std::condition_variable reaper_wake;
  std::set<ConnectionWatch*> watches;

  mutable std::mutex config_mutex;
  std::shared_ptr<const ForwardConfig> config = std::make_shared<ForwardConfig>();

  std::atomic<int> connections{0};
  std::atomic<int> unauthenticated{0};
  std::atomic<int> active{0};
  std::atomic<std::uint64_t> total{0};
  mutable std::mutex rate_mutex;
  // Eleven slots hold the running second and the ten before it. At second 100 the slot is 100 % 11
  // = 1, while seconds 90 to 99 sit in slots 2 to 10 and 0, so none of them is overwritten yet.
  std::array<std::pair<std::int64_t, std::uint32_t>, 11> buckets{};  // (second, requests)

  std::shared_ptr<const ForwardConfig> current_config() const {
    std::lock_guard lock(config_mutex);
    return config;
  }

  void count_request() {
    total.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t second = now_ms() / 1000;
    std::lock_guard lock(rate_mutex);
    auto& bucket = buckets[static_cast<std::size_t>(second % static_cast<std::int64_t>(buckets.size()))];
    if (bucket.first != second) bucket = {second, 0};
    ++bucket.second;
  }
};

// The deadline of one connection and the sockets it covers: the caller's and the upstream's.
// While a request is forwarded and nothing went to the caller yet, a passed deadline closes only
// the upstream side (the caller then gets a time-out answer); otherwise it closes everything.
class ConnectionWatch final : public SocketWatch {
 public:
  // Registers with the reaper at once, but the deadline starts at the largest value, so nothing
  // expires before the first arm().
  explicit ConnectionWatch(ProxyServer::Shared& shared) : shared_(shared), opened_ms_(now_ms()) {
    bool first = false;
    {
      std::lock_guard lock(shared_.watch_mutex);
      first = shared_.watches.empty();
      shared_.watches.insert(this);
    }
    if (first) shared_.reaper_wake.notify_all();  // the reaper sleeps while there is nothing to watch
  }
  ~ConnectionWatch() override {
    std::lock_guard lock(shared_.watch_mutex);
    shared_.watches.erase(this);
  }

  // An eviction can land between the constructor and this call; the handle is then shut down here,
  // as close_all() had none to close.
  void attach_caller(std::intptr_t native_socket) {
    std::lock_guard lock(shared_.watch_mutex);
    caller_ = native_socket;
    if (expired_) shutdown_native(native_socket);
  }
  // Must come before the socket is closed: the system may hand the same number to a new socket,
  // which the reaper would then shut down by mistake.
  void detach_caller() {
    std::lock_guard lock(shared_.watch_mutex);
    caller_ = -1;
  }
  void attach(std::intptr_t native_socket) override {
    std::lock_guard lock(shared_.watch_mutex);
    upstream_.push_back(native_socket);
    if (expired_ || upstream_expired_) shutdown_native(native_socket);
  }
  void detach(std::intptr_t native_socket) override {
    std::lock_guard lock(shared_.watch_mutex);
    std::erase(upstream_, native_socket);
  }
  // Needs no lock, as the reaper reads an atomic. With now_ms() at 5000 and a limit of 10 s the
  // deadline is 15000, noticed up to about 250 ms later by the reaper's poll. Arming does not
  // revive a connection already expired.
  void arm(std::chrono::seconds within) override {
    deadline_ms_.store(now_ms() + std::chrono::duration_cast<std::chrono::milliseconds>(within).count(),
                       std::memory_order_relaxed);
  }
  // The callback runs with watch_mutex held, here or from close_upstream(), so it must not call a
  // method of this watch that takes the mutex: std::mutex is not recursive.
  void attach_abort(std::function<void()> abort) override {
    std::lock_guard lock(shared_.watch_mutex);
    abort_ = std::move(abort);
    if (expired_ || upstream_expired_) abort_();
  }
  // Once this returns, the callback is neither running nor able to start, so whatever it refers to
  // may be destroyed.
  void detach_abort() override {
    std::lock_guard lock(shared_.watch_mutex);
    abort_ = nullptr;
  }
  void upstream_timed_out() override {
    std::lock_guard lock(shared_.watch_mutex);
    if (forwarding_ && !committed_.load(std::memory_order_relaxed)) upstream_expired_ = true;
  }

  // The phases the deadline and the caller check depend on.
  void forwarding(bool on) {
    // committed_ is cleared for each new request; otherwise the second request on a kept-alive
    // connection would count as already answered, and its time-out would close the caller too.
    std::lock_guard lock(shared_.watch_mutex);
    forwarding_ = on;
    if (on) committed_ = false;
  }
  void committed() { committed_.store(true, std::memory_order_relaxed); }
  bool timed_out() {
    std::lock_guard lock(shared_.watch_mutex);
    return upstream_expired_;
  }
  bool caller_gone() {
    std::lock_guard lock(shared_.watch_mutex);
    return caller_gone_;
  }
  // After a time-out answer nothing more is forwarded on this connection.
  bool authenticated() const { return authenticated_.load(std::memory_order_relaxed); }
  void authenticate() {
    if (!authenticated_.exchange(true)) shared_.unauthenticated.fetch_sub(1);
  }
  std::int64_t opened_ms() const { return opened_ms_; }

  // Called with the watch mutex held.
  void expire_if_due(std::int64_t now, bool force) {
    if (expired_) return;
    if (force) {
      close_all();
      return;
    }
    if (now < deadline_ms_.load(std::memory_order_relaxed)) {
      // The hang-up check is limited to forwarding: at other times the serving thread is itself
      // reading from the caller's socket and sees the end there.
      if (forwarding_) check_caller();
      return;
    }
    if (forwarding_ && !committed_.load(std::memory_order_relaxed)) {
      if (upstream_expired_) return;
      upstream_expired_ = true;
      close_upstream();
      return;
    }
    close_all();
  }
  void evict() { close_all(); }  // with the watch mutex held
  bool evictable() const { return !expired_ && !authenticated_.load(std::memory_order_relaxed); }

 private:
  void close_all() {
    // Nothing sets expired_ back, so sockets attached later are shut down too, and evictable() no
    // longer offers this connection.
    expired_ = true;
    if (caller_ >= 0) shutdown_native(caller_);
    close_upstream();
  }
  void close_upstream() {
    for (std::intptr_t socket : upstream_) shutdown_native(socket);
    if (abort_) abort_();
  }

  // A caller that hung up while its answer is being fetched: the upstream request is dropped at
  // once instead of running on (and being billed) for nobody.
  void check_caller() {
#ifdef __linux__
    if (caller_ < 0) return;
    // The timeout of 0 makes this a glance, not a wait: the reaper holds watch_mutex here, and
    // waiting would stall the other connections. POLLRDHUP also fires when the caller has closed
    // just its sending side.
    pollfd probe{};
    probe.fd = static_cast<int>(caller_);
    probe.events = POLLRDHUP;
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      caller_gone_ = true;
      close_all();
    }
#elif defined(_WIN32)
    // Winsock has no "peer closed" event of its own: an end shows as a hang-up or as readable, and
    // a look at the next byte tells an end (none, or a reset) from a pipelined next request.
    if (caller_ < 0) return;
    WSAPOLLFD probe{};
    probe.fd = static_cast<SOCKET>(caller_);
    probe.events = POLLRDNORM;
    if (::WSAPoll(&probe, 1, 0) <= 0) return;
    bool gone = (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (!gone && (probe.revents & POLLRDNORM)) {
      char next = 0;
      const int n = ::recv(static_cast<SOCKET>(caller_), &next, 1, MSG_PEEK);
      gone = n == 0 || (n == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK);
    }
    if (gone) {
      caller_gone_ = true;
      close_all();
    }
#endif
  }

  ProxyServer::Shared& shared_;
  std::intptr_t caller_ = -1;
  std::vector<std::intptr_t> upstream_;
  std::function<void()> abort_;  // the upstream request of a stack without sockets of its own
  std::atomic<std::int64_t> deadline_ms_{std::numeric_limits<std::int64_t>::max()};
  const std::int64_t opened_ms_;
  bool expired_ = false;
  bool upstream_expired_ = false;
  bool forwarding_ = false;
  bool caller_gone_ = false;
  std::atomic<bool> committed_{false};
  std::atomic<bool> authenticated_{false};
};

namespace {

using Shared = ProxyServer::Shared;

// The replace handler substitutes invalid UTF-8; without it dump() would throw, and the message
// can be error text from elsewhere, as the 502 answer passes outcome.error() on.
std::string error_body(std::string_view message, std::string_view type, std::string_view code) {
  nlohmann::json body = {{"error", {{"message", message}, {"type", type}, {"code", code}}}};
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes a small JSON error answer; false when the caller is gone.
bool reply_error(tcp::socket& socket, int status, std::string_view reason, std::string_view message,
                 std::string_view type, std::string_view code, bool keep_alive) {
  const std::string body = error_body(message, type, code);
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  out += "Content-Type: application/json; charset=utf-8\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (status == 401) out += "WWW-Authenticate: Bearer realm=\"local-gateway\"\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  out += body;
  error_code ec;
  asio::write(socket, asio::buffer(out), ec);
  return !ec;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool iequals(std::string_view a, std::string_view b) {
  return beast::iequals(a, b);
}

// The key a caller presented: "Authorization: Bearer <key>" or "x-api-key: <key>".
struct CallerKey {
  std::string key;
  bool via_x_api_key = false;
};

// Authorization wins when it holds a Bearer key; another scheme falls through to x-api-key.
// "Bearer abc" matches its first 7 characters and leaves "abc", while "Bearer " is trimmed to 6
// and does not count. The form is remembered because the plan's key goes upstream in the same one.
CallerKey caller_key(const http::request_header<>& header) {
  CallerKey out;
  const auto authorization = header.find(http::field::authorization);
  if (authorization != header.end()) {
    std::string_view value = trim(authorization->value());
    if (value.size() > 7 && iequals(value.substr(0, 7), "bearer ")) {
      out.key = std::string(trim(value.substr(7)));
      return out;
    }
  }
  const auto api_key = header.find("x-api-key");
  if (api_key != header.end()) {
    out.key = std::string(trim(api_key->value()));
    out.via_x_api_key = true;
  }
  return out;
}

// Decides which fields go upstream as they came. The key fields are dropped so that the local key
// in them does not reach the upstream; content-length and expect described the caller's own
// transfer, which has been read whole and answered here.
bool forwarded_field(std::string_view name, std::string_view connection_field) {
  if (is_hop_by_hop(name) || named_in_connection(connection_field, name)) return false;
  for (std::string_view dropped : {"host", "authorization", "x-api-key", "content-length", "expect"}) {
    if (iequals(name, dropped)) return false;
  }
  return true;
}

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A path that could mean another place than it spells once a server decodes or normalises it:
// dot-segments ("/v1/../x", also encoded as %2e), encoded slashes and backslashes, or a
// backslash itself. Such paths are refused before the "/v1 only" rule looks at them.
bool ambiguous_path(std::string_view path) {
  std::string lowered(path);
  for (char& c : lowered) c = lower_ascii(c);
  if (lowered.find('\\') != std::string::npos || lowered.find("%2f") != std::string::npos ||
      lowered.find("%5c") != std::string::npos || lowered.find("%00") != std::string::npos)
    return true;
  // Walks the segments between slashes, decoding %2e alone. "/v1/%2E./x" gives "", "v1" and "..",
  // and is refused; "/v1/a..b" and "/v1/..." pass, as no segment is exactly "." or "..".
  std::size_t start = 0;
  while (start <= lowered.size()) {
    const std::size_t slash = lowered.find('/', start);
    std::string_view segment = std::string_view(lowered).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
      if (segment.substr(i, 3) == "%2e") {
        decoded += '.';
        i += 2;
      } else {
        decoded += segment[i];
      }
    }
    if (decoded == "." || decoded == "..") return true;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return false;
}

// A request body is delimited by Content-Length or by chunked coding as the last transfer
// coding; anything else cannot be read the way every server reads it.
bool acceptable_transfer_encoding(const http::request_header<>& header) {
  // With repeated fields the last one decides: "gzip, chunked" passes, "chunked, gzip" does not. A
  // Content-Length beside Transfer-Encoding is refused, because two servers could then disagree on
  // where the body ends.
  bool any = false;
  std::string_view last;
  for (const auto& field : header) {
    if (field.name() != http::field::transfer_encoding) continue;
    any = true;
    std::string_view value = field.value();
    const std::size_t comma = value.rfind(',');
    last = trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
  }
  if (!any) return true;
  if (header.find(http::field::content_length) != header.end()) return false;
  return iequals(last, "chunked");
}

// How long a plan rests after a quota answer. "30" gives 30000 ms, "0" is raised to 1000 and
// "100000" is cut to six hours, 21600000. A date or a number too big for unsigned is passed over,
// and the fallback applies if no usable field follows.
std::int64_t retry_after_ms(const UpstreamHead& head, std::chrono::seconds fallback) {
  for (const auto& [name, value] : head.headers) {
    if (!iequals(name, "retry-after")) continue;
    unsigned seconds = 0;
    const std::string_view text = trim(value);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec == std::errc() && end == text.data() + text.size())
      return std::clamp<std::int64_t>(seconds, 1, 6 * 3600) * 1000;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(fallback).count();
}

// Who is calling: the person's own key or one of the managed tools' keys.
struct Caller {
  CallerKey presented;
  std::string tool;
  std::string plan_id;  // "" = the default plan
};

std::optional<Caller> identify(const CallerKey& presented, const ForwardConfig& config, std::string_view user_agent) {
  if (presented.key.empty()) return std::nullopt;
  // Every key is compared, so the time taken does not tell which one came close.
  std::optional<Caller> found;
  if (!config.local_key.empty() && keys_equal(presented.key, config.local_key))
    found = Caller{presented, tool_from_user_agent(user_agent), ""};
  for (const ToolKey& tool : config.tools) {
    // keys_equal() stands before !found so that it still runs after a match; the first match is
    // kept, the person's own key ahead of the tools'.
    if (!tool.key.empty() && keys_equal(presented.key, tool.key) && !found)
      found = Caller{presented, tool.tool, tool.plan_id};
  }
  return found;
}

// Serves one caller's socket on its own thread, request after request, until one must close it.
// The socket is held by reference, so it has to outlive this object.
class Connection {
 public:
  Connection(Shared& shared, tcp::socket& socket) : shared_(shared), socket_(socket), watch_(shared) {}
  // Pairs with the count raised at accept: a connection that ends without a valid key gives its
  // place back here, a keyed one already did so in authenticate().
  ~Connection() {
    if (!watch_.authenticated()) shared_.unauthenticated.fetch_sub(1);
  }

  void serve() {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    watch_.attach_caller(static_cast<std::intptr_t>(socket_.native_handle()));
    while (!shared_.stopping.load()) {
      if (!serve_one()) break;
    }
    watch_.detach_caller();
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  ConnectionWatch& watch() { return watch_; }

 private:
  // Returns false so that callers can write `return refuse(...)`. The connection closes because
  // the request's body may still be unread, and its bytes would be taken for the next request.
  bool refuse(int status, std::string_view reason, std::string_view message, std::string_view code,
              std::string_view type = "invalid_request_error") {
    reply_error(socket_, status, reason, message, type, code, false);
    return false;
  }

  // One request; false when the connection must close.
  bool serve_one() {
    const ServerLimits& limits = shared_.limits;
    // A connection that has not shown a key gets a short time for its head; a keyed one may wait
    // between requests as long as a body may take.
    watch_.arm(watch_.authenticated() ? limits.request_read : limits.head_read);
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.max_header_bytes));
    parser.body_limit(limits.max_body_bytes);
    error_code ec;
    http::read_header(socket_, buffer_, parser, ec);
    if (ec) {
      if (ec == http::error::body_limit)  // a declared length above the limit
        refuse(413, "Payload Too Large", "请求体超过本地网关的上限 (" + std::to_string(limits.max_body_bytes / (1024 * 1024)) + " MiB)", "body_too_large");
      else if (ec == http::error::header_limit)
        refuse(431, "Request Header Fields Too Large", "请求头过大", "header_too_large");
      else if (parser.got_some() && ec != http::error::end_of_stream && ec != asio::error::eof)
        refuse(400, "Bad Request", "无法解析的 HTTP 请求", "bad_request");
      return false;
    }
    // Taken after the head has arrived, so the idle wait between requests is not part of the
    // logged times, while reading the body is.
    const auto started = Clock::now();
    const auto& header = parser.get();
    const std::string_view target = header.target();
    const std::string_view path = target.substr(0, target.find('?'));
    if (target.empty() || target.front() != '/' || header.method() == http::verb::connect)
      return refuse(400, "Bad Request", "本地网关只接受 /v1 下的相对路径 (不是代理服务器)", "bad_request");
    if (ambiguous_path(path))
      return refuse(400, "Bad Request", "请求路径含有 . 或 .. 段、编码的斜杠或反斜杠, 未转发", "bad_path");
    if (path != "/v1" && path.rfind("/v1/", 0) != 0)
      return refuse(404, "Not Found", "本地网关只转发 /v1 下的接口", "not_found");
    if (!acceptable_transfer_encoding(header))
      return refuse(400, "Bad Request", "不支持的 Transfer-Encoding (只接受以 chunked 结尾的编码)", "bad_transfer_encoding");
    // The snapshot lives through forward(), which keeps references and plan pointers into it; a
    // set_config() meanwhile replaces the shared pointer, not this object.
    const auto config = shared_.current_config();
    // The key is checked before the body is read, so a caller without one cannot make the gateway
    // hold up to max_body_bytes in memory.
    const std::optional<Caller> caller = identify(caller_key(header), *config, header[http::field::user_agent]);
    if (!caller)
      return refuse(401, "Unauthorized", "本地网关密钥无效或缺失", "invalid_api_key", "authentication_error");
    watch_.authenticate();
    if (!config->upstream)
      return refuse(503, "Service Unavailable", "本地网关还没有配置上游网关地址", "no_upstream", "server_error");
    if (config->upstream_key.empty() && config->plans.empty())
      return refuse(503, "Service Unavailable", "本地网关还没有拿到默认套餐的 API Key (请先登录并选择默认套餐)", "no_plan_key", "server_error");
    // Sent after the checks above, so a caller that waits for it learns of a refusal before
    // uploading its body.
    if (header[http::field::expect].size() && iequals(header[http::field::expect], "100-continue")) {
      asio::write(socket_, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
      if (ec) return false;
    }
    watch_.arm(limits.request_read);
    http::read(socket_, buffer_, parser, ec);
    if (ec == http::error::body_limit)
      return refuse(413, "Payload Too Large", "请求体超过本地网关的上限 (" + std::to_string(limits.max_body_bytes / (1024 * 1024)) + " MiB)", "body_too_large");
    if (ec) return false;
    return forward(parser.get(), *caller, *config, started);
  }

  // Sends one request upstream, plan by plan, and relays the answer through the two callbacks.
  // What can be done about a failure depends on whether anything has reached the caller yet.
  // Returns whether the connection may serve another request.
  bool forward(http::request<http::string_body>& request, const Caller& caller, const ForwardConfig& config,
               Clock::time_point started) {
    const UpstreamTarget& upstream = *config.upstream;
    LogEntry entry;
    entry.time_ms = wall_ms();
    entry.tool = caller.tool;
    entry.user_agent = std::string(request[http::field::user_agent].substr(0, 200));
    entry.model = model_of(request.body());

    // The plans to try, best first. Without a plan list the one key configured is used.
    PlanRoute single;
    std::vector<const PlanRoute*> attempts;
    if (config.plans.empty()) {
      // The lone route has an empty id, so a quota answer to it marks nothing spent, and with no
      // second attempt it is passed on to the caller.
      single.key = config.upstream_key;
      attempts.push_back(&single);
    } else {
      const std::int64_t now = wall_ms();
      attempts = plan_attempts(config.plans, caller.plan_id, config.default_plan_id, entry.model,
                               [&](const std::string& id) { return shared_.log->spent(id, now); });
      if (attempts.empty())
        return refuse(503, "Service Unavailable", "没有可用的套餐 (默认套餐没有 API Key)", "no_plan_key", "server_error");
    }

    UpstreamRequest out;
    out.method = std::string(request.method_string());
    // "/v1/models?x=1" leaves "/models?x=1", which a base path "/api" turns into
    // "/api/models?x=1". A bare "/v1" with an empty base path leaves nothing, and the check below
    // makes it "/".
    std::string rest(request.target().substr(3));  // after "/v1"
    out.target = upstream.base_path + rest;
    if (out.target.empty() || out.target.front() != '/') out.target.insert(0, "/");
    out.headers.reserve(16);
    const std::string_view connection_field = request[http::field::connection];
    for (const auto& field : request) {
      if (forwarded_field(field.name_string(), connection_field))
        out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    // Must stay the last element: an attempt overwrites headers.back(), so the key of the plan
    // tried before is not sent along.
    out.headers.emplace_back();  // the plan key, set per attempt
    out.body = request.body();

    const bool head_only = request.method() == http::verb::head;
    const bool caller_11 = request.version() >= 11;
    bool keep_alive = request.keep_alive();
    bool chunked = false;
    bool head_written = false;  // something reached the caller: no error answer can follow
    bool finished = false;      // the closing chunk went out
    bool caller_gone = false;
    bool failing_over = false;
    std::string pending;  // the answer's head, held back when its first piece follows at once
    UsageScanner usage;
    const PlanRoute* plan = nullptr;
    std::size_t attempt = 0;

    // Runs when an answer's head arrives; returning false gives that answer up. With plans A and
    // B, a quota answer from A marks A spent and returns false, then the loop asks B; the same
    // answer from B, the last, goes to the caller as it is.
    auto on_head = [&](const UpstreamHead& head) {
      if (is_quota_answer(head.status)) {
        if (!plan->id.empty())
          shared_.log->mark_spent(plan->id, wall_ms() + retry_after_ms(head, shared_.limits.quota_rest));
        if (attempt + 1 < attempts.size()) {
          failing_over = true;  // nothing goes to the caller: the next plan answers instead
          return false;
        }
      }
      entry.status = head.status;
      std::string text;
      text.reserve(256);
      text.append("HTTP/1.1 ").append(std::to_string(head.status)).append(" ");
      text.append(head.reason.empty() ? std::string_view(http::obsolete_reason(static_cast<http::status>(head.status)))
                                      : std::string_view(head.reason)).append("\r\n");
      for (const auto& [name, value] : head.headers) {
        if (iequals(name, "content-length")) continue;
        text.append(name).append(": ").append(value).append("\r\n");
      }
      const bool bodiless = head_only || head.status == 204 || head.status == 304;
      // A HEAD answer keeps the length its body would have had; a 204 or 304 to another method
      // gets neither a length nor chunked coding.
      if (head.content_length && (!bodiless || head_only)) {
        text.append("Content-Length: ").append(std::to_string(*head.content_length)).append("\r\n");
      } else if (!bodiless) {
        if (caller_11) {
          chunked = true;
          text.append("Transfer-Encoding: chunked\r\n");
        } else {
          keep_alive = false;  // an HTTP/1.0 caller reads to the end of the connection
        }
      }
      text.append(keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
      // Set before the write, so that if the caller stops reading, a passed deadline shuts its
      // socket down and frees the blocked write.
      watch_.committed();
      entry.ttfb_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      if (head.body_ready && !bodiless) {
        pending = std::move(text);  // goes out with the first piece, which is already here
        return true;
      }
      error_code ec;
      asio::write(socket_, asio::buffer(text), ec);
      head_written = true;
      caller_gone = static_cast<bool>(ec);
      return !caller_gone;
    };
    // One write per piece: the held-back head, the piece (as a chunk when re-chunking) and, with
    // the last piece, the closing chunk, so the caller wakes once for all of it.
    auto on_data = [&](std::string_view piece, bool last) {
      usage.feed(piece);
      error_code ec;
      char size_line[24];
      std::array<asio::const_buffer, 5> buffers;
      std::size_t n = 0;
      if (!pending.empty()) buffers[n++] = asio::buffer(pending);
      if (chunked) {
        // std::to_chars, not printf: the Windows C runtime's printf does not know "%zx".
        char* end = std::to_chars(size_line, size_line + sizeof size_line - 2, piece.size(), 16).ptr;
        *end++ = '\r';
        *end++ = '\n';
        // The size is hexadecimal: a 26-byte piece goes out as "1a", CRLF, the 26 bytes, CRLF. The
        // 24-byte line has room for the 16 digits of a 64-bit size and its line end.
        buffers[n++] = asio::buffer(size_line, static_cast<std::size_t>(end - size_line));
        buffers[n++] = asio::buffer(piece.data(), piece.size());
        buffers[n++] = asio::buffer("\r\n", 2);
        if (last) {
          buffers[n++] = asio::buffer("0\r\n\r\n", 5);
          finished = true;
        }
      } else {
        buffers[n++] = asio::buffer(piece.data(), piece.size());
      }
      asio::write(socket_, std::span<const asio::const_buffer>(buffers.data(), n), ec);
      // An empty `pending` tells the code after the exchange that the head has gone out; left
      // filled, it would be sent again with the tail.
      pending.clear();
      head_written = true;
      caller_gone = static_cast<bool>(ec);
      return !caller_gone;
    };

    if (!session_) session_ = make_upstream_session(watch_, shared_.limits.upstream);
    // Counted once per request, not per attempt, so a failover does not raise the rate.
    shared_.count_request();
    shared_.active.fetch_add(1);
    watch_.forwarding(true);
    vornic::Result<void> outcome;
    for (attempt = 0; attempt < attempts.size(); ++attempt) {
      plan = attempts[attempt];
      if (presented_via_x_api_key(caller))
        out.headers.back() = {"x-api-key", plan->key};
      else
        out.headers.back() = {"Authorization", "Bearer " + plan->key};
      // Reset per attempt. Just a quota answer sets it, so an exchange that fails before a head
      // arrives, such as with an unreachable upstream, ends the loop instead of trying another
      // plan.
      failing_over = false;
      outcome = session_->exchange(upstream, out, on_head, on_data);
      if (!failing_over) break;
    }
    if (attempt == attempts.size()) attempt = attempts.size() - 1;
    watch_.forwarding(false);
    watch_.arm(shared_.limits.request_read);  // time for the last words to the caller
    shared_.active.fetch_sub(1);
    // The plan the request was meant for answered quota-spent (now or earlier in its window).
    const std::string intended = intended_plan_id(caller, config);
    if (!config.plans.empty() && !intended.empty() && plan->id != intended) {
      entry.failed_over_from = intended;
      FailoverEvent event;
      event.time_ms = wall_ms();
      event.from_plan_id = intended;
      event.from_plan_name = plan_name(config, intended);
      event.to_plan_id = plan->id;
      event.to_plan_name = plan->name;
      event.tool = caller.tool;
      shared_.log->note_failover(std::move(event));
    }
    entry.plan_id = plan->id;
    entry.plan_name = plan->name;

    bool keep = keep_alive && !caller_gone;
    if (!outcome.ok()) {
      keep = false;  // a broken answer cannot be continued on this connection
      // Tested first: when the caller has hung up, the upstream was cut on purpose, and its
      // failure must not be logged as a 502 or a time-out.
      if (watch_.caller_gone() || caller_gone) {
        entry.error = "调用方已断开";
      } else if (watch_.timed_out() && !head_written) {
        entry.status = 504;
        entry.error = "upstream_timeout";
        reply_error(socket_, 504, "Gateway Timeout", "上游网关在 " + std::to_string(shared_.limits.upstream.idle.count()) + " 秒内没有应答", "upstream_timeout", "upstream_timeout", false);
      } else if (!head_written) {
        // The test is head_written, not whether a head was built: one still held in `pending` has
        // not reached the caller, so it is dropped and the 502 goes out in its place.
        entry.status = 502;
        entry.error = vornic::utf8::clip(outcome.error(), 400);
        reply_error(socket_, 502, "Bad Gateway", outcome.error(), "server_error", "upstream_unreachable", false);
      } else {
        entry.error = vornic::utf8::clip(outcome.error(), 400);
      }
    } else if (!pending.empty() || (chunked && !finished)) {
      // Covers an answer whose first piece was announced but did not come, and a chunked one whose
      // last piece was not marked. The second buffer has length 5 or 0, so an answer without
      // chunked coding gets the held head alone.
      const std::array<asio::const_buffer, 2> tail = {
          asio::buffer(pending), asio::buffer("0\r\n\r\n", chunked && !finished ? 5 : 0)};
      error_code ec;
      asio::write(socket_, tail, ec);
      if (ec) keep = false;
    }
    entry.duration_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    entry.input_tokens = usage.input_tokens();
    entry.output_tokens = usage.output_tokens();
    // Requests turned away by refuse() do not come this far and leave no entry.
    shared_.log->add(std::move(entry));
    return keep;
  }

  static bool presented_via_x_api_key(const Caller& caller) { return caller.presented.via_x_api_key; }
  // A binding to a plan that is not in the list falls back to the default plan, so its requests
  // are not reported as failovers from an unknown one.
  static std::string intended_plan_id(const Caller& caller, const ForwardConfig& config) {
    for (const PlanRoute& plan : config.plans)
      if (!caller.plan_id.empty() && plan.id == caller.plan_id) return plan.id;
    return config.default_plan_id;
  }
  static std::string plan_name(const ForwardConfig& config, const std::string& id) {
    for (const PlanRoute& plan : config.plans)
      if (plan.id == id) return plan.name;
    return "";
  }

  Shared& shared_;
  tcp::socket& socket_;
  ConnectionWatch watch_;
  beast::flat_buffer buffer_;
  // Members are destroyed from the last up, so the session must stay declared below the watch it
  // was given.
  std::unique_ptr<UpstreamSession> session_;
};

// Makes room for a new connection when the connections without a key are at their cap: the one
// that has waited longest is closed.
void evict_oldest_unauthenticated(Shared& shared) {
  // The lock covers both the search and evict(), which expects it held. With connections opened at
  // 100, 200 and 300 and the first already keyed, the one at 200 is closed. The count drops when
  // its thread ends, not here.
  std::lock_guard lock(shared.watch_mutex);
  ConnectionWatch* oldest = nullptr;
  for (ConnectionWatch* watch : shared.watches) {
    if (watch->evictable() && (!oldest || watch->opened_ms() < oldest->opened_ms())) oldest = watch;
  }
  if (oldest) oldest->evict();
}

// Accepts one connection and arms itself again from the handler. The limits are checked and the
// counts raised on the one io thread, so two arrivals cannot both take the last place.
void accept_next(const std::shared_ptr<Shared>& shared) {
  shared->acceptor->async_accept([shared](const error_code& ec, tcp::socket socket) {
    // After an abort or a stop nothing is armed again, which lets ioc.run() return and the thread
    // be joined. Other accept errors just move on to the next accept.
    if (ec == asio::error::operation_aborted || shared->stopping.load()) return;
    if (!ec) {
      if (shared->connections.load() >= static_cast<int>(shared->limits.max_connections)) {
        reply_error(socket, 503, "Service Unavailable", "本地网关当前连接数已满, 请稍后重试", "server_error", "too_many_connections", false);
        error_code ignored;
        socket.close(ignored);
      } else {
        if (shared->unauthenticated.load() >= static_cast<int>(shared->limits.max_unauthenticated))
          evict_oldest_unauthenticated(*shared);
        shared->connections.fetch_add(1);
        shared->unauthenticated.fetch_add(1);
        auto held = std::make_shared<tcp::socket>(std::move(socket));
        std::thread([shared, held]() mutable {
#ifdef __linux__
          ::pthread_setname_np(::pthread_self(), "vn-gateway");  // seen in top -H and the benchmark
#endif
          {
            // The inner block destroys the Connection, and with it the watch, before the socket it
            // refers to is released and the place is given back.
            Connection connection(*shared, *held);
            connection.serve();
          }
          held.reset();
          shared->connections.fetch_sub(1);
        }).detach();
      }
    }
    accept_next(shared);
  });
}

}  // namespace

ProxyServer::ProxyServer(ServerLimits limits, std::shared_ptr<RequestLog> log)
    : shared_(std::make_shared<Shared>(limits, std::move(log))) {}

RequestLog& ProxyServer::log() const { return *shared_->log; }

ProxyServer::~ProxyServer() { stop(); }

vornic::Result<void> ProxyServer::start(const std::string& bind_address, std::uint16_t port) {
  Shared& s = *shared_;
  // A stopped server cannot start again because `stopping` stays set; a start that failed leaves
  // both flags clear and may be tried again, with another port for instance.
  if (s.running.load() || s.stopping.load()) return vornic::fail("本地网关已经启动过");
  error_code ec;
  const auto address = asio::ip::make_address(bind_address, ec);
  if (ec) return vornic::fail("本地网关的监听地址无效: " + bind_address);
  const tcp::endpoint endpoint(address, port);
  s.acceptor.emplace(s.ioc);
  s.acceptor->open(endpoint.protocol(), ec);
  if (!ec) {
#ifdef _WIN32
    // Windows lets a second socket take a port with SO_REUSEADDR; claim it exclusively instead.
    using exclusive = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    s.acceptor->set_option(exclusive(true), ec);
#else
    s.acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    s.acceptor->bind(endpoint, ec);
  }
  if (!ec) s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    const std::string where = std::to_string(port);
    s.acceptor.reset();
    if (ec == asio::error::address_in_use)
      return vornic::fail("端口 " + where + " 已被其他程序占用，本地网关无法启动 (请换一个端口或关闭占用它的程序)");
    if (ec == asio::error::access_denied)
      return vornic::fail("没有权限监听端口 " + where + "，本地网关无法启动");
    return vornic::fail("本地网关无法监听 " + bind_address + ":" + where + ": " + ec.message());
  }
  // Read back from the socket: with port 0 the system picks a free one, and bound_port() reports
  // that.
  s.port = s.acceptor->local_endpoint().port();
  s.running.store(true);
  // Must come before the io thread starts, as run() returns at once when nothing is pending.
  accept_next(shared_);
  auto shared = shared_;
  s.accept_thread = std::thread([shared] { shared->ioc.run(); });
  s.reaper_thread = std::thread([shared] {
    // The mutex is held except inside the two waits, so watches cannot appear or vanish during the
    // walk below.
    std::unique_lock lock(shared->watch_mutex);
    while (!shared->stopping.load()) {
      // Deadlines are checked four times a second while connections are open; an idle gateway
      // (the program waiting in the tray) does not wake at all.
      if (shared->watches.empty())
        shared->reaper_wake.wait(lock, [&] { return shared->stopping.load() || !shared->watches.empty(); });
      else
        shared->reaper_wake.wait_for(lock, std::chrono::milliseconds(250));
      const std::int64_t now = now_ms();
      const bool force = shared->stopping.load();
      for (ConnectionWatch* watch : shared->watches) watch->expire_if_due(now, force);
    }
  });
  return {};
}

void ProxyServer::stop() {
  Shared& s = *shared_;
  // The exchange lets one caller through, so the destructor does nothing after an explicit stop()
  // or without a successful start().
  if (!s.running.exchange(false)) return;
  s.stopping.store(true);
  auto shared = shared_;
  // The acceptor is closed on the io thread, because an asio object must not be used from two
  // threads at once; closing it aborts the pending accept.
  asio::post(s.ioc, [shared] {
    error_code ec;
    shared->acceptor->close(ec);
  });
  if (s.accept_thread.joinable()) s.accept_thread.join();
  {
    // With the accept thread joined, no more connection threads are created. One that registers
    // its watch after this pass finds `stopping` set and leaves serve() before reading.
    std::lock_guard lock(s.watch_mutex);
    for (ConnectionWatch* watch : s.watches) watch->expire_if_due(now_ms(), true);
  }
  // The mutex was taken after `stopping` was set, so the reaper is either waiting and gets this
  // wake, or sees the flag at its next check.
  s.reaper_wake.notify_all();
  if (s.reaper_thread.joinable()) s.reaper_thread.join();
}

bool ProxyServer::running() const { return shared_->running.load(); }

std::uint16_t ProxyServer::bound_port() const { return shared_->port; }

void ProxyServer::set_config(ForwardConfig config) {
  // Built outside the lock, so the lock covers just the pointer's exchange; requests under way
  // finish with the config they hold.
  auto next = std::make_shared<const ForwardConfig>(std::move(config));
  std::lock_guard lock(shared_->config_mutex);
  shared_->config = std::move(next);
}

ServerCounters ProxyServer::counters() const {
  ServerCounters out;
  out.total_requests = shared_->total.load();
  out.active = shared_->active.load();
  const std::int64_t second = now_ms() / 1000;
  std::uint64_t recent = 0;
  {
    std::lock_guard lock(shared_->rate_mutex);
    for (const auto& [at, count] : shared_->buckets) {
      // The running second is left out because its count is not complete. At second 100 the slots
      // for 90 to 99 count, and 25 requests among them give 2.5 per second; older leftovers fail
      // the lower bound.
      if (at < second && at >= second - 10) recent += count;  // the last ten whole seconds
    }
  }
  out.requests_per_second = static_cast<double>(recent) / 10.0;
  return out;
}

}  // namespace gateway
