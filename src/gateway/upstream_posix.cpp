// The upstream session on Linux: HTTP/1.1 through Beast, TLS through OpenSSL (system trust
// store, host name checked, SNI sent). One connection per session, kept open between requests.
#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "gateway/upstream.h"

#include <poll.h>

namespace gateway {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

ssl::context& tls_context() {
  static ssl::context context = [] {
    ssl::context ctx(ssl::context::tls_client);
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                    ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    error_code ec;
    ctx.set_default_verify_paths(ec);
    ctx.set_verify_mode(ssl::verify_peer);
    return ctx;
  }();
  return context;
}

std::string endpoint_key(const UpstreamTarget& t) {
  return (t.tls ? "https://" : "http://") + t.host + ":" + std::to_string(t.port);
}

class BeastSession final : public UpstreamSession {
 public:
  BeastSession(SocketWatch& watch, const UpstreamTimeouts& timeouts)
      : watch_(watch), timeouts_(timeouts) {}
  ~BeastSession() override { close(); }

  vornic::Result<void> exchange(const UpstreamTarget& target, const UpstreamRequest& request,
                                const OnHead& on_head, const OnData& on_data) override {
    if (auto safe = check_request(request); !safe.ok()) return safe;
    // A kept-open connection that the far side closed meanwhile (or that holds stray bytes) is
    // not used: its end shows as readable before anything is sent.
    bool reused = connected_to_ == endpoint_key(target) && still_open();
    if (!reused) {
      close();
      if (auto opened = open(target); !opened.ok()) return opened;
    }
    for (int attempt = 0;; ++attempt) {
      Outcome outcome = tls_ ? run(*tls_, target, request, on_head, on_data)
                             : run(*plain_, target, request, on_head, on_data);
      if (outcome.result.ok() || outcome.head_sent) {
        if (!outcome.result.ok() || !outcome.keep_alive) close();
        return outcome.result;
      }
      close();
      // A reused connection may have been closed by the far side just as the request went out.
      // Only a request that may be repeated is sent again: the upstream may have received (and
      // billed) a POST it never answered.
      if (!reused || attempt > 0 || !repeatable(request.method)) return outcome.result;
      if (auto opened = open(target); !opened.ok()) return opened;
    }
  }

 private:
  static bool repeatable(const std::string& method) {
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
  }

  // Every field goes out as text: none may hold a line break or another control character.
  static vornic::Result<void> check_request(const UpstreamRequest& request) {
    const auto clean = [](std::string_view text) {
      return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7f;
      });
    };
    bool ok = clean(request.method) && clean(request.target) &&
              request.target.find_first_of(" \t") == std::string::npos;
    for (const auto& [name, value] : request.headers) ok = ok && clean(name) && clean(value);
    if (!ok) return vornic::fail("请求中含有控制字符, 未转发");
    return {};
  }

  // True when the kept connection shows neither an end nor unread bytes.
  bool still_open() {
    if (!plain_ && !tls_) return false;
    if (buffer_.size() > 0) return false;
    tcp::socket& socket = lowest();
    error_code ec;
    if (socket.available(ec) > 0 || ec) return false;
    pollfd watch{};
    watch.fd = socket.native_handle();
    watch.events = POLLIN;
    return ::poll(&watch, 1, 0) == 0;
  }

  struct Outcome {
    vornic::Result<void> result;
    bool head_sent = false;
    bool keep_alive = false;
  };

  tcp::socket& lowest() { return tls_ ? tls_->next_layer() : *plain_; }

  void close() {
    if (!plain_ && !tls_) return;
    tcp::socket& socket = lowest();
    if (socket.is_open()) {
      watch_.detach(static_cast<std::intptr_t>(socket.native_handle()));
      error_code ec;
      socket.shutdown(tcp::socket::shutdown_both, ec);
      socket.close(ec);
    }
    plain_.reset();
    tls_.reset();
    connected_to_.clear();
    buffer_.clear();
  }

  vornic::Result<void> open(const UpstreamTarget& target) {
    error_code ec;
    tcp::resolver resolver(ioc_);
    auto results = resolver.resolve(target.host, std::to_string(target.port), ec);
    if (ec) return vornic::fail("无法解析上游网关主机 " + target.host + ": " + ec.message());
    tcp::socket socket(ioc_);
    error_code last = asio::error::host_not_found;
    for (const auto& entry : results) {
      socket.open(entry.endpoint().protocol(), ec);
      if (ec) {
        last = ec;
        continue;
      }
      watch_.attach(static_cast<std::intptr_t>(socket.native_handle()));
      watch_.arm(timeouts_.connect);
      socket.connect(entry.endpoint(), ec);
      if (!ec) {
        last = {};
        break;
      }
      last = ec;
      watch_.detach(static_cast<std::intptr_t>(socket.native_handle()));
      socket.close(ec);
    }
    if (last) return vornic::fail("无法连接上游网关 " + target.host_header() + ": " + last.message());
    socket.set_option(tcp::no_delay(true), ec);
    if (!target.tls) {
      plain_.emplace(std::move(socket));
    } else {
      tls_ = std::make_unique<ssl::stream<tcp::socket>>(std::move(socket), tls_context());
      SSL_set_tlsext_host_name(tls_->native_handle(), target.host.c_str());
      tls_->set_verify_mode(ssl::verify_peer);
      tls_->set_verify_callback(ssl::host_name_verification(target.host));
      tls_->handshake(ssl::stream_base::client, ec);
      if (ec) {
        close();
        return vornic::fail("与上游网关 " + target.host_header() + " 的 TLS 握手失败: " + ec.message());
      }
    }
    connected_to_ = endpoint_key(target);
    return {};
  }

  template <class Stream>
  Outcome run(Stream& stream, const UpstreamTarget& target, const UpstreamRequest& request,
              const OnHead& on_head, const OnData& on_data) {
    Outcome outcome{vornic::Result<void>{}};
    error_code ec;
    // The head is written as text and sent with the body in one gather write (no serializer, no
    // copy of the body). Every field comes from a parsed request, so none holds a line break.
    std::string head_text;
    head_text.reserve(512);
    head_text.append(request.method).append(" ").append(request.target).append(" HTTP/1.1\r\nHost: ");
    head_text.append(target.host_header()).append("\r\n");
    for (const auto& [name, value] : request.headers) head_text.append(name).append(": ").append(value).append("\r\n");
    const bool bodiless = request.body.empty() && (request.method == "GET" || request.method == "HEAD" ||
                                                   request.method == "DELETE" || request.method == "OPTIONS");
    if (!bodiless) head_text.append("Content-Length: ").append(std::to_string(request.body.size())).append("\r\n");
    head_text.append("Connection: keep-alive\r\n\r\n");
    watch_.arm(timeouts_.idle);
    const std::array<asio::const_buffer, 2> pieces = {asio::buffer(head_text), asio::buffer(request.body)};
    asio::write(stream, pieces, ec);
    if (ec) {
      outcome.result = vornic::fail("向上游网关发送请求失败: " + ec.message());
      return outcome;
    }

    // Interim answers (100 Continue, 103 Early Hints) come before the real one: they are read
    // and dropped, so the caller gets the final answer and the next answer on this connection
    // belongs to the next request.
    std::optional<http::response_parser<http::buffer_body>> interim_or_final;
    for (int interim = 0;; ++interim) {
      interim_or_final.emplace();
      interim_or_final->header_limit(64 * 1024);
      interim_or_final->body_limit((std::numeric_limits<std::uint64_t>::max)());
      if (request.method == "HEAD") interim_or_final->skip(true);
      http::read_header(stream, buffer_, *interim_or_final, ec);
      if (ec) {
        outcome.result = vornic::fail("上游网关没有应答: " + ec.message());
        return outcome;
      }
      const unsigned status = interim_or_final->get().result_int();
      if (status < 100 || status >= 200 || status == 101) break;
      if (interim >= 16) {
        outcome.result = vornic::fail("上游网关只发来临时应答");
        return outcome;
      }
    }
    http::response_parser<http::buffer_body>& parser = *interim_or_final;
    UpstreamHead head;
    const auto& response = parser.get();
    head.status = static_cast<int>(response.result_int());
    head.reason = std::string(response.reason());
    const std::string_view connection_field = response[http::field::connection];
    for (const auto& field : response) {
      if (is_hop_by_hop(field.name_string()) || named_in_connection(connection_field, field.name_string())) continue;
      head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    if (auto length = parser.content_length()) head.content_length = *length;
    if (parser.is_done() && !head.content_length) head.content_length = 0;
    head.body_ready = !parser.is_done() && buffer_.size() > 0;
    outcome.head_sent = true;
    if (!on_head(head)) {
      outcome.result = vornic::fail("调用方已断开");
      return outcome;
    }
    // Everything the socket delivered at once is parsed before it is passed on (eager: all the
    // chunks of one read, not one chunk per pass), and what was parsed goes out before the next
    // read from the socket, which may wait. An answer of many small chunks that arrive together
    // costs one write to the caller instead of one per chunk.
    parser.eager(true);
    std::array<char, 16 * 1024> chunk;
    std::size_t filled = 0;
    const auto pass_on = [&](bool last) {
      const std::string_view piece(chunk.data(), filled);
      filled = 0;
      return on_data(piece, last);
    };
    bool need_read = buffer_.size() == 0;
    while (!parser.is_done()) {
      if (need_read) {
        if (filled > 0 && !pass_on(false)) {
          outcome.result = vornic::fail("调用方已断开");
          return outcome;
        }
        watch_.arm(timeouts_.idle);
        const std::size_t got = stream.read_some(buffer_.prepare(64 * 1024), ec);
        buffer_.commit(got);
        if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
          ec = {};
          parser.put_eof(ec);  // fine for an answer that ends with the connection, else an error
          if (ec) {
            outcome.result = vornic::fail("上游网关的应答中断: " + ec.message());
            return outcome;
          }
          break;
        }
        if (ec) {
          outcome.result = vornic::fail("上游网关的应答中断: " + ec.message());
          return outcome;
        }
      }
      parser.get().body().data = chunk.data() + filled;
      parser.get().body().size = chunk.size() - filled;
      const std::size_t used = parser.put(buffer_.data(), ec);
      buffer_.consume(used);
      filled = chunk.size() - parser.get().body().size;
      need_read = buffer_.size() == 0;
      if (ec == http::error::need_more) {
        ec = {};
        need_read = true;
      } else if (ec == http::error::need_buffer) {  // the piece is full: pass it on
        ec = {};
        if (!pass_on(parser.is_done())) {
          outcome.result = vornic::fail("调用方已断开");
          return outcome;
        }
      } else if (ec) {
        outcome.result = vornic::fail("上游网关的应答中断: " + ec.message());
        return outcome;
      }
    }
    if (filled > 0 && !pass_on(true)) {
      outcome.result = vornic::fail("调用方已断开");
      return outcome;
    }
    outcome.keep_alive = parser.keep_alive();
    return outcome;
  }

  asio::io_context ioc_;
  SocketWatch& watch_;
  UpstreamTimeouts timeouts_;
  std::optional<tcp::socket> plain_;
  std::unique_ptr<ssl::stream<tcp::socket>> tls_;
  std::string connected_to_;
  beast::flat_buffer buffer_;
};

}  // namespace

std::unique_ptr<UpstreamSession> make_upstream_session(SocketWatch& watch,
                                                       const UpstreamTimeouts& timeouts) {
  return std::make_unique<BeastSession>(watch, timeouts);
}

}  // namespace gateway
