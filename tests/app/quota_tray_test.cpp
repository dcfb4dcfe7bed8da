/*
 * Sends JSON arguments through a command table into the quota commands and checks what reaches a
 * display that only records. Registration comes before dispatch, because it ties the commands to
 * the display that will be told. The menu test takes the recorded quota one step further, building
 * menu items and a tooltip from it and comparing them with the expected words. Text shortening and
 * the page event script are called directly, without a table.
 */
#include "app/quota_tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

using clients::commands::Answer;
using clients::commands::CommandTable;
using clients::commands::Json;

// Stores a copy of everything it is told, in order of arrival, so a test can count the calls as
// well as read their contents. The commands are given its address, so the tests declare it before
// the table and it is destroyed after it.
class RecordingDisplay final : public QuotaDisplay {
 public:
  std::vector<TrayQuota> trays;
  std::vector<QuotaNotification> notes;
  void show_tray_quota(const TrayQuota& quota) override { trays.push_back(quota); }
  void show_notification(const QuotaNotification& note) override { notes.push_back(note); }
};

TEST(QuotaTrayTest, TrayFiguresReachTheDisplayAsSent) {
  RecordingDisplay display;
  CommandTable table;
  register_quota_commands(table, &display);
  // Three plans go in and two come out: the nameless-id case drops that one plan and does not fail
  // the call.
  const Json args = Json::parse(R"({
    "status": "ready",
    "lines": ["默认套餐: PLUS", "5 小时额度: 剩余 62% · 12:30 重置", "剩余 12 天"],
    "tooltip": "Vornic AI · 5 小时额度剩余 62%",
    "switchTitle": "切换默认套餐",
    "plans": [{"id": "a", "name": "PLUS", "isDefault": true}, {"id": "b", "name": "PRO"}, {"name": "no id"}]
  })");
  const Answer answer = table.dispatch("update_tray_quota", args);
  ASSERT_EQ(answer.status, Answer::Status::ok) << answer.text;
  // This has to stop the test on failure, because the next line indexes trays[0].
  ASSERT_EQ(display.trays.size(), 1u);
  const TrayQuota& tray = display.trays[0];
  EXPECT_EQ(tray.lines, (std::vector<std::string>{"默认套餐: PLUS", "5 小时额度: 剩余 62% · 12:30 重置", "剩余 12 天"}));
  EXPECT_EQ(tray.tooltip, "Vornic AI · 5 小时额度剩余 62%");
  ASSERT_EQ(tray.plans.size(), 2u);  // a plan without an id cannot be chosen
  EXPECT_TRUE(tray.plans[0].is_default);
  // The second plan sends no isDefault, which reads as false.
  EXPECT_FALSE(tray.plans[1].is_default);
}

TEST(QuotaTrayTest, MalformedArgumentsAreRejectedAndNothingIsShown) {
  RecordingDisplay display;
  CommandTable table;
  register_quota_commands(table, &display);
  // In turn: no status, a number among the lines, a text where a plan object belongs, and a
  // notification with neither id nor planId.
  const char* bad[] = {R"({})", R"({"status": "ready", "lines": [1]})", R"({"status": "ready", "plans": ["a"]})",
                       R"({"title": "t", "body": "b"})"};
  for (const char* text : bad) {
    // The search is case-sensitive and only the last text holds "title", so the first three go to
    // the tray command. A tray case with switchTitle would still be sent there.
    const char* command = std::string(text).find("title") != std::string::npos ? "show_quota_notification"
                                                                                 : "update_tray_quota";
    EXPECT_EQ(table.dispatch(command, Json::parse(text)).status, Answer::Status::bad_arguments) << text;
  }
  // Arguments must be checked in full before the display is called; a handler that passed on a
  // half-read quota would leave an entry here.
  EXPECT_TRUE(display.trays.empty());
  EXPECT_TRUE(display.notes.empty());
}

TEST(QuotaTrayTest, TextsAreSingleLinesCutAtCharacterBoundaries) {
  struct Case {
    std::string in;
    std::size_t limit;
    std::string want;
  };
  // A newline, a tab and DEL each turn into one space, and the space at the end is kept. The limit
  // counts bytes, not characters: the second text is 12 bytes long, 7 would end inside the third
  // character, so 6 bytes remain. A text exactly as long as the limit is left whole.
  const Case cases[] = {
      {"a\nb\tc\x7f", 200, "a b c "},
      {"额度额度", 7, "额度"},  // 3-byte characters: a cut inside the third keeps two
      {"abc", 3, "abc"},
      {"", 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(menu_text(c.in, c.limit), c.want) << c.in;
}

TEST(QuotaTrayTest, NotificationButtonOnlyWithAPlanToChoose) {
  RecordingDisplay display;
  CommandTable table;
  register_quota_commands(table, &display);
  (void)table.dispatch("show_quota_notification",
                       Json::parse(R"({"id":"spent:a","title":"用完","body":"b","planId":"a","actionLabel":"设 B 为默认","actionPlanId":"b"})"));
  (void)table.dispatch("show_quota_notification",
                       Json::parse(R"({"id":"low:a","title":"低","body":"b","planId":"a","actionLabel":"orphan"})"));
  // Both notifications are delivered. The second has a label but no actionPlanId, so its label is
  // emptied and the call is not refused.
  ASSERT_EQ(display.notes.size(), 2u);
  EXPECT_EQ(display.notes[0].action_plan_id, "b");
  EXPECT_EQ(display.notes[0].action_label, "设 B 为默认");
  EXPECT_EQ(display.notes[1].action_label, "");
}

TEST(QuotaTrayTest, PlanEventScriptCarriesTheIdAsAString) {
  EXPECT_EQ(plan_event_script(kSelectPlanEvent, "sub_1"),
            R"(window.dispatchEvent(new CustomEvent("vornic:quota-select-plan", { detail: { planId: "sub_1" } }));)");
  // an id that tries to leave the string stays inside it
  const std::string script = plan_event_script(kShowPlanEvent, "x\"}});alert(1);//\u2028");
  EXPECT_NE(script.find(R"("x\"}});alert(1);//\u2028")"), std::string::npos) << script;
}

// The menu says what the page sent in the person's language; until then, and for any label
// left out or empty, the built-in texts.
TEST(QuotaTrayTest, MenuTakesTheSentLabels) {
  using Kind = TrayMenuItem::Kind;
  struct Case {
    const char* args;
    std::vector<TrayMenuItem> menu;
    std::string tooltip;
  };
  // The second row sends a cancel label, which appears nowhere in the menu. In the third, the sent
  // line takes the place of the "not loaded" text, and having a plan adds an entry titled by
  // switchTitle. Its empty quit label falls back to the built-in text, its null tooltip label is
  // accepted, and the tooltip sent beside status is the one shown.
  const Case cases[] = {
      {R"({"status": "loading"})",
       {{Kind::info, "额度尚未加载"}, {Kind::separator, ""}, {Kind::show, "显示 Vornic AI 主界面"}, {Kind::quit, "退出 Vornic AI"}},
       "Vornic AI - 极简 AI 订阅加速与客户端中控"},
      {R"({"status": "loading", "labels": {"show": "Show Vornic AI", "quit": "Quit Vornic AI",
           "notLoaded": "Quota not loaded yet", "tooltip": "Vornic AI", "cancel": "Cancel"}})",
       {{Kind::info, "Quota not loaded yet"}, {Kind::separator, ""}, {Kind::show, "Show Vornic AI"}, {Kind::quit, "Quit Vornic AI"}},
       "Vornic AI"},
      {R"({"status": "ready", "lines": ["預設方案: PLUS"], "switchTitle": "切換預設方案", "tooltip": "5 小時剩餘 62%",
           "plans": [{"id": "a", "name": "PLUS"}], "labels": {"show": "顯示 Vornic AI 主介面", "quit": "", "tooltip": null}})",
       {{Kind::info, "預設方案: PLUS"}, {Kind::plans, "切換預設方案"}, {Kind::separator, ""},
        {Kind::show, "顯示 Vornic AI 主介面"}, {Kind::quit, "退出 Vornic AI"}},
       "5 小時剩餘 62%"},
  };
  for (const Case& c : cases) {
    RecordingDisplay display;
    CommandTable table;
    register_quota_commands(table, &display);
    const Answer answer = table.dispatch("update_tray_quota", Json::parse(c.args));
    ASSERT_EQ(answer.status, Answer::Status::ok) << c.args << ": " << answer.text;
    ASSERT_EQ(display.trays.size(), 1u);
    const TrayQuota& tray = display.trays[0];
    const auto menu = tray_menu_items(tray);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(menu.size(), c.menu.size()) << c.args;
    for (std::size_t i = 0; i < menu.size(); ++i) {
      EXPECT_EQ(menu[i].kind, c.menu[i].kind) << c.args << " item " << i;
      EXPECT_EQ(menu[i].text, c.menu[i].text) << c.args << " item " << i;
    }
    EXPECT_EQ(tray_tooltip(tray), c.tooltip) << c.args;
  }

  // Only the words differ: the display is told again when the language changes.
  RecordingDisplay display;
  CommandTable table;
  register_quota_commands(table, &display);
  table.dispatch("update_tray_quota", Json::parse(R"({"status": "noPlan", "labels": {"cancel": "Cancel"}})"));
  // Each accepted dispatch adds one entry, so indexes 0, 1 and 2 below follow the order of the
  // calls.
  EXPECT_EQ(display.trays.at(0).labels.cancel, "Cancel");
  table.dispatch("update_tray_quota", Json::parse(R"({"status": "noPlan", "labels": {"cancel": "取消"}})"));
  // Both quotas have the status noPlan and differ only in one label, so equality has to take the
  // labels into account.
  EXPECT_FALSE(display.trays.at(0) == display.trays.at(1));

  // The window's title: built in until the page sends one in its language.
  EXPECT_EQ(display.trays.at(0).labels.title, "Vornic AI - 极简 AI 订阅加速与客户端中控");
  table.dispatch("update_tray_quota", Json::parse(R"({"status": "noPlan", "labels": {"title": "Vornic AI - in English"}})"));
  EXPECT_EQ(display.trays.at(2).labels.title, "Vornic AI - in English");
  EXPECT_FALSE(display.trays.at(1) == display.trays.at(2));

  // Labels that are not texts are refused.
  EXPECT_EQ(table.dispatch("update_tray_quota", Json::parse(R"({"status": "ready", "labels": {"show": 1}})")).status,
            Answer::Status::bad_arguments);
  // The labels value itself must be an object; a bare text is refused just like a number inside
  // it.
  EXPECT_EQ(table.dispatch("update_tray_quota", Json::parse(R"({"status": "ready", "labels": "Show"})")).status,
            Answer::Status::bad_arguments);
}

TEST(QuotaTrayTest, WithoutADisplayTheCommandsDoNothing) {
  CommandTable table;
  register_quota_commands(table, nullptr);
  // A null display is a valid registration: the command still exists and answers ok, so the page
  // sees no failure.
  EXPECT_EQ(table.dispatch("update_tray_quota", Json::parse(R"({"status":"signedOut"})")).status, Answer::Status::ok);
}

}  // namespace
}  // namespace app
