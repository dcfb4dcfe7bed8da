// Test helpers for the proxy server: an upstream scripted per test (raw bytes on a loopback
// socket) and a raw caller, so that what goes over the wire is exactly what a case needs.
// Portable: the suite runs them on Linux and, under Wine, on Windows.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <poll.h>
#endif

namespace gateway_testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Waits up to `limit` for `socket` to have bytes to read or to end; true when it does.
inline bool wait_readable(tcp::socket& socket, std::chrono::milliseconds limit) {
  const int ms = static_cast<int>(std::max<long long>(limit.count(), 0));
#ifdef _WIN32
  WSAPOLLFD probe{};
  probe.fd = socket.native_handle();
  probe.events = POLLRDNORM;
  return ::WSAPoll(&probe, 1, ms) > 0;
#else
  pollfd probe{socket.native_handle(), POLLIN, 0};
  return ::poll(&probe, 1, ms) > 0;
#endif
}

// Whether the suite runs under Wine (whose WinHTTP differs from Windows' in places).
inline bool under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// One read once `wait_readable` said so: the bytes read, 0 when the far end closed or failed.
inline std::size_t read_ready(tcp::socket& socket, char* out, std::size_t size) {
  boost::system::error_code ec;
  const std::size_t n = socket.read_some(asio::buffer(out, size), ec);
  return ec ? 0 : n;
}

struct Received {
  int connection = 0;  // which upstream connection (0, 1, ...)
  std::string method, target, body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (boost::beast::iequals(k, name)) return v;
    return "";
  }
};

// An upstream whose every connection runs `script`: it reads requests with `next()` and writes
// whatever raw bytes the case needs.
class ScriptedUpstream {
 public:
  struct Line {
    tcp::socket& socket;
    boost::beast::flat_buffer buffer;
    ScriptedUpstream& owner;
    int index;
    // The next request on this connection; nullopt when the connection ended.
    std::optional<Received> next() {
      // Waits in slices: a connection its peer keeps idle for reuse (WinHTTP does) must not hold
      // a stopping upstream up (under Wine, shutting the socket down does not wake the read).
      while (buffer.size() == 0 && !wait_readable(socket, std::chrono::milliseconds(100)))
        if (owner.stopping_) return std::nullopt;
      boost::system::error_code ec;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, ec);
      if (ec) return std::nullopt;
      Received got{index, std::string(request.method_string()), std::string(request.target()), request.body(), {}};
      for (const auto& f : request) got.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      std::lock_guard lock(owner.mutex_);
      owner.received_.push_back(got);
      return got;
    }
    void write(std::string_view bytes) {
      boost::system::error_code ec;
      asio::write(socket, asio::buffer(bytes), ec);
    }
  };
  using Script = std::function<void(Line&)>;

  explicit ScriptedUpstream(Script script)
      : script_(std::move(script)), acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
      for (int index = 0; !stopping_; ++index) {
        boost::system::error_code ec;
        auto socket = std::make_shared<tcp::socket>(ioc_);
        acceptor_.accept(*socket, ec);
        if (ec || stopping_) break;
        std::lock_guard lock(mutex_);
        sockets_.push_back(socket);
        connections_.emplace_back([this, socket, index] {
          Line line{*socket, {}, *this, index};
          script_(line);
          boost::system::error_code ignored;
          socket->shutdown(tcp::socket::shutdown_both, ignored);
        });
      }
    });
  }
  ~ScriptedUpstream() {
    stopping_ = true;
    boost::system::error_code ec;
    tcp::socket poke(ioc_);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    thread_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      for (auto& s : sockets_) s->shutdown(tcp::socket::shutdown_both, ec);
      threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
  }
  unsigned short port() const { return port_; }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  Script script_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<tcp::socket>> sockets_;
  std::vector<std::thread> connections_;
  std::vector<Received> received_;
};

inline std::string ok_answer(std::string_view body, std::string_view extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + std::string(extra) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Answers every request on every connection with 200 "ok".
inline void answer_ok(ScriptedUpstream::Line& line) {
  while (line.next()) line.write(ok_answer("ok"));
}

// A raw caller: writes bytes, reads what comes back until the gateway closes or `limit` passes.
class RawCaller {
 public:
  explicit RawCaller(unsigned short port) : socket_(ioc_) {
    boost::system::error_code ec;
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    connected_ = !ec;
  }
  bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(bytes), ec);
  }
  // Everything read until the far end closes (true) or `limit` passes (false).
  bool read_until_closed(std::string& out, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    char chunk[8192];
    while (Clock::now() < end) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (!wait_readable(socket_, std::max(left, std::chrono::milliseconds(1)))) continue;
      const std::size_t n = read_ready(socket_, chunk, sizeof chunk);
      if (n == 0) return true;
      out.append(chunk, n);
    }
    return false;
  }
  // Reads until `out` holds `count` complete answers with a Content-Length (or the limit passes).
  std::string read_some_for(std::chrono::milliseconds limit, std::string_view until) {
    std::string out;
    const auto end = Clock::now() + limit;
    char chunk[8192];
    while (Clock::now() < end && out.find(until) == std::string::npos) {
      if (!wait_readable(socket_, std::chrono::milliseconds(50))) continue;
      const std::size_t n = read_ready(socket_, chunk, sizeof chunk);
      if (n == 0) break;
      out.append(chunk, n);
    }
    return out;
  }
  void close() {
    boost::system::error_code ec;
    socket_.close(ec);
  }

 private:
  asio::io_context ioc_;
  tcp::socket socket_;
  bool connected_ = false;
};

}  // namespace gateway_testing
