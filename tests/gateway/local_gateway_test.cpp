// The local proxy gateway against the sandbox cloud's gateway: streaming, access, key switching,
// listen address and port handling, settings.
#include "gateway/local_gateway.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/sandbox_process.h"
#include "support/temp_home.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::free_port;
using testing_support::http_request;
using testing_support::SandboxProcess;

// Requests with either plan key are answered 200 by the sandbox, so the key it records is what
// tells the two apart in the switching test.
constexpr const char* kPlanKey = "sk-vn-demo-key-0001";
constexpr const char* kOtherPlanKey = "sk-vn-demo-key-0002";

// Built on the first call and shared by the tests of this program, so recorded requests and
// scenarios outlive a single test. That is why SetUp() resets it.
SandboxProcess& sandbox() {
  static SandboxProcess process;
  return process;
}

// Gives each test its own directory, settings file, port and running gateway, with the shared
// sandbox as upstream. Tests call the gateway over real HTTP and then ask the sandbox what reached
// it.
class LocalGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp() here, yet googletest still runs TearDown(), which therefore has
    // to cope with a null gateway_ and an empty dir_.
    if (!sandbox().available()) GTEST_SKIP() << sandbox().why_unavailable();
    sandbox().reset();
    dir_ = testing_support::make_temp_dir("vornic-gateway-");
    gateway_ = std::make_unique<gateway::LocalGateway>(dir_ / "settings.json");
    port_ = free_port();
    // Hosting comes before configure(): an instance that was never hosted accepts settings but
    // reports running as false, as the settings test further down shows.
    gateway_->host();
    auto status = gateway_->configure(patch(port_, sandbox().gateway_url(), kPlanKey));
    ASSERT_TRUE(status.ok()) << status.error();
    ASSERT_TRUE(status.value()["running"].get<bool>());
    // The gateway makes the local key itself, so the tests have to read it back from the status.
    key_ = status.value()["local_key"].get<std::string>();
  }
  void TearDown() override {
    // The gateway goes first because its settings file lives in the directory removed next. The
    // error_code overload keeps a failed removal from throwing out of TearDown().
    gateway_.reset();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // Fills the fields needed to get a gateway running. Fields left unset in a patch keep their
  // current value, which is how later tests change just the key, the port or the LAN switch.
  static gateway::GatewayPatch patch(int port, std::string url, std::string key) {
    gateway::GatewayPatch p;
    p.enabled = true;
    p.port = port;
    p.upstream_url = std::move(url);
    p.upstream_key = std::move(key);
    return p;
  }

  // Adds no credentials by itself: a caller that passes no headers sends an unauthenticated
  // request, which the 401 test relies on. The headers are taken by value so Content-Type can be
  // appended to a private copy.
  testing_support::HttpAnswer post(const std::string& path, const json& body,
                                   std::vector<std::pair<std::string, std::string>> headers = {}) {
    headers.emplace_back("Content-Type", "application/json");
    return http_request("127.0.0.1", port_, "POST", path, headers, body.dump());
  }
  // Uses the key read in SetUp(), so after new_key() it still presents the old one.
  std::vector<std::pair<std::string, std::string>> bearer() const {
    return {{"Authorization", "Bearer " + key_}};
  }

  fs::path dir_;
  std::unique_ptr<gateway::LocalGateway> gateway_;
  // The port that post() talks to. It does not follow the gateway: a test that moves the listener
  // must update it by hand.
  unsigned short port_ = 0;
  std::string key_;
};

// The extra brace level around the message matters: the inner pairs become one object and the
// outer braces an array holding it, so messages[0] is addressable.
const json kChat = {{"model", "gpt-5.2"}, {"stream", true}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}};

TEST_F(LocalGatewayTest, StreamsEventsAsTheyArriveWithThePlanKey) {
  sandbox().scenario("gateway-stream-delay", {{"ms", 60}});
  const auto answer = post("/v1/chat/completions", kChat, bearer());
  ASSERT_EQ(answer.error, "");
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.header("Content-Type").find("text/event-stream"), std::string::npos);
  EXPECT_NE(answer.body.find("data: [DONE]"), std::string::npos);
  // Each event is paced 60 ms apart by the sandbox: they must reach the caller spread out, not
  // all at the end.
  ASSERT_GE(answer.pieces.size(), 8u);
  // The first member of a piece is its arrival time in milliseconds. Eight pieces have seven gaps
  // of 60 ms, about 420 ms, hence the 400 bound. A gateway that buffered the whole answer would
  // deliver everything together, leaving first close to last and failing both checks.
  const double first = answer.pieces.front().first;
  const double last = answer.pieces.back().first;
  EXPECT_GT(last - first, 400.0);
  EXPECT_LT(first, last / 2);
  const auto seen = sandbox().requests();
  ASSERT_EQ(seen.size(), 1u);
  // The caller sent the local key, so seeing the plan key here proves the gateway swapped it on
  // the way.
  EXPECT_EQ(seen[0]["key"], kPlanKey);
  EXPECT_EQ(seen[0]["path"], "/v1/chat/completions");
  EXPECT_EQ(seen[0]["stream"], true);
}

TEST_F(LocalGatewayTest, ForwardsEveryRouteWithTheCallersKeyStyle) {
  struct Case {
    std::string method, path;
    json body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string expect_in_body;
  };
  // The messages route carries the local key in x-api-key, the others as a bearer token. In both
  // styles the sandbox must see the plan key.
  const std::vector<Case> cases = {
      {"GET", "/v1/models", nullptr, bearer(), "\"object\":\"list\""},
      {"POST", "/v1/responses", {{"model", "gpt-5.2"}, {"input", "hi"}, {"stream", true}}, bearer(), "response.completed"},
      {"POST", "/v1/messages", {{"model", "claude-sonnet-4.5"}, {"max_tokens", 16}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}},
       {{"x-api-key", key_}, {"anthropic-version", "2023-06-01"}}, "\"type\":\"message\""},
      {"POST", "/v1/images/generations", {{"prompt", "a cat"}}, bearer(), "b64_json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared for each case so that the count of one below belongs to this request alone.
    sandbox().clear_requests();
    auto headers = c.headers;
    headers.emplace_back("Content-Type", "application/json");
    // A null body is sent as empty text; dumping it would send the four characters "null".
    const auto answer = http_request("127.0.0.1", port_, c.method, c.path, headers, c.body.is_null() ? "" : c.body.dump());
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_NE(answer.body.find(c.expect_in_body), std::string::npos) << answer.body.substr(0, 300);
    const auto seen = sandbox().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["key"], kPlanKey);
    EXPECT_EQ(seen[0]["path"], c.path);
  }
}

TEST_F(LocalGatewayTest, WrongOrMissingKeyGets401AndReachesNothing) {
  // The near misses, one character short and one too many, catch a comparison that stops at the
  // shorter length or accepts a prefix.
  const std::vector<std::vector<std::pair<std::string, std::string>>> callers = {
      {},
      {{"Authorization", "Bearer sk-local-wrong"}},
      {{"Authorization", "Bearer " + key_.substr(0, key_.size() - 1)}},
      {{"Authorization", "Bearer " + key_ + "x"}},
      {{"x-api-key", "nope"}},
      {{"Authorization", key_}},  // no "Bearer "
      {{"Authorization", "Bearer " + std::string(kPlanKey)}},  // the plan's key is not the local key
  };
  for (const auto& headers : callers) {
    const auto answer = post("/v1/chat/completions", kChat, headers);
    EXPECT_EQ(answer.status, 401) << answer.body;
    EXPECT_NE(answer.body.find("invalid_api_key"), std::string::npos);
    // The refusal must not echo the valid local key back to a caller who does not have it.
    EXPECT_EQ(answer.body.find(key_), std::string::npos);
  }
  EXPECT_TRUE(sandbox().requests().empty());
}

TEST_F(LocalGatewayTest, NeverAnOpenProxy) {
  struct Case {
    std::string method, target;
    int status;
  };
  // These requests carry a valid key, so the refusal comes from the target alone. An absolute URL
  // gets 400 and a path outside /v1 gets 404; /v1x shows that the prefix is matched as a whole
  // segment, not as leading characters.
  const std::vector<Case> cases = {
      {"GET", "http://example.com/v1/models", 400},
      {"GET", "/api/v1/user/me", 404},
      {"GET", "/v2/models", 404},
      {"GET", "/v1x/models", 404},
      {"GET", "/__sandbox/requests", 404},
  };
  for (const auto& c : cases) {
    const auto answer = http_request("127.0.0.1", port_, c.method, c.target, bearer());
    EXPECT_EQ(answer.status, c.status) << c.target;
  }
  EXPECT_TRUE(sandbox().requests().empty());
}

TEST_F(LocalGatewayTest, SwitchingThePlanKeyChangesWhatTheServiceSees) {
  ASSERT_EQ(post("/v1/chat/completions", kChat, bearer()).status, 200);
  // Only the plan key changes. The second post goes to the same port with the same local key, so
  // callers need no new setup.
  gateway::GatewayPatch change;
  change.upstream_key = kOtherPlanKey;
  ASSERT_TRUE(gateway_->configure(change).ok());
  ASSERT_EQ(post("/v1/chat/completions", kChat, bearer()).status, 200);
  const auto seen = sandbox().requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["key"], kPlanKey);
  EXPECT_EQ(seen[1]["key"], kOtherPlanKey);
}

TEST_F(LocalGatewayTest, ANewLocalKeyLocksOutTheOldOne) {
  const auto fresh = gateway_->new_key();
  ASSERT_TRUE(fresh.ok());
  const std::string new_key = fresh.value()["local_key"];
  EXPECT_NE(new_key, key_);
  // The new key applies as soon as new_key() returns, with no configure() or restart in between.
  EXPECT_EQ(post("/v1/chat/completions", kChat, bearer()).status, 401);
  EXPECT_EQ(post("/v1/chat/completions", kChat, {{"Authorization", "Bearer " + new_key}}).status, 200);
}

TEST_F(LocalGatewayTest, LanOffListensOnLoopbackOnly) {
  const json status = gateway_->status();
  EXPECT_EQ(status["listen_host"], "127.0.0.1");
  EXPECT_EQ(status["allow_lan"], false);
  const std::string lan = status["lan_ip"];
  // The loopback checks above have already run by now; only the part that needs a second address
  // is skipped.
  if (lan.empty()) GTEST_SKIP() << "no LAN address on this machine";
  // A non-empty error means no HTTP answer came at all: the listener is not bound to that address,
  // which is stronger than a refusal by status code.
  EXPECT_NE(http_request(lan, port_, "GET", "/v1/models", bearer()).error, "");
  gateway::GatewayPatch on;
  // The LAN switch rebinds the running gateway on the same port, and the call over the LAN address
  // still presents the local key.
  on.allow_lan = true;
  const auto shared = gateway_->configure(on);
  ASSERT_TRUE(shared.ok()) << shared.error();
  EXPECT_EQ(shared.value()["listen_host"], "0.0.0.0");
  EXPECT_EQ(shared.value()["lan_endpoint_url"], "http://" + lan + ":" + std::to_string(port_) + "/v1");
  EXPECT_EQ(http_request(lan, port_, "GET", "/v1/models", bearer()).status, 200);
}

TEST_F(LocalGatewayTest, ATakenPortIsReportedAndTheOldListenerStays) {
  boost::asio::io_context ioc;
  // Port 0 lets the system choose, and this constructor binds and listens, so the port stays
  // occupied for as long as the acceptor lives.
  boost::asio::ip::tcp::acceptor other(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const int taken = other.local_endpoint().port();
  gateway::GatewayPatch move;
  move.port = taken;
  const auto moved = gateway_->configure(move);
  ASSERT_FALSE(moved.ok());
  // The fragment is the Chinese user-facing text saying that another program already occupies the
  // port.
  EXPECT_NE(moved.error().find("已被其他程序占用"), std::string::npos) << moved.error();
  const json status = gateway_->status();
  // A failed move leaves the old port serving, while the status names the refused port in its
  // error. The post below confirms it with a real request.
  EXPECT_TRUE(status["running"].get<bool>());
  EXPECT_EQ(status["port"], port_);
  EXPECT_NE(status["error"].get<std::string>().find(std::to_string(taken)), std::string::npos);
  EXPECT_EQ(post("/v1/chat/completions", kChat, bearer()).status, 200);

  // Starting with the program on a taken port: not running, and the reason shown.
  gateway::GatewaySettings settings = gateway::load_settings(dir_ / "settings.json");
  settings.port = static_cast<std::uint16_t>(taken);
  ASSERT_TRUE(gateway::save_settings(dir_ / "settings.json", settings).ok());
  gateway::LocalGateway second(dir_ / "settings.json");
  second.host();
  const json second_status = second.status();
  EXPECT_FALSE(second_status["running"].get<bool>());
  EXPECT_NE(second_status["error"].get<std::string>().find("已被其他程序占用"), std::string::npos);
}

TEST_F(LocalGatewayTest, PortChangesApplyAtOnceAndCountersAreReal) {
  const unsigned short next = free_port();
  gateway::GatewayPatch move;
  move.port = next;
  const auto moved = gateway_->configure(move);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved.value()["endpoint_url"], "http://127.0.0.1:" + std::to_string(next) + "/v1");
  // The old port must already be closed when configure() returns, not at some later moment.
  EXPECT_NE(http_request("127.0.0.1", port_, "GET", "/v1/models", bearer()).error, "");
  port_ = next;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(http_request("127.0.0.1", port_, "GET", "/v1/models", bearer()).status, 200);
  // The counter drops just after the last byte went out: allow the server thread a moment.
  json status = gateway_->status();
  // Waits at most 100 times 10 ms, about one second, and leaves as soon as the counter reaches
  // zero.
  for (int i = 0; i < 100 && status["active_concurrency"] != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    status = gateway_->status();
  }
  // Three, not four: the attempt on the old port never reached the gateway.
  EXPECT_EQ(status["total_requests"], 3);
  EXPECT_EQ(status["active_concurrency"], 0);
  EXPECT_EQ(status["node_name"], "127.0.0.1:" + std::to_string(sandbox().gateway_port()));

  gateway::GatewayPatch off;
  off.enabled = false;
  const auto stopped = gateway_->configure(off);
  ASSERT_TRUE(stopped.ok());
  EXPECT_FALSE(stopped.value()["running"].get<bool>());
  EXPECT_NE(http_request("127.0.0.1", port_, "GET", "/v1/models", bearer()).error, "");
}

TEST_F(LocalGatewayTest, OversizedBodiesAreRefused) {
  // Limits are given at construction, so the fixture's gateway has to be replaced. It is destroyed
  // first because the new one binds the same port_.
  gateway_.reset();
  gateway::ServerLimits limits;
  limits.max_body_bytes = 1024;
  gateway_ = std::make_unique<gateway::LocalGateway>(dir_ / "settings.json", limits);
  gateway_->host();
  ASSERT_TRUE(gateway_->configure(patch(port_, sandbox().gateway_url(), kPlanKey)).ok());
  json big = kChat;
  // The content alone is four times the 1024-byte limit, so the refusal does not depend on the
  // size of the surrounding JSON.
  big["messages"][0]["content"] = std::string(4096, 'x');
  EXPECT_EQ(post("/v1/chat/completions", big, bearer()).status, 413);
  EXPECT_TRUE(sandbox().requests().empty());
}

TEST_F(LocalGatewayTest, AnUnreachableUpstreamAnswers502) {
  gateway::GatewayPatch change;
  // Nothing is expected to listen on a freshly found port, so connecting fails. configure() still
  // succeeds: it does not require the upstream to be reachable.
  change.upstream_url = "http://127.0.0.1:" + std::to_string(free_port()) + "/v1";
  ASSERT_TRUE(gateway_->configure(change).ok());
  const auto answer = post("/v1/chat/completions", kChat, bearer());
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(answer.body.find(kPlanKey), std::string::npos);
}

TEST(LocalGatewaySettings, KeptOwnerOnlyWithTheOtherKeysOfTheFile) {
  const fs::path dir = testing_support::make_temp_dir("vornic-gateway-settings-");
  const fs::path file = dir / "Vornic AI" / "settings.json";
  fs::create_directories(file.parent_path());
  testing_support::write_text(file, R"({"theme":"dark"})");
  std::string key;
  {
    gateway::LocalGateway gateway(file);
    // A local key exists before any configure() call; it is kept to check that a later instance
    // reads the same one from the file.
    key = gateway.status()["local_key"];
    gateway::GatewayPatch p;
    p.port = 23456;
    p.upstream_url = "https://gw.example.com/v1/";
    p.upstream_key = "sk-vn-secret-plan-key";
    ASSERT_TRUE(gateway.configure(p).ok());
    EXPECT_EQ(gateway.status()["running"], false);  // not hosted: the command line never binds
  }
  const std::string text = testing_support::read_text(file);
  EXPECT_EQ(text.find("sk-vn-secret-plan-key"), std::string::npos);  // the plan key stays in memory
  const json document = json::parse(text);
  // Saving merges into the existing document: the gateway's values go under local_gateway and the
  // foreign theme entry survives.
  EXPECT_EQ(document["theme"], "dark");
  EXPECT_EQ(document["local_gateway"]["port"], 23456);
  EXPECT_EQ(document["local_gateway"]["allow_lan"], false);
  // The address is stored as entered, trailing slash included; parse_upstream_url() drops that
  // slash in the base path it returns.
  EXPECT_EQ(document["local_gateway"]["upstream_url"], "https://gw.example.com/v1/");
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask removes the file type bits, leaving the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  gateway::LocalGateway again(file);
  EXPECT_EQ(again.status()["local_key"], key);
  EXPECT_EQ(again.status()["port"], 23456);

  // A file that is not JSON is never replaced.
  testing_support::write_text(file, "not json");
  EXPECT_FALSE(gateway::save_settings(file, gateway::GatewaySettings{}).ok());
  EXPECT_EQ(testing_support::read_text(file), "not json");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST(LocalGatewaySettings, RejectsBadPortsAndAddresses) {
  gateway::LocalGateway gateway(fs::path{});
  // 65536 and -1 would turn into 0 and 65535 if narrowed to 16 bits, so the range has to be
  // checked on the full integer.
  for (int port : {0, 80, 1024, 65536, -1}) {
    gateway::GatewayPatch p;
    p.port = port;
    const auto answer = gateway.configure(p);
    ASSERT_FALSE(answer.ok()) << port;
    EXPECT_EQ(answer.error(), "请输入合法的端口号 (1024 - 65535)");
  }
  // In order: a foreign scheme, no host, embedded credentials, a query, a port above 65535, no
  // scheme, and a space in the host and in the path.
  for (const char* url : {"ftp://h/v1", "http://", "http://user:pw@h/v1", "https://h/v1?x=1", "http://h:99999/v1", "h/v1",
                          "http://h o/v1", "http://h/v 1"}) {
    gateway::GatewayPatch p;
    p.upstream_url = url;
    EXPECT_FALSE(gateway.configure(p).ok()) << url;
  }
}

TEST(UpstreamUrl, Parsing) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    int port;
    const char* base;
    const char* host_header;
  };
  // The second case loses its outer spaces and trailing slash. An absent port becomes 443 for
  // https and stays out of the Host header, while 8443 is kept there. An IPv6 host is stored
  // without brackets, but the header puts them back.
  const Case cases[] = {
      {"https://api.example.com/v1", true, "api.example.com", 443, "/v1", "api.example.com"},
      {" http://127.0.0.1:8788/v1/ ", false, "127.0.0.1", 8788, "/v1", "127.0.0.1:8788"},
      {"HTTPS://gw.example.com", true, "gw.example.com", 443, "", "gw.example.com"},
      {"http://[::1]:9000/relay/v1", false, "::1", 9000, "/relay/v1", "[::1]:9000"},
      {"https://gw.example.com:8443/v1", true, "gw.example.com", 8443, "/v1", "gw.example.com:8443"},
  };
  for (const auto& c : cases) {
    const auto target = gateway::parse_upstream_url(c.url);
    ASSERT_TRUE(target.ok()) << c.url << ": " << target.error();
    EXPECT_EQ(target->tls, c.tls);
    EXPECT_EQ(target->host, c.host);
    EXPECT_EQ(target->port, c.port);
    EXPECT_EQ(target->base_path, c.base);
    EXPECT_EQ(target->host_header(), c.host_header);
  }
}

TEST(LocalKey, EqualityTakesEveryCharacter) {
  EXPECT_TRUE(gateway::keys_equal("sk-local-abc", "sk-local-abc"));
  EXPECT_FALSE(gateway::keys_equal("sk-local-abc", "sk-local-abd"));
  EXPECT_FALSE(gateway::keys_equal("sk-local-abc", "sk-local-ab"));
  EXPECT_FALSE(gateway::keys_equal("", "x"));
  const std::string a = gateway::generate_local_key(), b = gateway::generate_local_key();
  EXPECT_NE(a, b);
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // check.
  EXPECT_EQ(a.rfind(gateway::kLocalKeyPrefix, 0), 0u);
  // A generated key is the prefix followed by exactly 40 characters.
  EXPECT_EQ(a.size(), std::string(gateway::kLocalKeyPrefix).size() + 40);
}

}  // namespace

namespace {

// A TCP port that counts the connections opened to it (the latency probe only connects).
class CountingListener {
 public:
  CountingListener() : acceptor_(ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    // The first accept is queued before the thread starts; with no work pending, run() would
    // return at once and no connection would be counted.
    accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~CountingListener() {
    // The loop must be stopped before joining, since a pending accept otherwise keeps run() from
    // returning. A thread still joinable at destruction would end the program.
    ioc_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/v1"; }
  int connections() const { return count_.load(); }
  // Polls every 10 ms until the count is reached or the limit has passed. A count reached earlier
  // returns true without sleeping.
  bool wait_for(int at_least, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (count_.load() < at_least) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  void accept() {
    // The accepted socket is an unnamed parameter, so the connection closes when the handler ends.
    // Each success queues the next accept; an error ends the chain.
    acceptor_.async_accept([this](const boost::system::error_code& error, boost::asio::ip::tcp::socket) {
      if (error) return;
      ++count_;
      accept();
    });
  }
  // Declared before the acceptor, which is built on it and must be destroyed first.
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  // Atomic because the handler increments it on the listener's thread while the test reads it.
  std::atomic<int> count_{0};
  std::thread thread_;
};

}  // namespace

// The page hands the plan key over at every plan reload (every 30 s); the same settings again must
// not make the gateway open a connection to the upstream each time, a new upstream is measured at once.
TEST(LocalGatewayProbe, MeasuresANewUpstreamAtOnceAndTheSameSettingsNotAgain) {
  const fs::path dir = testing_support::make_temp_dir("vornic-gateway-probe-");
  // Declared outside the inner block so that both listeners outlive the gateway that connects to
  // them.
  CountingListener first, second;
  {
    gateway::LocalGateway gateway(dir / "settings.json");
    gateway.host();
    gateway::GatewayPatch p;
    p.enabled = true;
    p.port = free_port();
    p.upstream_url = first.url();
    p.upstream_key = kPlanKey;
    ASSERT_TRUE(gateway.configure(p).ok());
    ASSERT_TRUE(first.wait_for(1, std::chrono::seconds(5))) << "the probe never measured the upstream";
    // Lets any connection still under way from the first configuration arrive, so it lands in the
    // baseline instead of looking like a repeat.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int measured = first.connections();

    gateway::GatewayPatch reload;  // what every plan reload sends
    reload.upstream_url = first.url();
    reload.upstream_key = kPlanKey;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(gateway.configure(reload).ok());
    // Gives an unwanted probe time to show up; comparing right after configure() could pass before
    // it connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(first.connections(), measured);

    // Only the address differs from the reloads before, so a connection to the second listener is
    // caused by the new upstream.
    reload.upstream_url = second.url();
    ASSERT_TRUE(gateway.configure(reload).ok());
    EXPECT_TRUE(second.wait_for(1, std::chrono::seconds(5))) << "a new upstream was not measured at once";
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
