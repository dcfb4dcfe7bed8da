/*
 * Runs the window, tray, menu and command handlers against an in-memory application and checks the
 * state they leave as well as the order of the window operations they ask for. FakeApp owns one
 * FakeWindow and hands it out under the label "main"; operations add their names to the window's
 * list, while exit codes and quit questions go into lists of the application. Command tests
 * register the handlers in a table, dispatch by name and compare the answer too. The lists grow
 * until a test clears them, so a later step is checked alone only after a clear. The quit warning
 * is read through a free function and is not held by the fake.
 */
#include "app/window_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

using clients::commands::Answer;
using clients::commands::Json;
using Status = Answer::Status;

// A window that records every operation and can be told to fail some of them.
class FakeWindow final : public Window {
 public:
  // Starts true, so the first tray click on a fresh fake takes the hiding branch. Only a
  // successful show or hide changes it.
  bool visible = true;
  bool maximized = false;
  bool minimized = false;
  // Affects is_visible alone, so a test can lose the query while show, unminimize and set_focus
  // still work.
  bool fail_visibility_query = false;
  // Covers is_maximized and each operation that goes through record, but not is_visible, which
  // keeps answering from its flag.
  bool fail_everything = false;
  // Names are added before a failure is decided, so refused operations appear here as well.
  std::vector<std::string> calls;

  vornic::Result<bool> is_visible() override {
    calls.push_back("is_visible");
    if (fail_visibility_query) return vornic::fail("query failed");
    return visible;
  }
  vornic::Result<bool> is_maximized() override {
    calls.push_back("is_maximized");
    if (fail_everything) return vornic::fail("query failed");
    return maximized;
  }
  vornic::Result<void> show() override { return record("show", [&] { visible = true; }); }
  vornic::Result<void> hide() override { return record("hide", [&] { visible = false; }); }
  vornic::Result<void> minimize() override { return record("minimize", [&] { minimized = true; }); }
  vornic::Result<void> unminimize() override { return record("unminimize", [&] { minimized = false; }); }
  vornic::Result<void> maximize() override { return record("maximize", [&] { maximized = true; }); }
  vornic::Result<void> unmaximize() override { return record("unmaximize", [&] { maximized = false; }); }
  vornic::Result<void> set_focus() override { return record("set_focus", [] {}); }
  vornic::Result<void> start_drag() override { return record("start_drag", [] {}); }

 private:
  // Logs the name first, then either fails with the state untouched or applies the change. The
  // name opens the error text, which lets a test tell which operation's message reached the
  // answer.
  template <class F>
  vornic::Result<void> record(const char* name, F apply) {
    calls.push_back(name);
    if (fail_everything) return vornic::fail(std::string(name) + " 失败: 窗口系统错误");
    apply();
    return {};
  }
};

class FakeApp final : public Application {
 public:
  FakeWindow window;
  bool has_window = true;
  // Codes are collected and nothing ends, so a test can go on after a quit and count repeated
  // requests.
  std::vector<int> exit_requests;

  // The pointer refers to a member of this object and is valid only while the FakeApp lives.
  // Another label, or has_window set to false, gives null.
  Window* find_window(std::string_view label) override {
    return has_window && label == "main" ? &window : nullptr;
  }
  void request_exit(int code) override { exit_requests.push_back(code); }
  bool confirm_quit(const QuitWarning& warning) override {
    // The four texts are joined in a fixed order, so one string comparison also catches swapped
    // button labels.
    asked.push_back(warning.title + "|" + warning.text + "|" + warning.confirm + "|" + warning.cancel);
    return answer;
  }
  // The reply given to the next question: true lets the quit go ahead, false keeps the application
  // running.
  bool answer = true;
  std::vector<std::string> asked;
};

using Calls = std::vector<std::string>;

TEST(WindowEvents, CloseRequestHidesAndIsCancelledOtherEventsPass) {
  FakeWindow window;
  EXPECT_TRUE(handle_window_event(window, WindowEvent::close_requested));
  EXPECT_FALSE(window.visible);
  EXPECT_FALSE(handle_window_event(window, WindowEvent::other));
  // A single entry shows that the second event reached no window operation at all.
  EXPECT_EQ(window.calls, Calls{"hide"});

  FakeWindow failing;
  failing.fail_everything = true;
  EXPECT_TRUE(handle_window_event(failing, WindowEvent::close_requested)) << "a failed hide still cancels the close";
}

TEST(Tray, OnlyReleasedLeftClicksToggle) {
  using K = TrayEvent::Kind;
  using B = TrayEvent::Button;
  using S = TrayEvent::State;
  // The first three entries are clicks with the wrong button or state; the other four have the
  // left button released but another kind. An empty call list means that not even the visibility
  // was queried.
  const TrayEvent ignored[] = {
      {K::click, B::left, S::pressed},  {K::click, B::right, S::released}, {K::click, B::middle, S::released},
      {K::double_click, B::left, S::released}, {K::enter, B::left, S::released},
      {K::move, B::left, S::released}, {K::leave, B::left, S::released},
  };
  for (const auto& event : ignored) {
    FakeApp app;
    handle_tray_event(app, event);
    EXPECT_TRUE(app.window.calls.empty());
    EXPECT_TRUE(app.window.visible);
  }
}

TEST(Tray, LeftClickTogglesBetweenHiddenAndShownInFront) {
  FakeApp app;
  // The defaults have to amount to a released left click; any other default would be ignored and
  // the expected calls would be missing.
  const TrayEvent click{};
  handle_tray_event(app, click);  // visible -> hidden
  EXPECT_EQ(app.window.calls, (Calls{"is_visible", "hide"}));
  EXPECT_FALSE(app.window.visible);

  app.window.calls.clear();
  app.window.minimized = true;
  handle_tray_event(app, click);  // hidden -> shown, restored, focused
  EXPECT_EQ(app.window.calls, (Calls{"is_visible", "show", "unminimize", "set_focus"}));
  EXPECT_TRUE(app.window.visible);
  EXPECT_FALSE(app.window.minimized);
}

TEST(Tray, MinimisedWindowCountsAsVisibleAndFailedQueryAsHidden) {
  FakeApp app;
  app.window.minimized = true;  // the visibility flag stays set while minimised
  handle_tray_event(app, TrayEvent{});
  EXPECT_EQ(app.window.calls, (Calls{"is_visible", "hide"}));

  FakeApp failing;
  failing.window.fail_visibility_query = true;
  handle_tray_event(failing, TrayEvent{});
  EXPECT_EQ(failing.window.calls, (Calls{"is_visible", "show", "unminimize", "set_focus"}));

  FakeApp errors;  // errors of show/unminimise/focus do not stop the sequence
  // The visibility query still answers under fail_everything, so the flag must be false to reach
  // the showing branch.
  errors.window.visible = false;
  errors.window.fail_everything = true;
  handle_tray_event(errors, TrayEvent{});
  EXPECT_EQ(errors.window.calls, (Calls{"is_visible", "show", "unminimize", "set_focus"}));

  FakeApp windowless;
  windowless.has_window = false;
  handle_tray_event(windowless, TrayEvent{});  // nothing to do, no crash
  EXPECT_TRUE(windowless.exit_requests.empty());
}

TEST(TrayMenu, ShowRestoresNeverHidesQuitExitsWithZero) {
  FakeApp app;
  app.window.minimized = true;
  // Unlike a tray click, the menu entry does not query the visibility first, hence no "is_visible"
  // in the list.
  handle_menu_event(app, "show");
  EXPECT_EQ(app.window.calls, (Calls{"show", "unminimize", "set_focus"}));
  EXPECT_TRUE(app.window.visible);
  EXPECT_FALSE(app.window.minimized);

  app.window.calls.clear();
  handle_menu_event(app, "show");  // already visible: stays visible, focused
  EXPECT_TRUE(app.window.visible);
  EXPECT_EQ(app.window.calls.back(), "set_focus");

  handle_menu_event(app, "other");
  // Menu ids are matched by case, so "Quit" is as unknown as "other" and requests no exit.
  handle_menu_event(app, "Quit");
  EXPECT_TRUE(app.exit_requests.empty());
  handle_menu_event(app, "quit");
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});
}

// The page sets the warning through the command; quitting from the tray then asks first.
TEST(TrayMenu, QuitAsksFirstWhileAWarningIsSetAndStaysOnNo) {
  FakeApp app;
  auto table = build_app_command_table(&app, [](int) {});
  auto set = [&](const Json& args) { return table.dispatch("set_quit_warning", args); };
  ASSERT_EQ(set(Json{{"enabled", true}, {"title", "退出?"}, {"text", "工具将断开"}, {"confirm", "退出"}, {"cancel", "取消"}}).status,
            Status::ok);

  app.answer = false;
  handle_menu_event(app, "quit");
  EXPECT_EQ(app.asked, std::vector<std::string>{"退出?|工具将断开|退出|取消"});
  EXPECT_TRUE(app.exit_requests.empty());

  app.answer = true;
  handle_menu_event(app, "quit");
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});

  // switched off: quits without asking
  ASSERT_EQ(set(Json{{"enabled", false}}).status, Status::ok);
  // Two questions have been recorded by now, one per answer, and would hide whether the next quit
  // asks.
  app.asked.clear();
  handle_menu_event(app, "quit");
  EXPECT_TRUE(app.asked.empty());
  EXPECT_EQ(app.exit_requests, (std::vector<int>{0, 0}));

  // a warning without a text is refused and the last one stays
  EXPECT_EQ(set(Json{{"enabled", true}}).status, Status::bad_arguments);
  // The last accepted call switched the warning off. Had the refused call stored its "enabled":
  // true, this would read true.
  EXPECT_FALSE(quit_warning().enabled);
}

// `calls` is the complete expected list in order, and `start_maximized` selects the branch of the
// toggle.
struct CommandCase {
  const char* command;
  bool start_maximized;
  Calls calls;
};

TEST(WindowCommands, ActOnTheMainWindowAndAnswerNull) {
  const CommandCase cases[] = {
      {"minimize_window", false, {"minimize"}},
      {"toggle_maximize_window", false, {"is_maximized", "maximize"}},
      {"toggle_maximize_window", true, {"is_maximized", "unmaximize"}},
      {"close_window", false, {"hide"}},
      {"start_drag_window", false, {"start_drag"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.start_maximized ? " (maximised)" : ""));
    FakeApp app;
    app.window.maximized = c.start_maximized;
    clients::commands::CommandTable table;
    // Counts calls of the exit callback; together with exit_requests it shows that no window
    // command ends the application.
    int exits = 0;
    register_window_commands(table, &app, [&](int) { ++exits; });
    Answer answer = table.dispatch(c.command, Json::object());
    ASSERT_EQ(answer.status, Status::ok) << answer.text;
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_EQ(app.window.calls, c.calls);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(app.exit_requests.empty());
  }
}

TEST(WindowCommands, FailuresCarryTheWindowSystemText) {
  FakeApp app;
  app.window.fail_everything = true;
  clients::commands::CommandTable table;
  register_window_commands(table, &app, [](int) {});
  Answer answer = table.dispatch("minimize_window", Json::object());
  EXPECT_EQ(answer.status, Status::failed);
  EXPECT_EQ(answer.text, "minimize 失败: 窗口系统错误");
  // a failed maximised query counts as "not maximised"
  app.window.calls.clear();
  (void)table.dispatch("toggle_maximize_window", Json::object());
  // The maximize fails too, yet it is listed because record logs before failing.
  EXPECT_EQ(app.window.calls, (Calls{"is_maximized", "maximize"}));
}

TEST(WindowCommands, WithoutAWindowFailClearlyAndExitStillEnds) {
  clients::commands::CommandTable table;
  std::vector<int> exits;
  // With no application there is nobody to ask for an orderly exit, so exit_app has only this
  // callback to end with code 0.
  register_window_commands(table, nullptr, [&](int code) { exits.push_back(code); });
  for (const char* name : {"minimize_window", "toggle_maximize_window", "close_window", "start_drag_window"}) {
    Answer answer = table.dispatch(name, Json::object());
    EXPECT_EQ(answer.status, Status::failed) << name;
    EXPECT_EQ(answer.text, kNoWindowText);
  }
  (void)table.dispatch("exit_app", Json::object());
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST(WindowCommands, ExitAppAsksForAnOrderlyExitThenEndsAtOnce) {
  FakeApp app;
  clients::commands::CommandTable table;
  std::vector<std::string> order;
  register_window_commands(table, &app, [&](int code) { order.push_back("exit " + std::to_string(code)); });
  (void)table.dispatch("exit_app", Json::object());
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});
  EXPECT_EQ(order, std::vector<std::string>{"exit 0"});
  // Command names are matched by case as well.
  EXPECT_EQ(table.dispatch("Exit_App", Json::object()).status, Status::unknown_command);
}

TEST(WindowCommands, AppTableHoldsTheNativeOperationsToo) {
  auto table = build_app_command_table(nullptr, [](int) {});
  for (const char* name : {"minimize_window", "toggle_maximize_window", "close_window", "start_drag_window", "exit_app"}) {
    EXPECT_TRUE(table.contains(name)) << name;
  }
  auto native = clients::commands::build_command_table();
  for (const char* name : {"detect_installed_clients", "download_and_run_installer"}) {
    // Compares presence with the native table instead of demanding it, so the check also holds
    // where that table lacks a name.
    EXPECT_EQ(table.contains(name), native.contains(name)) << name;
  }
}

}  // namespace
}  // namespace app
