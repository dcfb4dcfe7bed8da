// The proxy server in front of a small upstream on the loopback address, inside the test process.
// Runs everywhere the suite runs, Windows (WinHTTP upstream, under Wine) included: the upstream
// is Asio, the callers plain sockets.
#include "gateway/proxy_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <mutex>
#include <thread>

#include "support/sandbox_process.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using testing_support::http_request;

constexpr const char* kLocalKey = "sk-local-loopback-test-key-0000000000000000";
// Differs from the local key, so the tests can see that the proxy exchanged one for the other.
constexpr const char* kPlanKey = "sk-vn-loopback-plan-key";

// Gives the same text on each call, so the upstream can send it and a test can build it again to
// compare. The numbered lines differ, so a lost or swapped piece shows. The size is checked before
// each line is added: the result has at least 204800 bytes and runs over by less than one line.
std::string big_body() {
  std::string body;
  for (int i = 0; body.size() < 200 * 1024; ++i) body += "line " + std::to_string(i) + "\n";
  return body;
}

// One request as the upstream read it. A header field that was not sent is an empty string here.
struct Seen {
  std::string method, target, authorization, api_key, body, host;
};

// An upstream that records what reached it and answers by path:
//   /v1/stream      six server-sent events, 80 ms apart, chunked
//   /v1/models      a JSON list with a length
//   /v1/limited     429 with a Retry-After field
//   /v1/big         200 KiB with a length (more than one piece on the way back)
//   /v1/until-close a body with neither length nor chunks: it ends when the connection closes
//   anything else   404
class LoopbackUpstream {
 public:
  // The acceptor listens on a port chosen by the system as soon as it is built, so callers can
  // connect before the accept thread runs. That thread starts last, when all the members it uses
  // exist.
  LoopbackUpstream() : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackUpstream() {
    // Must be set before the wake-up connection below, or the loop would serve that connection and
    // block in accept again.
    stopping_ = true;
    boost::system::error_code ec;
    // Wake the blocking accept with one last connection.
    tcp::socket poke(ioc_);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    // Only the accept thread adds to connections_. Once it has been joined, the list can be walked
    // without a lock.
    thread_.join();
    for (auto& t : connections_) t.join();
  }
  unsigned short port() const { return port_; }
  // Returns a copy taken under the lock, because connection threads may still be adding entries.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      boost::system::error_code ec;
      tcp::socket socket(ioc_);
      acceptor_.accept(socket, ec);
      if (ec || stopping_) break;
      // Each connection gets its own thread and owns its socket, so a slow stream does not hold up
      // the next accept. The lambda is mutable because serve() needs a socket it can change.
      connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(s); });
    }
  }

  // One answer per connection, then the connection closes: a caller that keeps idle connections
  // for reuse (WinHTTP does, for half a minute under Wine) cannot hold the test's end up.
  void serve(tcp::socket& socket) {
    boost::beast::flat_buffer buffer;
    {
      boost::system::error_code ec;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, ec);
      if (ec) return;
      {
        // The request is recorded before any answer is written, so a test that has its answer will
        // find the entry in seen(). The inner scope releases the lock before the slow writes.
        std::lock_guard lock(mutex_);
        seen_.push_back({std::string(request.method_string()), std::string(request.target()),
                         std::string(request[http::field::authorization]), std::string(request["x-api-key"]),
                         request.body(), std::string(request[http::field::host])});
      }
      // The target includes the query and is compared whole, so "/v1/echo?x=1" ends in the 404
      // branch.
      const std::string target(request.target());
      if (target == "/v1/stream") {
        asio::write(socket, asio::buffer(std::string_view(
                                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n"
                                "Connection: close\r\n\r\n")), ec);
        // A failed write ends the events early, for instance when the proxy has closed the
        // connection.
        for (int i = 0; i < 6 && !ec; ++i) {
          const std::string event = "data: {\"n\":" + std::to_string(i) + "}\n\n";
          char size[16];
          // Chunk sizes are hexadecimal. The event for 0 has 15 bytes, its two newlines included,
          // so its size line is "f".
          std::snprintf(size, sizeof size, "%zx\r\n", event.size());
          asio::write(socket, asio::buffer(std::string(size) + event + "\r\n"), ec);
          std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
        asio::write(socket, asio::buffer(std::string_view("0\r\n\r\n")), ec);
      } else if (target == "/v1/until-close") {
        asio::write(socket, asio::buffer(std::string_view(
                                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nfirst part, ")), ec);
        // The pause makes it likely that the two parts reach the proxy in separate reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        asio::write(socket, asio::buffer(std::string_view("last part")), ec);
      } else {
        http::response<http::string_body> response;
        response.version(11);
        if (target == "/v1/models") {
          response.result(http::status::ok);
          response.set(http::field::content_type, "application/json");
          response.body() = R"({"object":"list","data":[{"id":"gpt-5.2"}]})";
        } else if (target == "/v1/big") {
          response.result(http::status::ok);
          response.body() = big_body();
        } else if (target == "/v1/limited") {
          response.result(http::status::too_many_requests);
          response.set(http::field::retry_after, "7");
          response.body() = R"({"error":{"message":"slow down"}})";
        } else {
          response.result(http::status::not_found);
          response.body() = "{}";
        }
        // Both calls shape the head and must come before the write. prepare_payload takes
        // Content-Length from the body, so it has to follow the branches that set the body.
        response.keep_alive(false);
        response.prepare_payload();
        http::write(socket, response, ec);
      }
    }
    boost::system::error_code ignored;
    // Ends the sending side after the bytes already written. For /v1/until-close this is the only
    // sign that the body is complete.
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }

  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

class ProxyLoopbackTest : public ::testing::Test {
 protected:
  // The upstream is a member and already listening here, so its port can go into the forward URL.
  // The configuration is set before the server starts, so the first request finds it in place.
  void SetUp() override {
    gateway::ForwardConfig config;
    config.local_key = kLocalKey;
    config.upstream = gateway::parse_upstream_url("http://127.0.0.1:" + std::to_string(upstream_.port()) + "/v1").value();
    config.upstream_key = kPlanKey;
    server_.set_config(config);
    const auto started = server_.start("127.0.0.1", 0);
    ASSERT_TRUE(started.ok()) << started.error();
  }

  // Adds no key by itself: each test passes the headers it needs, with the key in either form,
  // wrong, or left out.
  testing_support::HttpAnswer call(const std::string& method, const std::string& path,
                                   std::vector<std::pair<std::string, std::string>> headers, const std::string& body = "") {
    return http_request("127.0.0.1", server_.bound_port(), method, path, headers, body);
  }

  // Declared before the server, so it is built first and destroyed last: the proxy never outlives
  // the upstream it forwards to.
  LoopbackUpstream upstream_;
  gateway::ProxyServer server_;
};

TEST_F(ProxyLoopbackTest, StreamsEachEventAsItArrivesWithThePlanKey) {
  const auto answer = call("POST", "/v1/stream", {{"Authorization", std::string("Bearer ") + kLocalKey}}, R"({"stream":true})");
  // The transport error is checked first, because without a complete answer the checks that follow
  // would tell little.
  ASSERT_EQ(answer.error, "");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "text/event-stream");
  for (int i = 0; i < 6; ++i)
    EXPECT_NE(answer.body.find("data: {\"n\":" + std::to_string(i) + "}\n\n"), std::string::npos) << answer.body;
  // 80 ms between events upstream: they reach the caller spread over the same time, not at once.
  ASSERT_GE(answer.pieces.size(), 4u);
  // The first and last events leave the upstream about 400 ms apart, five gaps of 80 ms. The
  // bounds of 250 ms and four pieces leave room for a late start and for neighbours that arrive
  // together, yet fail if the proxy collects the whole stream first.
  EXPECT_GT(answer.pieces.back().first - answer.pieces.front().first, 250.0);
  const auto seen = upstream_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].authorization, std::string("Bearer ") + kPlanKey);
  EXPECT_EQ(seen[0].body, R"({"stream":true})");
  // The Host field must name the upstream, not the address at which the caller reached the proxy.
  EXPECT_EQ(seen[0].host, "127.0.0.1:" + std::to_string(upstream_.port()));
}

TEST_F(ProxyLoopbackTest, PassesAnswersAndBodiesThrough) {
  // An empty `header` means that no answer field is checked. `in_body` need only occur somewhere
  // in the answer.
  struct Case {
    std::string method, path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status;
    std::string header, header_value, in_body;
    std::string authorization, api_key;  // what the upstream must see
  };
  const std::string bearer = std::string("Bearer ") + kLocalKey;
  // 300 KiB, so the request body too is likely to pass through the proxy in more than one piece.
  const std::string big(300 * 1024, 'q');
  // The cases run in this order against one upstream, so a case's index is also the index of its
  // entry in seen().
  const std::vector<Case> cases = {
      {"GET", "/v1/models", {{"Authorization", bearer}}, "", 200, "Content-Type", "application/json", "\"gpt-5.2\"",
       std::string("Bearer ") + kPlanKey, ""},
      {"POST", "/v1/limited", {{"x-api-key", kLocalKey}}, "{}", 429, "Retry-After", "7", "slow down", "", kPlanKey},
      // Claude's protocol: the key goes upstream in the form the caller used.
      {"POST", "/v1/messages/count_tokens", {{"x-api-key", kLocalKey}, {"anthropic-version", "2023-06-01"}}, R"({"model":"claude-opus-5"})",
       404, "", "", "{}", "", kPlanKey},
      {"POST", "/v1/messages?beta=true", {{"Authorization", bearer}}, R"({"model":"claude-opus-5"})", 404, "", "", "{}",
       std::string("Bearer ") + kPlanKey, ""},
      {"POST", "/v1/echo?x=1", {{"Authorization", bearer}, {"Content-Type", "application/json"}}, big, 404, "", "", "{}",
       std::string("Bearer ") + kPlanKey, ""},
      {"GET", "/v1/big", {{"Authorization", bearer}}, "", 200, "Content-Length", std::to_string(big_body().size()), big_body(),
       std::string("Bearer ") + kPlanKey, ""},
      {"GET", "/v1/until-close", {{"Authorization", bearer}}, "", 200, "Content-Type", "text/plain", "first part, last part",
       std::string("Bearer ") + kPlanKey, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.path);
    const auto answer = call(c.method, c.path, c.headers, c.body);
    ASSERT_EQ(answer.error, "");
    EXPECT_EQ(answer.status, c.status);
    if (!c.header.empty()) {
      EXPECT_EQ(answer.header(c.header), c.header_value);
    }
    // Prints only the first 300 characters on failure, as some answers are 200 KiB long.
    EXPECT_NE(answer.body.find(c.in_body), std::string::npos) << answer.body.substr(0, 300);
    const auto seen = upstream_.seen();
    // Exactly one new entry per call: the request got through and was not sent twice. The check
    // also guards the index used below.
    ASSERT_EQ(seen.size(), i + 1);
    EXPECT_EQ(seen[i].target, c.path);
    // Both key fields are compared in every case. The one the caller did not use must be empty, so
    // a key sent in both forms fails.
    EXPECT_EQ(seen[i].authorization, c.authorization);
    EXPECT_EQ(seen[i].api_key, c.api_key);
    EXPECT_EQ(seen[i].body.size(), c.body.size());
    // Compared as a plain condition, since EXPECT_EQ would print both bodies on a mismatch, up to
    // 300 KiB each.
    EXPECT_TRUE(seen[i].body == c.body);
  }
}

TEST_F(ProxyLoopbackTest, AWrongKeyNeverReachesTheUpstream) {
  // No key at all, an unknown key, and the plan key. The last shows that the key which opens the
  // upstream does not open the proxy.
  for (const auto& headers : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {}, {{"Authorization", "Bearer sk-local-wrong"}}, {{"Authorization", std::string("Bearer ") + kPlanKey}}}) {
    EXPECT_EQ(call("GET", "/v1/models", headers).status, 401);
  }
  // The upstream would have recorded a request before answering it, so an empty list shows that
  // all three were refused in the proxy.
  EXPECT_TRUE(upstream_.seen().empty());
}

TEST_F(ProxyLoopbackTest, AnUpstreamThatIsGoneGives502WithoutTheKey) {
  gateway::ForwardConfig config;
  config.local_key = kLocalKey;
  config.upstream = gateway::parse_upstream_url("http://127.0.0.1:" + std::to_string(testing_support::free_port()) + "/v1").value();
  config.upstream_key = kPlanKey;
  // Moves the running server to a port on which no upstream was started. The fixture's own
  // upstream stays up but is no longer the target.
  server_.set_config(config);
  const auto answer = call("GET", "/v1/models", {{"Authorization", std::string("Bearer ") + kLocalKey}});
  EXPECT_EQ(answer.status, 502);
  // The error answer goes to the caller, who knows only the local key, so the plan key must not
  // appear in its text.
  EXPECT_EQ(answer.body.find(kPlanKey), std::string::npos);
}

}  // namespace
