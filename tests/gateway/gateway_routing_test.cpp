// Which plan a request goes out with (tool keys, the default plan, failover when a plan's quota
// is spent), the request log and its token counts, and the gateway's settings file when it is
// broken.
#include "gateway/local_gateway.h"
#include "gateway/proxy_server.h"
#include "gateway/routing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <sstream>

#include "gateway/scripted_upstream.h"
#include "support/sandbox_process.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using gateway::PlanRoute;

// The last number is a plan's place in the order, the reverse of its place in this vector: day 0,
// week 1, month 2. A result that follows the vector instead of the order therefore shows up as a
// failure. The month plan's empty model list means it serves every model.
std::vector<PlanRoute> three_plans() {
  return {
      PlanRoute{"month", "PLUS 月卡", "sk-vn-month", true, {}, 2},
      PlanRoute{"week", "PRO 周卡", "sk-vn-week", true, {"gpt-5.2", "claude-opus-5"}, 1},
      PlanRoute{"day", "DAILY 天卡", "sk-vn-day", true, {"gpt-5.2"}, 0},
  };
}

std::vector<std::string> ids(const std::vector<const PlanRoute*>& plans) {
  std::vector<std::string> out;
  for (const PlanRoute* p : plans) out.push_back(p->id);
  return out;
}

// In the first row month leads as the default although its order is 2, then day (0) and week (1)
// follow. An empty `first` means the caller has no plan of its own. With all three spent, month
// alone is expected, so the request still goes out once and can bring back a real quota answer.
TEST(PlanChoice, TheCallersPlanThenTheDefaultThenTheOrderOfTheOthers) {
  struct Case {
    std::string first, default_id, model;
    std::set<std::string> spent;
    std::vector<std::string> inactive;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"", "month", "gpt-5.2", {}, {}, {"month", "day", "week"}},
      {"week", "month", "gpt-5.2", {}, {}, {"week", "month", "day"}},
      // Only plans serving the model are candidates; the first plan is tried whatever it lists.
      {"", "month", "claude-opus-5", {}, {}, {"month", "week"}},
      {"day", "month", "claude-opus-5", {}, {}, {"day", "month", "week"}},
      // A plan known to be spent in this window is skipped, the first one too when another can answer.
      {"", "month", "gpt-5.2", {"day"}, {}, {"month", "week"}},
      {"", "month", "gpt-5.2", {"month"}, {}, {"day", "week"}},
      {"", "month", "gpt-5.2", {"month", "day", "week"}, {}, {"month"}},
      // Inactive plans never take over.
      {"", "month", "gpt-5.2", {}, {"day"}, {"month", "week"}},
      // A tool bound to a plan that is gone follows the default plan.
      {"gone", "week", "gpt-5.2", {}, {}, {"week", "day", "month"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + "/" + c.default_id + "/" + c.model);
    // Each case gets fresh plans, because the loop below switches some of them off.
    auto plans = three_plans();
    for (auto& p : plans)
      if (std::find(c.inactive.begin(), c.inactive.end(), p.id) != c.inactive.end()) p.active = false;
    const auto chosen = gateway::plan_attempts(plans, c.first, c.default_id, c.model,
                                               [&](const std::string& id) { return c.spent.count(id) > 0; });
    EXPECT_EQ(ids(chosen), c.expected);
  }
}

// The counts must come out the same however the bytes are split between calls to feed, since a
// network read can end inside a field name or a number.
TEST(UsageScanner, ReadsTheFinalCountsWhereverTheStreamIsCut) {
  struct Case {
    std::string name, stream;
    std::int64_t input, output;
  };
  // Each stream holds near misses. The first reports output_tokens as 1 and later as 5678, so the
  // last value must win, and its text has the field name before an escaped quote. The second has
  // the longer names input_tokens_details and output_tokens_details, and a space before 314. The
  // third uses prompt_tokens and completion_tokens.
  const std::vector<Case> cases = {
      {"anthropic stream",
       "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":1234,\"output_tokens\":1}}}\n\n"
       "event: content_block_delta\ndata: {\"delta\":{\"text\":\"output_tokens\\\": 99 is text\"}}\n\n"
       "event: message_delta\ndata: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":5678}}\n\n",
       1234, 5678},
      {"responses stream",
       "data: {\"type\":\"response.completed\",\"response\":{\"usage\":{\"input_tokens\":42,\"input_tokens_details\":"
       "{\"cached_tokens\":7},\"output_tokens\": 314,\"output_tokens_details\":{\"reasoning_tokens\":3},\"total_tokens\":356}}}\n\n",
       42, 314},
      {"chat completion", "{\"choices\":[],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":20,\"total_tokens\":30}}", 10, 20},
  };
  for (const Case& c : cases) {
    // The first cut falls at every byte, both ends included, so 1234 also arrives as 12 and 34 and
    // must not be read as 12. At the ends a piece is empty, which feed has to accept.
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
      // The second cut starts at the first, making the middle piece empty, and then moves on in
      // steps of 37 bytes.
      for (std::size_t second = cut; second <= c.stream.size(); second += 37) {
        gateway::UsageScanner scanner;
        scanner.feed(std::string_view(c.stream).substr(0, cut));
        scanner.feed(std::string_view(c.stream).substr(cut, second - cut));
        scanner.feed(std::string_view(c.stream).substr(second));
        ASSERT_EQ(scanner.input_tokens(), c.input) << c.name << " cut at " << cut << "/" << second;
        ASSERT_EQ(scanner.output_tokens(), c.output) << c.name << " cut at " << cut << "/" << second;
      }
    }
  }
  gateway::UsageScanner none;
  none.feed("data: {\"text\":\"no usage here\"}\n\n");
  EXPECT_FALSE(none.input_tokens());
  EXPECT_FALSE(none.output_tokens());
}

// Ids start at 1, so model m0 has id 1. After 1005 entries the oldest five are gone, and the first
// one left is id 6 with model m5.
TEST(RequestLog, KeepsTheLastThousandInOrder) {
  gateway::RequestLog log;
  for (int i = 0; i < 1005; ++i) {
    gateway::LogEntry e;
    e.model = "m" + std::to_string(i);
    log.add(e);
  }
  const auto all = log.after(0);
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.front().id, 6u);
  EXPECT_EQ(all.front().model, "m5");
  EXPECT_EQ(all.back().id, 1005u);
  // after(n) returns the entries with an id above n: 1003 gives 1004 and 1005, and the newest id
  // gives nothing. A reader can pass the last id it has seen to get only what is new.
  const auto newer = log.after(1003);
  ASSERT_EQ(newer.size(), 2u);
  EXPECT_EQ(newer[0].id, 1004u);
  EXPECT_TRUE(log.after(1005).empty());
}

// The second body has the quoted word "model" inside a message before the real field, so a plain
// text search would stop too early. A missing model and an unknown user agent both give an empty
// string.
TEST(RequestModel, ReadsTheModelField) {
  EXPECT_EQ(gateway::model_of(R"({"model": "gpt-5.2","input":"x"})"), "gpt-5.2");
  EXPECT_EQ(gateway::model_of(R"({"messages":[{"content":"\"model\" is a word"}],"model":"claude-opus-5"})"), "claude-opus-5");
  EXPECT_EQ(gateway::model_of(R"({"input":"no model"})"), "");
  EXPECT_EQ(gateway::tool_from_user_agent("codex_cli_rs/0.98.0 (Debian 12; x86_64)"), "codex");
  EXPECT_EQ(gateway::tool_from_user_agent("claude-cli/2.1.3 (external, sdk-cli)"), "claude-code");
  EXPECT_EQ(gateway::tool_from_user_agent("curl/8.0"), "");
}

using gateway_testing::ScriptedUpstream;

// This key follows the default plan, while the tool's key below is bound to a plan of its own in
// plan_config.
constexpr const char* kPersonKey = "sk-local-person-key-00000000000000000000000";
constexpr const char* kToolKey = "sk-local-tool-key-0000000000000000000000000";

// An upstream that answers per plan key: keys in `spent` get 429 (with Retry-After when set),
// "sk-vn-bad" gets 400, others a small Anthropic stream with usage.
class PlanUpstream {
 public:
  // The handler captures this, so the object must stay where it was built. `status` is the code
  // that spent keys get, which lets a test try 402 as well as 429.
  explicit PlanUpstream(std::set<std::string> spent, int status = 429)
      : spent_(std::move(spent)), upstream_([this, status](ScriptedUpstream::Line& line) {
          while (auto got = line.next()) {
            std::string key = got->header("x-api-key");
            // substr(7) drops "Bearer ", so "Bearer sk-vn-day" is looked up as "sk-vn-day", the
            // same form x-api-key carries.
            if (key.empty()) key = got->header("Authorization").substr(7);
            if (spent_.count(key)) {
              const std::string body = R"({"code":42900,"error":{"code":42900,"message":"quota spent"}})";
              line.write("HTTP/1.1 " + std::to_string(status) + " Quota\r\nRetry-After: 600\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
            } else if (key == "sk-vn-bad") {
              line.write("HTTP/1.1 400 Bad Request\r\nContent-Length: 2\r\n\r\n{}");
            } else {
              // The output count goes from 1 to 22, so a log entry with 22 shows that the stream
              // was read to its last event.
              const std::string body =
                  "event: message_start\ndata: {\"message\":{\"usage\":{\"input_tokens\":11,\"output_tokens\":1}}}\n\n"
                  "event: message_delta\ndata: {\"usage\":{\"output_tokens\":22}}\n\n";
              line.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
            }
          }
        }) {}
  unsigned short port() const { return upstream_.port(); }
  // Keeps the header form along with the key: "x-api-key sk-vn-day" or "Bearer sk-vn-day". Tests
  // can then check that the gateway passes a plan's key on in the form the caller used.
  std::vector<std::string> keys_seen() {
    std::vector<std::string> out;
    for (const auto& r : upstream_.received()) {
      std::string key = r.header("x-api-key");
      out.push_back(key.empty() ? r.header("Authorization") : "x-api-key " + key);
    }
    return out;
  }

 private:
  // Declared before upstream_, whose handler reads it: members are built in this order and
  // destroyed in reverse, so the set outlives the handler.
  std::set<std::string> spent_;
  ScriptedUpstream upstream_;
};

// The log entry is written just after the caller's answer ends: wait for it.
std::vector<gateway::LogEntry> log_of(const gateway::ProxyServer& server, std::size_t expected) {
  // Waits at most 200 times 10 ms, about two seconds, then returns what is there. Callers must
  // check the size before they index the result.
  for (int i = 0; i < 200 && server.log().after(0).size() < expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return server.log().after(0);
}

// All three plans share one upstream, so the key it receives is what tells them apart there.
gateway::ForwardConfig plan_config(unsigned short port, std::string default_plan = "month") {
  gateway::ForwardConfig config;
  config.local_key = kPersonKey;
  config.upstream = gateway::parse_upstream_url("http://127.0.0.1:" + std::to_string(port) + "/v1").value();
  config.plans = three_plans();
  config.default_plan_id = std::move(default_plan);
  // Week differs from both defaults used in these tests, month and day, so a request that goes out
  // with week's key without a failover got it from this binding.
  config.tools = {gateway::ToolKey{"codex", kToolKey, "week"}};
  return config;
}

// The user agent is that of claude-cli whichever key is used, so the log names claude-code unless
// the key itself belongs to a tool.
testing_support::HttpAnswer ask(const gateway::ProxyServer& server, const std::string& key, bool x_api_key = false,
                                const std::string& model = "gpt-5.2") {
  return testing_support::http_request(
      "127.0.0.1", server.bound_port(), "POST", "/v1/messages",
      {x_api_key ? std::pair<std::string, std::string>{"x-api-key", key}
                 : std::pair<std::string, std::string>{"Authorization", "Bearer " + key},
       {"User-Agent", "claude-cli/2.1.3 (external, cli)"}},
      R"({"model":")" + model + R"(","stream":true,"messages":[]})");
}

TEST(Failover, ASpentPlanHandsTheRequestToTheNextPlanThatServesTheModel) {
  for (int status : {429, 402}) {
    SCOPED_TRACE(status);
    // Upstream and server are new for each status, because a server remembers which plans are
    // spent and would skip month in the second round.
    PlanUpstream upstream({"sk-vn-month"}, status);
    gateway::ProxyServer server;
    server.set_config(plan_config(upstream.port()));
    // Port 0 lets the system pick a free port, which ask then reads from bound_port().
    ASSERT_TRUE(server.start("127.0.0.1", 0).ok());

    const auto first = ask(server, kPersonKey, true);
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_NE(first.body.find("message_delta"), std::string::npos);
    // The default plan answered quota-spent: the day plan (first by order, serves the model) took over,
    // with the key in the form the caller used.
    EXPECT_EQ(upstream.keys_seen(), (std::vector<std::string>{"x-api-key sk-vn-month", "x-api-key sk-vn-day"}));
    // Within the window the spent plan is not asked again.
    EXPECT_EQ(ask(server, kPersonKey).status, 200);
    EXPECT_EQ(upstream.keys_seen().back(), "Bearer sk-vn-day");
    // Three in all: month refused and day answered the first request, and day alone was asked for
    // the second.
    EXPECT_EQ(upstream.keys_seen().size(), 3u);

    // The log has one entry per caller request, not per attempt, so three upstream requests make
    // two entries. The second names month as failed_over_from too, although month was skipped and
    // not asked.
    const auto log = log_of(server, 2);
    ASSERT_EQ(log.size(), 2u);
    for (const auto& entry : log) {
      EXPECT_EQ(entry.plan_id, "day");
      EXPECT_EQ(entry.plan_name, "DAILY 天卡");
      EXPECT_EQ(entry.failed_over_from, "month");
      EXPECT_EQ(entry.status, 200);
      EXPECT_EQ(entry.model, "gpt-5.2");
      EXPECT_EQ(entry.tool, "claude-code");
      EXPECT_EQ(entry.input_tokens, 11);
      EXPECT_EQ(entry.output_tokens, 22);
    }
    const auto event = server.log().last_failover();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->from_plan_id, "month");
    EXPECT_EQ(event->to_plan_id, "day");
    EXPECT_EQ(event->to_plan_name, "DAILY 天卡");
  }
}

TEST(Failover, NeverForTheCallersOwnErrorsNorWhenNoPlanIsLeft) {
  {
    PlanUpstream upstream({});
    auto config = plan_config(upstream.port());
    // plans[0] is month, the default. The other two plans would answer 200, so a wrong failover
    // would change both the status and the number of keys seen.
    config.plans[0].key = "sk-vn-bad";
    gateway::ProxyServer server;
    server.set_config(config);
    ASSERT_TRUE(server.start("127.0.0.1", 0).ok());
    EXPECT_EQ(ask(server, kPersonKey).status, 400);
    EXPECT_EQ(upstream.keys_seen().size(), 1u);
    EXPECT_FALSE(server.log().last_failover());
  }
  {
    // Every plan serving the model is spent: the caller gets the last plan's quota answer.
    PlanUpstream upstream({"sk-vn-month", "sk-vn-week"});
    gateway::ProxyServer server;
    server.set_config(plan_config(upstream.port()));
    ASSERT_TRUE(server.start("127.0.0.1", 0).ok());
    // The day plan is not spent, but its list lacks this model, so it must not be tried and its
    // key must not appear below.
    const auto answer = ask(server, kPersonKey, false, "claude-opus-5");
    EXPECT_EQ(answer.status, 429);
    EXPECT_EQ(answer.header("Retry-After"), "600");
    EXPECT_EQ(upstream.keys_seen(), (std::vector<std::string>{"Bearer sk-vn-month", "Bearer sk-vn-week"}));
  }
}

TEST(ToolKeys, EachToolUsesItsPlanAndAHotSwitchAppliesToTheNextRequest) {
  PlanUpstream upstream({});
  gateway::ProxyServer server;
  server.set_config(plan_config(upstream.port()));
  ASSERT_TRUE(server.start("127.0.0.1", 0).ok());
  EXPECT_EQ(ask(server, kToolKey).status, 200);    // codex, bound to the week plan
  EXPECT_EQ(ask(server, kPersonKey).status, 200);  // the person's key: the default plan
  // The configuration is replaced while the server runs, with no restart, and the next request
  // already goes out with day's key.
  server.set_config(plan_config(upstream.port(), "day"));  // the default plan changes
  EXPECT_EQ(ask(server, kPersonKey).status, 200);
  // An unknown key is turned away by the gateway itself: the upstream still sees three keys and
  // the log is expected to hold three entries.
  EXPECT_EQ(ask(server, "sk-local-unknown-key-000000000000000000000").status, 401);
  EXPECT_EQ(upstream.keys_seen(), (std::vector<std::string>{"Bearer sk-vn-week", "Bearer sk-vn-month", "Bearer sk-vn-day"}));
  const auto log = log_of(server, 3);
  ASSERT_EQ(log.size(), 3u);
  // The tool comes from the key here, since the user agent sent by ask would have given
  // claude-code.
  EXPECT_EQ(log[0].tool, "codex");
  EXPECT_EQ(log[0].plan_id, "week");
  EXPECT_EQ(log[1].plan_id, "month");
  EXPECT_EQ(log[2].plan_id, "day");
  EXPECT_EQ(log[2].failed_over_from, "");
}

// Binary mode keeps line ends as they are, so the text can be compared byte for byte with what was
// written.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(GatewaySettingsFile, AnUnreadableFileIsNeverOverwrittenAndItsKeyIsKept) {
  testing_support::TempHome home;
  const fs::path file = home.path() / "settings.json";
  const std::string key = "sk-local-kept0000000000000000000000000000000";
  // The JSON stops before its closing braces, so it cannot be parsed as a whole, yet the key is
  // complete and has to be recovered from the text.
  const std::string broken = "{\n  \"theme\": \"dark\",\n  \"local_gateway\": {\"port\": 19810, \"local_key\": \"" + key + "\",\n";
  {
    std::ofstream(file, std::ios::binary) << broken;
  }
  gateway::LocalGateway gw(file);
  auto status = gw.status();
  EXPECT_EQ(status["local_key"], key);
  EXPECT_NE(status["error"].get<std::string>(), "");
  gateway::GatewayPatch patch;
  patch.port = 19999;
  // Changes still succeed on a broken file but stay in memory. The comparison below shows that
  // neither this call nor tool_key wrote to it.
  EXPECT_TRUE(gw.configure(patch).ok());
  EXPECT_TRUE(gw.tool_key("codex", "", false).ok());
  EXPECT_EQ(read_text(file), broken);

  // A settings "file" that cannot be read at all: a fresh key lives in memory, nothing is written.
  const fs::path folder = home.path() / "folder.json";
  // A directory at the settings path exists but cannot be read as a file, which differs from a
  // missing file.
  fs::create_directories(folder);
  gateway::LocalGateway unreadable(folder);
  status = unreadable.status();
  // rfind with position 0 matches only at the start, so this tests for the prefix.
  EXPECT_EQ(status["local_key"].get<std::string>().rfind("sk-local-", 0), 0u);
  EXPECT_NE(status["error"].get<std::string>(), "");
  EXPECT_TRUE(unreadable.new_key().ok());
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(GatewaySettingsFile, ToolKeysAreKeptRenewedAndRebound) {
  testing_support::TempHome home;
  const fs::path file = home.path() / "settings.json";
  std::string first_key;
  {
    gateway::LocalGateway gw(file);
    const auto made = gw.tool_key("codex", "week", false);
    ASSERT_TRUE(made.ok()) << made.error();
    first_key = made.value()["key"];
    EXPECT_EQ(made.value()["plan_id"], "week");
    EXPECT_EQ(made.value()["endpoint_url"], "http://127.0.0.1:19810/v1");
    // With the last argument false the tool keeps its key, but the plan is still rebound: the
    // empty id replaces "week" and makes the tool follow the default plan.
    const auto again = gw.tool_key("codex", "", false);
    EXPECT_EQ(again.value()["key"], first_key);
    EXPECT_EQ(again.value()["plan_id"], "");
    // A tool name with path characters is refused; the name serves as a field name under "tools"
    // in the settings.
    EXPECT_FALSE(gw.tool_key("../codex", "", false).ok());
  }
  const auto document = nlohmann::json::parse(read_text(file));
  EXPECT_EQ(document["local_gateway"]["tools"]["codex"]["key"], first_key);
  EXPECT_EQ(document["local_gateway"]["tools"]["codex"]["plan_id"], "");
  gateway::LocalGateway reopened(file);
  // The last argument true asks for a new key. It is asked of a second gateway that has only the
  // file to go by, so the saved state is tested as well.
  const auto renewed = reopened.tool_key("codex", "day", true);
  ASSERT_TRUE(renewed.ok());
  EXPECT_NE(renewed.value()["key"], first_key);
  EXPECT_EQ(renewed.value()["plan_id"], "day");
  // Searches the whole text, so the old key may not remain anywhere in the file, not just under
  // its tool.
  EXPECT_EQ(read_text(file).find(first_key), std::string::npos);
}

TEST(GatewaySettingsFile, ControlCharactersAreRefusedInKeysAddressesAndPlans) {
  testing_support::TempHome home;
  gateway::LocalGateway gw(home.path() / "settings.json");
  struct Case {
    std::optional<std::string> key, url;
  };
  // A line break in a key would end the HTTP header line it is sent in and start another. The
  // zero-byte case gives its length, 9, because a plain literal would end at the zero byte and
  // pass as "sk-vn-a".
  for (const Case& c : {Case{"sk-vn-a\r\nX-Injected: 1", std::nullopt}, Case{"sk-vn-a\n", std::nullopt},
                        Case{std::string("sk-vn-a\0b", 9), std::nullopt},
                        Case{std::nullopt, "http://127.0.0.1:9/v1\r\nX-Injected: 1"}}) {
    gateway::GatewayPatch patch;
    patch.upstream_key = c.key;
    patch.upstream_url = c.url;
    EXPECT_FALSE(gw.configure(patch).ok());
  }
  // A refused patch must leave nothing behind, so key and address still read as unset.
  EXPECT_EQ(gw.status()["upstream_key_set"], false);
  EXPECT_EQ(gw.status()["upstream_url"], "");
  auto plans = three_plans();
  // One bad plan refuses the whole set: month and day are well formed, yet no key is set
  // afterwards. A plan's name is held to the same rule as its key.
  plans[1].key = "sk-vn-week\r\nX-Injected: 1";
  EXPECT_FALSE(gw.set_plans(plans, "month").ok());
  plans = three_plans();
  plans[2].name = "day\n";
  EXPECT_FALSE(gw.set_plans(plans, "month").ok());
  EXPECT_EQ(gw.status()["upstream_key_set"], false);
  // The same plans without control characters are accepted, so the refusals above came from those
  // characters alone. The plans' keys are enough for upstream_key_set to become true.
  EXPECT_TRUE(gw.set_plans(three_plans(), "month").ok());
  EXPECT_EQ(gw.status()["upstream_key_set"], true);
  EXPECT_TRUE(gw.status()["last_failover"].is_null());
}

}  // namespace
