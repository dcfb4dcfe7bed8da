// The shell's event handlers and window commands, written against a small window interface
// so that every toolkit (GTK on Linux, Win32 + WebView2 on Windows) and the tests share them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "clients/commands.h"
#include "common/result.h"

namespace app {

// Fixed identity of the one main window and its tray icon.
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Vornic AI - 极简 AI 订阅加速与客户端中控";
inline constexpr const char* kTrayTooltip = "Vornic AI - 极简 AI 订阅加速与客户端中控";
inline constexpr const char* kMenuShowId = "show";
inline constexpr const char* kMenuShowText = "显示 Vornic AI 主界面";
inline constexpr const char* kMenuQuitId = "quit";
inline constexpr const char* kMenuQuitText = "退出 Vornic AI";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 980;
inline constexpr int kWindowMinHeight = 640;
inline constexpr const char* kStartFailureText = "运行 Vornic AI Desktop 失败";

// Operations on one window. Each answers success or the window system's error text.
class Window {
 public:
  virtual ~Window() = default;
  virtual vornic::Result<bool> is_visible() = 0;
  virtual vornic::Result<bool> is_maximized() = 0;
  virtual vornic::Result<void> show() = 0;
  virtual vornic::Result<void> hide() = 0;
  virtual vornic::Result<void> minimize() = 0;
  virtual vornic::Result<void> unminimize() = 0;
  virtual vornic::Result<void> maximize() = 0;
  virtual vornic::Result<void> unmaximize() = 0;
  virtual vornic::Result<void> set_focus() = 0;
  // Starts moving the window with the pointer, as a drag of a system title bar would.
  virtual vornic::Result<void> start_drag() = 0;
};

// What quitting from the tray asks first (the page sets it in the person's language while the
// tools depend on this program: proxy mode).
struct QuitWarning {
  bool enabled = false;
  std::string title;
  std::string text;
  std::string confirm;
  std::string cancel;
};

// The application as the handlers see it.
class Application {
 public:
  virtual ~Application() = default;
  // Shows the warning and answers whether the person still wants to quit (a modal question).
  virtual bool confirm_quit(const QuitWarning&) { return true; }
  // The window with this label, or nullptr.
  virtual Window* find_window(std::string_view label) = 0;
  // Asks the shell's event loop to end; the process then exits with `code`.
  virtual void request_exit(int code) = 0;
};

// --- window events ---------------------------------------------------------------------
enum class WindowEvent { close_requested, other };

// Returns true when the event must be cancelled (a close request: the window is hidden instead).
bool handle_window_event(Window& window, WindowEvent event);

// --- tray --------------------------------------------------------------------------------
struct TrayEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class State { pressed, released };
  Kind kind = Kind::click;
  Button button = Button::left;
  State state = State::released;
};

// A released left click toggles the main window between hidden and shown-in-front.
void handle_tray_event(Application& app, const TrayEvent& event);
// "show" brings the main window back; "quit" ends the application with 0, after the person
// confirmed it when a quit warning is set.
void handle_menu_event(Application& app, std::string_view item_id);

// The quit warning of this process (set by the page through set_quit_warning).
QuitWarning& quit_warning();

// --- window commands ---------------------------------------------------------------------
// Text of the window commands when there is no window (the command-line mode).
inline constexpr const char* kNoWindowText = "当前没有主窗口 (命令行模式下不可用窗口命令)";

// Ends the process at once with the given code (replaceable in tests).
using ExitFunction = std::function<void(int)>;
void exit_process_now(int code);

// Adds minimize_window, toggle_maximize_window, close_window, start_drag_window, exit_app and
// set_quit_warning {enabled, title?, text?, confirm?, cancel?}.
// `app` may be null (no window: the four window commands fail with kNoWindowText).
// `exit_now` ends the process; exit_app first asks `app` for an orderly exit.
void register_window_commands(clients::commands::CommandTable& table, Application* app,
                              ExitFunction exit_now = exit_process_now);

// The full table of the desktop app: the native operations plus the window commands.
clients::commands::CommandTable build_app_command_table(Application* app,
                                                        ExitFunction exit_now = exit_process_now);

}  // namespace app
