/*
 * Maps window, tray and menu events, and the page's window commands, onto the Window and
 * Application interfaces. Tray, menu and window commands look the main window up by its label each
 * time, so no Window pointer outlives a call. A close request or close_window only hides the
 * window; quitting goes through the tray menu or exit_app. The quit warning is the one piece of
 * process-wide state: set_quit_warning replaces it and the quit menu item reads it.
 */
#include "app/window_handlers.h"

#include <cstdio>
#include <cstdlib>

#include "app/quota_tray.h"
#include "app/start_at_login.h"
#include "gateway/local_gateway.h"

namespace app {

namespace {

using clients::commands::Args;
using clients::commands::CommandTable;
using clients::commands::Json;
using clients::commands::Kind;

void bring_to_front(Window& window) {
  // Errors of these three are ignored: each step is attempted regardless.
  (void)window.show();
  (void)window.unminimize();
  (void)window.set_focus();
}

// Adapts a window operation without a value to what a command must return: a failure passes
// through unchanged and success becomes JSON null.
vornic::Result<Json> as_null(const vornic::Result<void>& outcome) {
  if (!outcome.ok()) return outcome.failure();
  return Json(nullptr);
}

}  // namespace

bool handle_window_event(Window& window, WindowEvent event) {
  if (event != WindowEvent::close_requested) return false;
  (void)window.hide();
  // The close is cancelled even if hide failed, so the window object stays available to the tray
  // and menu.
  return true;
}

void handle_tray_event(Application& app, const TrayEvent& event) {
  // Only the release counts; reacting to the press as well would toggle twice per click and leave
  // the window as it was.
  if (event.kind != TrayEvent::Kind::click || event.button != TrayEvent::Button::left ||
      event.state != TrayEvent::State::released) {
    return;
  }
  Window* window = app.find_window(kMainWindowLabel);
  if (window == nullptr) return;
  vornic::Result<bool> visible = window->is_visible();
  // A failed visibility query counts as hidden, so the click then tries to bring the window
  // forward.
  if (visible.ok() && visible.value()) {
    (void)window->hide();
    return;
  }
  bring_to_front(*window);
}

void handle_menu_event(Application& app, std::string_view item_id) {
  if (item_id == kMenuShowId) {
    if (Window* window = app.find_window(kMainWindowLabel)) bring_to_front(*window);
  } else if (item_id == kMenuQuitId) {
    const QuitWarning& warning = quit_warning();
    // The default confirm_quit answers true, so a shell that does not override it quits without
    // asking.
    if (warning.enabled && !app.confirm_quit(warning)) return;
    app.request_exit(0);
  }
}

QuitWarning& quit_warning() {
  static QuitWarning warning;
  return warning;
}

void exit_process_now(int code) {
  // std::_Exit runs no atexit handlers or static destructors and need not flush stdio, so buffered
  // output is written out first.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void register_window_commands(CommandTable& table, Application* app, ExitFunction exit_now) {
  // Each window command acts on the main window; without one it fails with a clear text.
  auto window_command = [app](auto operation) {
    // The lookup happens when the command runs, not at registration, so the table can be built
    // before the window exists. The raw `app` pointer must outlive the table.
    return [app, operation](const Args&) -> vornic::Result<Json> {
      Window* window = app != nullptr ? app->find_window(kMainWindowLabel) : nullptr;
      if (window == nullptr) return vornic::fail(kNoWindowText);
      return operation(*window);
    };
  };
  table.add("minimize_window", Kind::sync,
            window_command([](Window& w) { return as_null(w.minimize()); }));
  table.add("toggle_maximize_window", Kind::sync, window_command([](Window& w) {
              // If the state cannot be read, the command falls through to maximize.
              vornic::Result<bool> maximized = w.is_maximized();
              if (maximized.ok() && maximized.value()) return as_null(w.unmaximize());
              return as_null(w.maximize());
            }));
  table.add("close_window", Kind::sync,
            window_command([](Window& w) { return as_null(w.hide()); }));
  table.add("start_drag_window", Kind::sync,
            window_command([](Window& w) { return as_null(w.start_drag()); }));
  table.add("exit_app", Kind::sync, [app, exit_now](const Args&) -> vornic::Result<Json> {
    if (app != nullptr) app->request_exit(0);
    exit_now(0);
    return Json(nullptr);  // reached only when exit_now returns (tests)
  });
  table.add("set_quit_warning", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    // Built from scratch, so an omitted field becomes empty instead of keeping its text from an
    // earlier call.
    QuitWarning warning;
    warning.enabled = args.boolean("enabled");
    warning.title = args.text_or_null("title").value_or("");
    warning.text = args.text_or_null("text").value_or("");
    warning.confirm = args.text_or_null("confirm").value_or("");
    warning.cancel = args.text_or_null("cancel").value_or("");
    if (warning.enabled && warning.text.empty()) args.reject("text", "a non-empty warning text when enabled");
    quit_warning() = std::move(warning);
    return Json(nullptr);
  });
}

// The dynamic_cast below yields nullptr both for a null `app` and for a shell that does not
// implement QuotaDisplay.
CommandTable build_app_command_table(Application* app, ExitFunction exit_now) {
  CommandTable table = clients::commands::build_command_table();
  register_window_commands(table, app, std::move(exit_now));
  gateway::register_gateway_commands(table);
  // A shell that shows quota figures (tray, notifications) implements QuotaDisplay as well.
  register_quota_commands(table, dynamic_cast<QuotaDisplay*>(app));
  register_start_at_login_commands(table);
  return table;
}

}  // namespace app
