// The proxy server against hostile callers and upstreams: each case here is a fault a careful
// proxy must not have. The upstream is scripted per test (raw bytes on a loopback socket), the
// callers are raw sockets, so that what goes over the wire is exactly what the case needs.
// The proxy's own cases run on Windows too (WinHTTP upstream, under Wine).
#include "gateway/proxy_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "gateway/scripted_upstream.h"
#include "support/sandbox_process.h"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

using gateway_testing::answer_ok;
using gateway_testing::ok_answer;
using gateway_testing::RawCaller;
using gateway_testing::ScriptedUpstream;
using gateway_testing::read_ready;
using gateway_testing::wait_readable;

// The callers present this key to the proxy, and the proxy presents kPlanKey to the upstream. The
// two differ, so a case can tell which one was on the wire.
constexpr const char* kLocalKey = "sk-local-hardening-test-key-000000000000000";
constexpr const char* kPlanKey = "sk-vn-hardening-plan-key";

// Builds a complete request as raw bytes, with the local key already in it. `extra` goes into the
// head unchanged, so each field in it must bring its own "\r\n". For example, keyed("POST",
// "/v1/one", "", "{}") ends in "Content-Length: 2", an empty line and "{}".
std::string keyed(std::string method, std::string target, std::string extra = "", std::string body = "",
                  std::string version = "HTTP/1.1") {
  std::string out = method + " " + target + " " + version + "\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kLocalKey + "\r\n";
  out += extra;
  // A POST with an empty body still states "Content-Length: 0", so its end is explicit. A GET
  // without a body carries no length at all.
  if (!body.empty() || method == "POST") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return out + "\r\n" + body;
}

class Hardening : public ::testing::Test {
 protected:
  // The upstream must already be listening, because its port goes into the forward URL here. Port
  // 0 lets the system choose the proxy's own port, which port() reads back. Each call builds a new
  // server, so a test can start one per case in a loop.
  void start(ScriptedUpstream& upstream, gateway::ServerLimits limits = {}) {
    server_ = std::make_unique<gateway::ProxyServer>(limits);
    gateway::ForwardConfig config;
    config.local_key = kLocalKey;
    config.upstream = gateway::parse_upstream_url("http://127.0.0.1:" + std::to_string(upstream.port()) + "/v1").value();
    config.upstream_key = kPlanKey;
    server_->set_config(config);
    ASSERT_TRUE(server_->start("127.0.0.1", 0).ok());
  }
  unsigned short port() const { return server_->bound_port(); }
  testing_support::HttpAnswer call(const std::string& method, const std::string& path, const std::string& body = "") {
    return testing_support::http_request("127.0.0.1", port(), method, path,
                                         {{"Authorization", std::string("Bearer ") + kLocalKey}}, body);
  }
  // Held by pointer so that looping tests can drop the proxy at the end of a pass, while that
  // pass's upstream, a local of the test body, still exists.
  std::unique_ptr<gateway::ProxyServer> server_;
};

#ifndef _WIN32  // under Wine a shut-down socket does not wake the thread reading it
TEST_F(Hardening, IdleSocketsWithoutAKeyNeverLockKeyedCallersOut) {
  ScriptedUpstream upstream(answer_ok);
  start(upstream);
  // More silent connections than the whole connection cap, reopened as the gateway drops them.
  std::vector<std::unique_ptr<RawCaller>> idle;
  // None of these callers sends a byte. The vector keeps the sockets open on this side until the
  // test ends, so they compete with the keyed calls below.
  for (int i = 0; i < 140; ++i) idle.push_back(std::make_unique<RawCaller>(port()));
  for (int i = 0; i < 5; ++i) {
    const auto answer = call("GET", "/v1/models");
    EXPECT_EQ(answer.status, 200) << answer.error << answer.body;
  }
  // Each of the five calls reached the upstream exactly once, and the silent connections caused no
  // upstream request.
  EXPECT_EQ(upstream.received().size(), 5u);
}
#endif

TEST_F(Hardening, ARequestHeadHasAShortDeadline) {
  ScriptedUpstream upstream(answer_ok);
  gateway::ServerLimits limits;
  // One second here against the five seconds allowed below: a connection still open after that
  // fails the test.
  limits.head_read = std::chrono::seconds(1);
  start(upstream, limits);
  // Both callers connect before either wait begins, so their deadlines run side by side. One sends
  // nothing, the other stops before the empty line that would end its head.
  RawCaller silent(port());
  RawCaller slow(port());
  slow.send("GET /v1/models HTTP/1.1\r\nHost: x\r\n");  // a head that never ends
  std::string ignored;
  // True means the gateway closed the connection, false that the limit passed. Whatever it may
  // write before closing is accepted.
  EXPECT_TRUE(silent.read_until_closed(ignored, std::chrono::seconds(5)));
  EXPECT_TRUE(slow.read_until_closed(ignored, std::chrono::seconds(5)));
}

TEST_F(Hardening, DotSegmentsAndEncodedSlashesAreRefusedBeforeTheV1Rule) {
  ScriptedUpstream upstream(answer_ok);
  start(upstream);
  // %2e is a dot, %2f a slash and %5c a backslash, in either letter case. So "/v1/.%2e/x" decodes
  // to "/v1/../x", which leaves /v1 although the raw text begins with it.
  for (const char* path : {"/v1/../__sandbox/state", "/v1/%2e%2e/__sandbox/state", "/v1/%2E%2e/x", "/v1/.%2e/x",
                           "/v1/./models", "/v1/models/..", "/v1/a%2fb", "/v1/a%2F..%2Fb", "/v1/a%5cb", "/v1\\..\\x",
                           "/v1/models/%2e"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call("GET", path).status, 400);
  }
  // This upstream answers every request it can read with 200, so the 400s came from the proxy
  // itself. The empty list confirms that no path was passed on first.
  EXPECT_TRUE(upstream.received().empty());
  // Dots inside a name are no segments of their own.
  EXPECT_EQ(call("GET", "/v1/models/gpt-5.2..mini").status, 200);
  ASSERT_EQ(upstream.received().size(), 1u);
  EXPECT_EQ(upstream.received()[0].target, "/v1/models/gpt-5.2..mini");
}

#ifndef _WIN32  // WinHTTP under Wine hands a 103 over as the answer: the session refuses it (502)
TEST_F(Hardening, InterimAnswersAreSkippedAndLaterAnswersStayInStep) {
  // One run of the script serves one connection, and both requests must arrive on it. On a second
  // connection the script would begin again and answer "first" to the second request.
  ScriptedUpstream upstream([](ScriptedUpstream::Line& line) {
    // The interim answers and the final 200 go out in one write, so the proxy may find all three
    // in a single read. If it took the 103 for the answer, the 200 would be left over and be read
    // as the answer to the next request.
    if (!line.next()) return;
    line.write("HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"
               "HTTP/1.1 100 Continue\r\n\r\n" + ok_answer("first"));
    if (!line.next()) return;
    line.write("HTTP/1.1 201 Created\r\nContent-Length: 6\r\n\r\nsecond");
  });
  start(upstream);
  RawCaller caller(port());
  caller.send(keyed("POST", "/v1/one", "", "{}"));
  // The wait ends at the body text, so the whole first answer is in before the second request goes
  // out on the same caller connection.
  const std::string first = caller.read_some_for(std::chrono::seconds(5), "first");
  EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first;
  EXPECT_EQ(first.find("103"), std::string::npos) << first;
  caller.send(keyed("POST", "/v1/two", "", "{}"));
  const std::string second = caller.read_some_for(std::chrono::seconds(5), "second");
  EXPECT_EQ(second.rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << second;
}
#endif

TEST_F(Hardening, ACallerThatHangsUpClosesTheUpstreamRequest) {
  struct Case {
    const char* when;
    bool mid_stream;  // the caller got the head and a first event before it hung up
    // Without an answer head the log holds 0. Once the head has gone to the caller, its 200 stays,
    // even though the stream was cut off.
    int logged_status;
  };
  for (const Case& c : {Case{"while the model thinks", false, 0}, Case{"in the middle of a stream", true, 200}}) {
    SCOPED_TRACE(c.when);
    // -1 means the upstream has not seen a close; otherwise it holds the milliseconds since the
    // script read the request. It is written on an upstream thread, hence atomic, and declared
    // before the upstream, whose destructor joins that thread.
    std::atomic<int> upstream_saw_close_ms{-1};
    ScriptedUpstream upstream([&](ScriptedUpstream::Line& line) {
      if (!line.next()) return;
      if (c.mid_stream)
        line.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
      // For up to 8 s the model thinks, or streams an event every 100 ms; a closed request ends
      // that at once.
      const auto since = Clock::now();
      char byte;
      while (Clock::now() - since < std::chrono::seconds(8)) {
        // "data: a" and two newlines make 9 bytes, the chunk size written in front.
        if (c.mid_stream) line.write("9\r\ndata: a\n\n\r\n");
        // A readable socket that yields 0 bytes has ended. The 100 ms wait also sets the pace of
        // the events.
        if (wait_readable(line.socket, std::chrono::milliseconds(100)) && read_ready(line.socket, &byte, 1) == 0) {
          upstream_saw_close_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
          return;
        }
      }
    });
    start(upstream);
    {
      RawCaller caller(port());
      caller.send(keyed("POST", "/v1/responses", "", R"({"model":"gpt-5.2","stream":true})"));
      // The hang-up must come at a known point: after the first event has reached the caller, or
      // once the upstream has the request but has answered nothing.
      if (c.mid_stream) {
        const std::string first = caller.read_some_for(std::chrono::seconds(5), "data: a");
        ASSERT_NE(first.find("data: a"), std::string::npos) << first;
      } else {
        while (upstream.received().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      caller.close();
    }
    const auto left = Clock::now();
    // Waits up to 300 times 10 ms, about 3 s, for the log entry. The script could go on for 8 s,
    // so an entry in this time cannot come from the upstream finishing by itself.
    for (int i = 0; i < 300 && server_->log().after(0).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto log = server_->log().after(0);
    ASSERT_EQ(log.size(), 1u) << "the request was still waiting for the upstream after the caller left";
    EXPECT_LT(Clock::now() - left, std::chrono::seconds(3));
    EXPECT_EQ(log[0].status, c.logged_status);
    // The expected text says that the caller has disconnected.
    EXPECT_EQ(log[0].error, "调用方已断开");
    // Closing the WinHTTP request drops its connection on Windows; Wine's WinHTTP finishes the
    // step it is in first (here: until the upstream gives up), so there the gateway only lets go.
    if (!gateway_testing::under_wine()) {
      // The log entry may come before the upstream notices the close, so it gets up to 5 s more.
      // If it never notices, the value stays -1 and the first check below fails.
      for (int i = 0; i < 100 && upstream_saw_close_ms < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_GE(upstream_saw_close_ms.load(), 0) << "the upstream request went on after the caller left";
      EXPECT_LT(upstream_saw_close_ms.load(), 3000);
    }
    server_.reset();
  }
}

TEST_F(Hardening, AnUpstreamTimeOutAnswers504WithAReason) {
  ScriptedUpstream upstream([](ScriptedUpstream::Line& line) {
    if (!line.next()) return;
    // The wait also ends when the proxy gives up and closes the connection, so the script need not
    // take its full 4 s.
    wait_readable(line.socket, std::chrono::seconds(4));  // never answers in time
  });
  gateway::ServerLimits limits;
  // Must stay well below the script's 4 s, or the upstream connection would end before the idle
  // limit is reached.
  limits.upstream.idle = std::chrono::seconds(1);
  start(upstream, limits);
  const auto answer = call("POST", "/v1/responses", "{}");
  EXPECT_EQ(answer.status, 504) << answer.error;
  // With `false` as the third argument a malformed body throws nothing. It gives a discarded
  // value, which the is_object check then reports along with the text.
  const auto body = nlohmann::json::parse(answer.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << answer.body;
  EXPECT_EQ(body["error"]["type"], "upstream_timeout");
  EXPECT_NE(body["error"]["message"].get<std::string>(), "");
}

TEST_F(Hardening, OnlyRepeatableRequestsAreResentWhenAKeptConnectionDies) {
  struct Case {
    const char* method;
    int status;
    std::size_t upstream_saw;  // how often the second request reached the upstream
  };
  // A POST may already have taken effect when the connection dies, so it must reach the upstream
  // once and fail with 502.
  std::vector<Case> cases = {Case{"POST", 502, 1}};
#ifndef _WIN32  // WinHTTP resends nothing: the GET fails like the POST
  // A GET can be repeated: the first attempt dies on the kept connection, the second is answered
  // on a new one, which makes 2.
  cases.push_back(Case{"GET", 200, 2});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // The first connection answers one request and keeps itself open, then takes the next
    // request and dies without answering; later connections answer normally.
    ScriptedUpstream upstream([](ScriptedUpstream::Line& line) {
      if (line.index == 0) {
        if (!line.next()) return;
        line.write(ok_answer("one"));
        // next() records the request before the script returns and closes the socket, so the
        // unanswered attempt is counted too.
        line.next();
        return;
      }
      answer_ok(line);
    });
    start(upstream);
    RawCaller caller(port());
    caller.send(keyed("GET", "/v1/models"));
    const std::string first = caller.read_some_for(std::chrono::seconds(5), "one");
    ASSERT_NE(first.find("200 OK"), std::string::npos) << first;
    caller.send(keyed(c.method, "/v1/charge", "", std::string(c.method) == "POST" ? "{}" : ""));
    // Each outcome has its own end mark: the body "ok" right after the head, or the closing braces
    // of the nested JSON error.
    const std::string second = caller.read_some_for(std::chrono::seconds(5), c.status == 200 ? "\r\n\r\nok" : "}}");
    EXPECT_EQ(second.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << second;
    std::size_t saw = 0;
    // The comparison adds 0 or 1, so the opening GET of /v1/models is left out of the count.
    for (const auto& r : upstream.received()) saw += r.target == "/v1/charge";
    EXPECT_EQ(saw, c.upstream_saw);
    server_.reset();
  }
}

TEST_F(Hardening, ATransferEncodingNotEndingInChunkedIsRefused) {
  ScriptedUpstream upstream(answer_ok);
  start(upstream);
  for (const char* encoding : {"gzip", "chunked, gzip", "identity"}) {
    SCOPED_TRACE(encoding);
    RawCaller caller(port());
    // With such an encoding the end of the body is unknown. If the proxy assumed an empty body,
    // the bytes after the head would run as a second request with a valid key.
    caller.send(std::string("POST /v1/responses HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ") + kLocalKey +
                "\r\nTransfer-Encoding: " + encoding + "\r\n\r\n" +
                "GET /v1/smuggled HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kLocalKey + "\r\n\r\n");
    std::string answer;
    caller.read_until_closed(answer, std::chrono::seconds(5));
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  }
  EXPECT_TRUE(upstream.received().empty());
}

TEST_F(Hardening, AnHttp10CallerGetsAPlainAnswerEndedByTheClose) {
  ScriptedUpstream upstream([](ScriptedUpstream::Line& line) {
    if (!line.next()) return;
    line.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
               "9\r\ndata: a\n\n\r\n9\r\ndata: b\n\n\r\n0\r\n\r\n");
  });
  start(upstream);
  RawCaller caller(port());
  // HTTP/1.0 knows no chunked coding, so the proxy must unpack the upstream's chunks, and only the
  // close can tell this caller where the body ends.
  caller.send(keyed("GET", "/v1/stream", "", "", "HTTP/1.0"));
  std::string answer;
  EXPECT_TRUE(caller.read_until_closed(answer, std::chrono::seconds(5)));
  const std::size_t end = answer.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << answer;
  const std::string head = answer.substr(0, end);
  EXPECT_EQ(head.find("chunked"), std::string::npos) << head;
  // The exact comparison shows that neither the sizes "9" nor the final "0" of the chunk framing
  // is left in the body.
  EXPECT_EQ(answer.substr(end + 4), "data: a\n\ndata: b\n\n");
}

TEST_F(Hardening, FieldsNamedInConnectionStayOnTheirConnection) {
  ScriptedUpstream upstream([](ScriptedUpstream::Line& line) {
    while (line.next())
      line.write("HTTP/1.1 200 OK\r\nConnection: X-Up-Hop\r\nX-Up-Hop: secret\r\nX-Up-Kept: 1\r\nContent-Length: 2\r\n\r\nok");
  });
  start(upstream);
  RawCaller caller(port());
  // X-Hop-Secret is named in Connection and must stop at the proxy, while X-Kept is not named and
  // must pass. The script above sets up the same pair for the way back. The `close` lets the read
  // below end without waiting for its limit.
  caller.send(keyed("GET", "/v1/models", "Connection: close, X-Hop-Secret\r\nX-Hop-Secret: 1\r\nX-Kept: 2\r\n"));
  std::string answer;
  caller.read_until_closed(answer, std::chrono::seconds(5));
  EXPECT_NE(answer.find("X-Up-Kept: 1"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("X-Up-Hop"), std::string::npos) << answer;
  const auto got = upstream.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("X-Kept"), "2");
  // header() gives an empty string for a field that is absent, so this checks that the field was
  // dropped.
  EXPECT_EQ(got[0].header("X-Hop-Secret"), "");
}

TEST_F(Hardening, APlanKeyWithControlCharactersNeverReachesTheUpstreamRaw) {
  ScriptedUpstream upstream(answer_ok);
  start(upstream);
  gateway::ForwardConfig config;
  config.local_key = kLocalKey;
  config.upstream = gateway::parse_upstream_url("http://127.0.0.1:" + std::to_string(upstream.port()) + "/v1").value();
  // Copied as it stands, this key would end its header field and the head, then begin a second
  // request on the upstream connection.
  config.upstream_key = "sk-vn-x\r\nContent-Length: 0\r\n\r\nGET /v1/smuggled HTTP/1.1";
  // Replaces the configuration that start() gave the running server, so the next call already uses
  // this key.
  server_->set_config(config);
  EXPECT_EQ(call("GET", "/v1/models").status, 502);
  EXPECT_TRUE(upstream.received().empty());
}

}  // namespace
