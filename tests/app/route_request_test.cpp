/*
 * Drives route_request with a sender and a request text, and checks when the answer comes and on
 * which thread. Loop stands in for both threads with plain task lists, so queued work runs only
 * when a test calls it and the order can be checked without real threads. The handlers from
 * table_for write into the same Loop, which therefore has to outlive the table and the queued
 * tasks. Refusals are checked the same way: an answer must arrive while the list of calls stays
 * empty.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/transport.h"

namespace app {
namespace {

using clients::commands::Args;
using clients::commands::CommandTable;
using clients::commands::Kind;

// A UI thread and a worker that run their tasks only when the test says so.
struct Loop {
  // Tasks stay in these lists after they have run, so the sizes tell how many were queued, not how
  // many are still waiting.
  std::vector<std::function<void()>> ui;
  std::vector<std::function<void()>> worker;
  std::vector<std::string> answers;
  std::vector<std::string> calls;

  // The returned functions capture this, so the Loop must not be moved or destroyed while a queued
  // task may still call them.
  ReplyFunction reply() {
    return [this](const std::string& text) { answers.push_back(text); };
  }
  PostFunction post() {
    return [this](std::function<void()> task) { ui.push_back(std::move(task)); };
  }
  WorkerFunction work() {
    return [this](std::function<void()> task) { worker.push_back(std::move(task)); };
  }
};

// One command succeeds on the calling thread and one fails on the worker, which covers both kinds
// and both forms of answer.
CommandTable table_for(Loop& loop) {
  CommandTable table;
  table.add("sync_echo", Kind::sync, [&loop](const Args& args) -> vornic::Result<Json> {
    // The argument is read before push_back runs, so a handler that stops at a missing or mistyped
    // value leaves calls empty, as the refusal test expects.
    loop.calls.push_back("sync_echo " + args.text("value"));
    return Json(args.text("value"));
  });
  table.add("slow_download", Kind::async, [&loop](const Args& args) -> vornic::Result<Json> {
    loop.calls.push_back("slow_download " + args.text("fileName"));
    return vornic::fail("下载并启动安装包失败: 网络不可用");
  });
  return table;
}

const Sender kApp{"vornic://app/index.html", true};

// Comparing parsed answers makes key order and spacing irrelevant.
Json answer(const std::string& text) { return Json::parse(text); }

TEST(RouteRequest, SyncCommandsAnswerAtOnceInCallOrder) {
  Loop loop;
  const CommandTable table = table_for(loop);
  for (const char* value : {"a", "b", "c"}) {
    // The id comes from the letter: 'a' gives 1 and 'c' gives 3, so each answer can be matched to
    // its request.
    const std::string request = Json{{"id", value[0] - 'a' + 1}, {"command", "sync_echo"}, {"args", {{"value", value}}}}.dump();
    route_request(table, kAppOrigin, kApp, request, loop.reply(), loop.post(), loop.work());
  }
  ASSERT_EQ(loop.answers.size(), 3u);
  // A synchronous command must use neither queue; otherwise its answer would wait behind other
  // work.
  EXPECT_TRUE(loop.ui.empty() && loop.worker.empty());
  EXPECT_EQ(answer(loop.answers[0]), Json::parse(R"({"id":1,"ok":true,"value":"a"})"));
  EXPECT_EQ(answer(loop.answers[2]), Json::parse(R"({"id":3,"ok":true,"value":"c"})"));
  EXPECT_EQ(loop.calls, (std::vector<std::string>{"sync_echo a", "sync_echo b", "sync_echo c"}));
}

TEST(RouteRequest, AsyncCommandRunsOnTheWorkerAndAnswersOnTheUiThread) {
  Loop loop;
  const CommandTable table = table_for(loop);
  route_request(table, kAppOrigin, kApp, R"({"id":5,"command":"slow_download","args":{"fileName":"setup.exe"}})",
                loop.reply(), loop.post(), loop.work());
  route_request(table, kAppOrigin, kApp, R"({"id":6,"command":"sync_echo","args":{"value":"x"}})", loop.reply(),
                loop.post(), loop.work());
  // the synchronous request behind it is not held up
  ASSERT_EQ(loop.answers.size(), 1u);
  EXPECT_EQ(answer(loop.answers[0])["id"], 6);
  // The download is queued but has not started: the worker has one task, and only the echo has
  // been recorded.
  ASSERT_EQ(loop.worker.size(), 1u);
  EXPECT_TRUE(loop.calls == std::vector<std::string>{"sync_echo x"});

  loop.worker[0]();  // the work is done on the worker...
  EXPECT_EQ(loop.calls.back(), "slow_download setup.exe");
  EXPECT_EQ(loop.answers.size(), 1u) << "...but answered only on the UI thread";
  // Finishing the work posts one task to the UI thread, and that task carries the answer.
  ASSERT_EQ(loop.ui.size(), 1u);
  loop.ui[0]();
  ASSERT_EQ(loop.answers.size(), 2u);
  EXPECT_EQ(answer(loop.answers[1]), Json::parse(R"({"id":5,"ok":false,"error":"下载并启动安装包失败: 网络不可用"})"));
}

TEST(RouteRequest, ALoneSurrogateStillGetsAnAnswer) {
  Loop loop;
  const CommandTable table = table_for(loop);
  // Half of a surrogate pair has no UTF-8 form. It comes back as U+FFFD, the bytes EF BF BD, so
  // the page's call does not stay open.
  route_request(table, kAppOrigin, kApp, R"({"id":8,"command":"sync_echo","args":{"value":"\ud83d"}})", loop.reply(),
                loop.post(), loop.work());
  ASSERT_EQ(loop.answers.size(), 1u);
  EXPECT_EQ(answer(loop.answers[0]), Json::parse("{\"id\":8,\"ok\":true,\"value\":\"\xEF\xBF\xBD\"}"));
}

TEST(RouteRequest, RefusedSendersAndBadRequestsAreAnsweredWithoutRunningAnything) {
  struct Case {
    Sender sender;
    const char* request;
    const char* text_part;
  };
  // The first four rows send a valid request, so only the sender can be the reason for refusal;
  // the second shows that the app's own address is not enough outside the main frame. The others
  // come from the accepted sender and fail on the args type, the letter case of the command name,
  // a missing or mistyped value, or broken JSON.
  const Case cases[] = {
      {{"https://chat.example.com/", false}, R"({"id":1,"command":"sync_echo","args":{"value":"x"}})", kRefusedSenderText},
      {{"vornic://app/index.html", false}, R"({"id":1,"command":"sync_echo","args":{"value":"x"}})", kRefusedSenderText},
      {{"about:blank", true}, R"({"id":1,"command":"sync_echo","args":{"value":"x"}})", kRefusedSenderText},
      {{"", true}, R"({"id":1,"command":"sync_echo","args":{"value":"x"}})", kRefusedSenderText},
      {kApp, R"({"id":1,"command":"sync_echo","args":[]})", "JSON 对象"},
      {kApp, R"({"id":1,"command":"Sync_Echo","args":{}})", "Sync_Echo"},
      {kApp, R"({"id":1,"command":"sync_echo","args":{}})", "value"},
      {kApp, R"({"id":1,"command":"slow_download","args":{"fileName":7}})", "fileName"},
      {kApp, R"({"id":1,"command":"sync_echo","args":{"value":)", "JSON"},
      {kApp, R"({"id":1,"command":"sync_echo","args":{"value":"\q"}})", "JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    Loop loop;
    const CommandTable table = table_for(loop);
    route_request(table, kAppOrigin, c.sender, c.request, loop.reply(), loop.post(), loop.work());
    // A request is either answered at once or queued for the worker, never both and never neither.
    ASSERT_EQ(loop.answers.size() + loop.worker.size(), 1u);
    // For a queued request both halves are run here, first the work and then the posted answer.
    if (!loop.worker.empty()) {
      loop.worker[0]();
      loop.ui[0]();
    }
    const Json reply = answer(loop.answers[0]);
    // The id must survive even in the rows whose JSON is cut short or malformed.
    EXPECT_EQ(reply["id"], 1) << "the page's pending call is answered";
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["error"].get<std::string>().find(c.text_part), std::string::npos) << reply.dump();
    EXPECT_TRUE(loop.calls.empty());
  }
}

}  // namespace
}  // namespace app
