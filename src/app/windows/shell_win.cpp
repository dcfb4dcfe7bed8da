// The Windows desktop shell: a frameless Win32 window hosting WebView2, and the tray icon.
//
// Built only where the WebView2 SDK is present (see README, "Windows desktop shell"). The
// decisions (window events, tray and menu handling, window commands, request parsing, sender
// and navigation checks, embedded files and their MIME types) are the shared code of src/app,
// compiled and tested on every OS; this file binds them to Win32 and WebView2.
//
// The page is served from memory under https://app.vornic.localhost/ (WebResourceRequested;
// nothing reaches the network), the invoke function is added with
// AddScriptToExecuteOnDocumentCreated, and requests arrive as web messages of the top-level
// document only (frames have their own message channel, which is not listened to).
#include <windows.h>
#include <windowsx.h>
#include <dwmapi.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <wrl.h>
#include <wrl/client.h>

#include <WebView2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway/local_gateway.h"
#include "app/assets.h"
#include "app/desktop.h"
#include "app/quota_tray.h"
#include "app/transport.h"
#include "app/window_handlers.h"
#include "app/windows/com_callback.h"
#include "platform/os.h"

namespace app {

namespace {

using Microsoft::WRL::ComPtr;
using clients::commands::CommandTable;
using clients::commands::Kind;
using win::callback;

// Registration, creation and the FindWindowW lookup of a second start all use this name, so it
// must stay the same in all three.
constexpr wchar_t kWindowClass[] = L"VornicAiMainWindow";
// There is no trailing slash: on_resource_requested cuts this prefix off, and the rest must still
// begin with the slash of the path.
constexpr char kWindowsAppOrigin[] = "https://app.vornic.localhost";
constexpr wchar_t kWindowsStartUri[] = L"https://app.vornic.localhost/index.html";
constexpr wchar_t kWindowsResourceFilter[] = L"https://app.vornic.localhost/*";
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kPostedTaskMessage = WM_APP + 2;
constexpr UINT kShowInstanceMessage = WM_APP + 3;  // a second start asks this one to show its window
constexpr UINT kMenuShow = 1;
constexpr UINT kMenuQuit = 2;
// Starting at 100 keeps plan ids apart from show and quit, and from the 0 that TrackPopupMenu
// returns when nothing is chosen. The third plan gets 102.
constexpr UINT kMenuPlanBase = 100;  // the plan submenu: kMenuPlanBase + index
// The Local prefix limits the name to one logon session, so another signed-in session can run its
// own instance.
constexpr wchar_t kInstanceMutex[] = L"Local\\VornicAI.SingleInstance";
constexpr int kResizeBorder = 6;  // logical pixels around the web view that resize the window

// Converts in two calls, the first to measure and the second to fill. The length is passed
// explicitly, so no terminator is counted. Empty text returns early because the API rejects a
// length of zero.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Null gives an empty string, so a pointer that a getter left null can be passed in. The length -1
// makes the API count the terminator: "ab" measures 3, and the string gets 2.
std::string narrow(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Call this directly after the failed call. The code is read first because later API calls may
// overwrite it.
std::string last_error_text() {
  const DWORD code = GetLastError();
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the API expects the address of the pointer, hence the cast, and the
  // caller must release the result with LocalFree. IGNORE_INSERTS leaves placeholders such as %1
  // alone, since no arguments are supplied.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = buffer != nullptr ? narrow(buffer) : "错误代码 " + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// --- the main window behind the shared Window interface ------------------------------------
class Win32Window final : public Window {
 public:
  // Null until run_desktop has created the window; Shell::find_window reports no window until
  // then.
  HWND hwnd = nullptr;

  // This tests the visible style only, so a minimised or fully covered window still counts as
  // visible.
  vornic::Result<bool> is_visible() override { return IsWindowVisible(hwnd) != FALSE; }
  vornic::Result<bool> is_maximized() override { return IsZoomed(hwnd) != FALSE; }
  vornic::Result<void> show() override {
    // ShowWindow returns the earlier visibility, not success, so there is no failure to report
    // here or in the methods below.
    ShowWindow(hwnd, SW_SHOW);
    return {};
  }
  vornic::Result<void> hide() override {
    ShowWindow(hwnd, SW_HIDE);
    return {};
  }
  vornic::Result<void> minimize() override {
    ShowWindow(hwnd, SW_MINIMIZE);
    return {};
  }
  vornic::Result<void> unminimize() override {
    // Without the check, SW_RESTORE would shrink a maximised window to its normal size.
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    return {};
  }
  vornic::Result<void> maximize() override {
    ShowWindow(hwnd, SW_MAXIMIZE);
    return {};
  }
  vornic::Result<void> unmaximize() override {
    ShowWindow(hwnd, SW_RESTORE);
    return {};
  }
  vornic::Result<void> set_focus() override {
    // Windows may refuse the foreground to a process that does not hold it; keyboard focus is then
    // the most this thread can set.
    if (!SetForegroundWindow(hwnd)) SetFocus(hwnd);
    return {};
  }
  vornic::Result<void> start_drag() override {
    // The page's request arrives some time after the press. Starting a move after the release
    // would leave the window stuck to the pointer until the next click.
    if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0) return {};  // the button is already up
    if (!ReleaseCapture() && GetLastError() != ERROR_SUCCESS) return vornic::fail(last_error_text());
    // Poses as a press on a title bar, which DefWindowProcW answers with its own move loop. The
    // call returns only when that loop ends.
    SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    return {};
  }
};

// Holds the state of the running program and lives on the stack of run_desktop. The quota methods
// may be called from other threads because they wrap their work in post_to_ui; the fields
// themselves are used on the window thread.
struct Shell final : Application, QuotaDisplay {
  void show_tray_quota(const TrayQuota& quota) override;
  void show_notification(const QuotaNotification& note) override;
  Window* find_window(std::string_view label) override {
    return label == kMainWindowLabel && window.hwnd != nullptr ? &window : nullptr;
  }
  void request_exit(int code) override {
    // Kept as well as posted, because WM_DESTROY posts the code again and run_desktop ends with
    // this field. PostQuitMessage reaches the calling thread's queue only, so this must run on the
    // window thread.
    exit_code = code;
    PostQuitMessage(code);
  }
  // The system's OK/Cancel question (its buttons speak the system's language); Cancel is the default.
  bool confirm_quit(const QuitWarning& warning) override {
    // A visible window becomes the owner and is disabled while the question is open. When it is
    // hidden in the tray, the box stands alone.
    const HWND owner = window.hwnd != nullptr && IsWindowVisible(window.hwnd) ? window.hwnd : nullptr;
    const std::wstring title = widen(warning.title.empty() ? labels().quit : warning.title);
    const std::wstring text = widen(warning.text);
    return MessageBoxW(owner, text.c_str(), title.c_str(),
                       MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2 | MB_SETFOREGROUND | MB_TOPMOST) == IDOK;
  }

  Win32Window window;
  // A cbSize of zero means that there is no tray icon; the tray code tests it before calling
  // Shell_NotifyIconW.
  NOTIFYICONDATAW tray{};
  HMENU menu = nullptr;
  // The last quota applied, kept so that an equal one does not rebuild the menu.
  std::optional<TrayQuota> shown_quota;
  // the last words the page sent (built-in until then)
  TrayLabels labels() const { return shown_quota ? shown_quota->labels : TrayLabels{}; }
  // Rebuilt together with the menu by build_menu, so that ids and positions agree. The default
  // plan is stored as an empty string.
  std::vector<std::string> menu_plan_ids;  // by menu id - kMenuPlanBase
  std::string balloon_plan_id;             // the plan of the last notification (a click opens it)
  // These three stay null until the asynchronous start has finished, so code that can run earlier
  // checks them first.
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  ComPtr<ICoreWebView2Environment> environment;
  CommandTable table;
  // Web messages and navigations are judged against this origin. A developer address replaces it
  // together with start_uri, before the web view exists.
  std::string app_origin = kWindowsAppOrigin;
  std::wstring start_uri = kWindowsStartUri;
  bool developer = false;
  bool automation = false;
  int exit_code = 0;
};

// The window procedure and the WebView2 callbacks receive no context of their own and find the
// state here. It must be set before CreateWindowExW, which already sends messages to window_proc.
Shell* g_shell = nullptr;

UINT dpi_of(HWND hwnd) {
  // Zero means the handle was not valid; 96 is the DPI of 100 % scaling.
  const UINT dpi = GetDpiForWindow(hwnd);
  return dpi != 0 ? dpi : 96;
}

// MulDiv rounds to the nearest pixel: 6 logical pixels at 144 DPI give 9.
int scaled(int logical, UINT dpi) { return MulDiv(logical, static_cast<int>(dpi), 96); }

void fit_webview() {
  // WM_SIZE arrives before the controller exists, so on_controller calls this once more when it
  // does.
  if (!g_shell->controller) return;
  RECT bounds;
  GetClientRect(g_shell->window.hwnd, &bounds);
  // A maximised window has no resize edges, so the page fills it, in step with hit_test. Otherwise
  // a client area of 1280 x 820 at 96 DPI leaves 1268 x 808 for the page.
  if (!IsZoomed(g_shell->window.hwnd)) {
    // a margin around the page where the window itself takes the pointer: the resize edges
    InflateRect(&bounds, -scaled(kResizeBorder, dpi_of(g_shell->window.hwnd)),
                -scaled(kResizeBorder, dpi_of(g_shell->window.hwnd)));
  }
  g_shell->controller->put_Bounds(bounds);
}

void open_externally(const std::string& uri) {
  // ShellExecuteW is the fallback when the platform layer reports failure. Both callers pass only
  // addresses that navigation_verdict marked for opening externally.
  if (!platform::os().open_url(uri).ok()) {
    ShellExecuteW(nullptr, L"open", widen(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

// --- transport ------------------------------------------------------------------------------
void answer_page(const std::string& text) {
  // WebView2 objects belong to the window thread, so an answer produced elsewhere has to come
  // through post_to_ui. Without a web view the answer is dropped.
  if (g_shell->webview) g_shell->webview->PostWebMessageAsString(widen(text).c_str());
}

void post_to_ui(std::function<void()> task) {
  // The task moves to the heap because it must outlive this call, and its ownership travels in
  // lParam. The kPostedTaskMessage case in window_proc takes it back; if posting fails, it is
  // freed here and never runs.
  auto* posted = new std::function<void()>(std::move(task));
  if (!PostMessageW(g_shell->window.hwnd, kPostedTaskMessage, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

HRESULT on_web_message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  wchar_t* source = nullptr;
  args->get_Source(&source);
  const std::string source_uri = narrow(source);
  // WebView2 returns strings from the COM task allocator and leaves freeing to the caller, so each
  // one is copied first and then released.
  CoTaskMemFree(source);
  wchar_t* message = nullptr;
  // Fails when the page posted something other than a string; such a message is ignored without an
  // answer.
  if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;
  const std::string text = narrow(message);
  CoTaskMemFree(message);
  // This event carries the top-level document's messages only; its address must be the app's.
  route_request(g_shell->table, g_shell->app_origin, Sender{source_uri, true}, text, answer_page, post_to_ui);
  return S_OK;
}

HRESULT on_resource_requested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  args->get_Request(&request);
  wchar_t* raw_uri = nullptr;
  request->get_Uri(&raw_uri);
  const std::string uri = narrow(raw_uri);
  CoTaskMemFree(raw_uri);
  const std::string prefix = std::string(kWindowsAppOrigin);
  int status = 200;
  const char* reason = "OK";
  std::string body;
  std::string mime = "text/plain; charset=utf-8";
  const auto path = uri.rfind(prefix, 0) == 0 ? asset_path_from_request(uri.substr(prefix.size())) : std::nullopt;
  if (!path) {
    status = 400;
    reason = "Bad Request";
  } else {
    auto content = load_asset(kPageAssets, *path);
    std::string served = *path;
    // A missing path without a dot is taken as a route inside the page and gets index.html, while
    // a missing file such as app.js stays a 404. served then names the file really sent, so that
    // the MIME type fits it.
    if (!content.ok() && path->find('.') == std::string::npos) {
      served = "index.html";
      content = load_asset(kPageAssets, served);
    }
    if (content.ok()) {
      body = std::move(content).value();
      mime = mime_type_for(served);
      if (served.ends_with(".html")) body = with_policy_meta(std::move(body), page_content_security_policy());
    } else {
      status = 404;
      reason = "Not Found";
    }
  }
  ComPtr<IStream> stream;
  // SHCreateMemStream copies the bytes, so body need not outlive this function. Attach takes over
  // the reference it returns; a plain assignment would add a second one and leak the stream.
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  std::string header_text = "Content-Type: " + mime + "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff";
  // A prefix test, because the MIME type may carry a charset after text/html.
  if (mime.starts_with("text/html")) header_text += "\r\nContent-Security-Policy: " + page_content_security_policy();
  const std::wstring headers = widen(header_text);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // Responses can only be created by the environment, which is why Shell keeps it.
  g_shell->environment->CreateWebResourceResponse(stream.Get(), status, widen(reason).c_str(), headers.c_str(), &response);
  args->put_Response(response.Get());
  return S_OK;
}

HRESULT on_navigation_starting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
  wchar_t* raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const std::string uri = narrow(raw_uri);
  CoTaskMemFree(raw_uri);
  // NavigationStarting is raised for the top-level document only (frames: FrameNavigationStarting).
  const NavigationVerdict verdict = navigation_verdict(uri, NavigationKind::main_frame, g_shell->app_origin);
  // Doing nothing lets the navigation proceed. Any other verdict cancels it, and the address is
  // then either opened externally or dropped.
  if (verdict == NavigationVerdict::allow) return S_OK;
  args->put_Cancel(TRUE);
  if (verdict == NavigationVerdict::open_externally) open_externally(uri);
  return S_OK;
}

HRESULT on_new_window(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  wchar_t* raw_uri = nullptr;
  args->get_Uri(&raw_uri);
  const std::string uri = narrow(raw_uri);
  CoTaskMemFree(raw_uri);
  // Handled without supplying a window means that WebView2 opens no popup. Even an address with
  // the verdict allow is not opened from here.
  args->put_Handled(TRUE);
  if (navigation_verdict(uri, NavigationKind::new_window, g_shell->app_origin) == NavigationVerdict::open_externally) {
    open_externally(uri);
  }
  return S_OK;
}

HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  // This runs inside the message loop, where run_desktop can no longer return an error, so the
  // process ends here with the same code 101 as its other start failures.
  if (FAILED(result) || controller == nullptr) {
    MessageBoxW(nullptr, widen(std::string(kStartFailureText) + ": 无法创建 WebView2 视图").c_str(), L"Vornic AI", MB_ICONERROR);
    std::_Exit(101);
  }
  // The argument is only lent for the callback; assigning it to the ComPtr adds the reference that
  // keeps the view alive.
  g_shell->controller = controller;
  controller->get_CoreWebView2(&g_shell->webview);
  ComPtr<ICoreWebView2Settings> settings;
  g_shell->webview->get_Settings(&settings);
  settings->put_AreDevToolsEnabled(g_shell->developer ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  // The handlers stay registered for the life of the view, so the token is overwritten by each
  // registration and never used.
  EventRegistrationToken token{};
  // WebView2 runs this in each new document before the page's own scripts. Like the handlers
  // below, it must be in place before Navigate, or the first page would start without it.
  g_shell->webview->AddScriptToExecuteOnDocumentCreated(widen(kInvokeScriptWebView2).c_str(), nullptr);
  g_shell->webview->add_WebMessageReceived(
      callback<ICoreWebView2WebMessageReceivedEventHandler>(
          on_web_message).Get(), &token);
  g_shell->webview->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler>(
          on_navigation_starting).Get(), &token);
  g_shell->webview->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler>(
          on_new_window).Get(), &token);
  // A developer address is loaded from its own server, so embedded files are served only without
  // one. The event is raised only for addresses that match a filter, so both calls are needed.
  if (!g_shell->developer) {
    g_shell->webview->AddWebResourceRequestedFilter(kWindowsResourceFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    g_shell->webview->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler>(
            on_resource_requested).Get(), &token);
  }
  fit_webview();
  g_shell->webview->Navigate(g_shell->start_uri.c_str());
  return S_OK;
}

HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  // First asynchronous step of the start: it keeps the environment and asks for the controller,
  // whose arrival continues in on_controller.
  if (FAILED(result) || environment == nullptr) {
    MessageBoxW(nullptr, widen(std::string(kStartFailureText) + ": 未找到 WebView2 运行时").c_str(), L"Vornic AI", MB_ICONERROR);
    std::_Exit(101);
  }
  g_shell->environment = environment;
  return environment->CreateCoreWebView2Controller(
      g_shell->window.hwnd,
      callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(on_controller).Get());
}

// --- tray -----------------------------------------------------------------------------------
HICON icon_from_asset(const char* name, int size) {
  auto png = load_asset(kIconAssets, name);
  // A missing icon is not an error here; build_tray then goes without a tray icon.
  if (!png.ok()) return nullptr;
  return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(png->data()), static_cast<DWORD>(png->size()), TRUE,
                                  0x00030000, size, size, LR_DEFAULTCOLOR);
}

// The tray menu: the quota lines, the plan submenu, then "show" and "quit", in the sent words.
HMENU build_menu(const TrayQuota& quota) {
  HMENU menu = CreatePopupMenu();
  // The ids index this list, so it is emptied whenever a new menu is built.
  g_shell->menu_plan_ids.clear();
  for (const TrayMenuItem& entry : tray_menu_items(quota)) {
    switch (entry.kind) {
      case TrayMenuItem::Kind::info:
        // Id 0 and the grey state make this a plain line of text that cannot be chosen.
        AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, widen(entry.text).c_str());
        break;
      case TrayMenuItem::Kind::plans: {
        HMENU plans = CreatePopupMenu();
        for (const TrayPlanChoice& plan : quota.plans) {
          // Taken before the push, so the first plan gets 100 and sits at index 0.
          const UINT id = kMenuPlanBase + static_cast<UINT>(g_shell->menu_plan_ids.size());
          // The empty id makes run_page_event do nothing when the plan that is already the default
          // is chosen.
          g_shell->menu_plan_ids.push_back(plan.is_default ? std::string() : plan.id);
          AppendMenuW(plans, MF_STRING | (plan.is_default ? MF_CHECKED : MF_UNCHECKED), id, widen(plan.name).c_str());
        }
        // The parent menu now owns the submenu, so DestroyMenu on the parent frees both.
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(plans), widen(entry.text).c_str());
        break;
      }
      case TrayMenuItem::Kind::separator:
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        break;
      case TrayMenuItem::Kind::show:
        AppendMenuW(menu, MF_STRING, kMenuShow, widen(entry.text).c_str());
        break;
      case TrayMenuItem::Kind::quit:
        AppendMenuW(menu, MF_STRING, kMenuQuit, widen(entry.text).c_str());
        break;
    }
  }
  return menu;
}

void run_page_event(const char* event, const std::string& plan_id) {
  // Events are dropped, not queued, while there is no page or no plan to name.
  if (!g_shell->webview || plan_id.empty()) return;
  g_shell->webview->ExecuteScript(widen(plan_event_script(event, plan_id)).c_str(), nullptr);
}

void Shell::show_tray_quota(const TrayQuota& quota) {
  // The quota is captured by copy because the task runs later, after the caller's reference may
  // have ended. The window title is set each time, even when the rest is unchanged.
  post_to_ui([quota] {
    if (g_shell->window.hwnd != nullptr) SetWindowTextW(g_shell->window.hwnd, widen(quota.labels.title).c_str());
    if (g_shell->shown_quota && *g_shell->shown_quota == quota) return;
    g_shell->shown_quota = quota;
    if (g_shell->menu != nullptr) DestroyMenu(g_shell->menu);
    g_shell->menu = build_menu(quota);
    if (g_shell->tray.cbSize == 0) return;
    // Only the tooltip is to change now. The full flags are put back afterwards because
    // window_proc adds the icon again from this same structure, and without them it would return
    // with no picture and no messages.
    g_shell->tray.uFlags = NIF_TIP;
    // lstrcpynW cuts text that is too long and still ends it with a terminator.
    lstrcpynW(g_shell->tray.szTip, widen(tray_tooltip(quota)).c_str(),
              ARRAYSIZE(g_shell->tray.szTip));
    Shell_NotifyIconW(NIM_MODIFY, &g_shell->tray);
    g_shell->tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  });
}

// Windows shows the alert as the tray icon's notification; a click opens the window on its plan.
void Shell::show_notification(const QuotaNotification& note) {
  post_to_ui([note] {
    if (g_shell->tray.cbSize == 0) return;
    // Works on a copy, so that the notification is not part of the structure when the icon is
    // added again later.
    NOTIFYICONDATAW data = g_shell->tray;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO;
    lstrcpynW(data.szInfoTitle, widen(note.title).c_str(), ARRAYSIZE(data.szInfoTitle));
    const std::string body = note.action_label.empty() ? note.body : note.body + "\n" + note.action_label;
    lstrcpynW(data.szInfo, widen(body).c_str(), ARRAYSIZE(data.szInfo));
    // Remembered for the click, which arrives later as NIN_BALLOONUSERCLICK. The plan of the
    // action goes before the plan the note is about.
    g_shell->balloon_plan_id = note.action_plan_id.empty() ? note.plan_id : note.action_plan_id;
    Shell_NotifyIconW(NIM_MODIFY, &data);
  });
}

vornic::Result<void> build_tray(HWND hwnd, HICON icon) {
  // Built from an empty quota, so that a menu exists before the first call of show_tray_quota.
  g_shell->menu = build_menu(TrayQuota{});
  if (icon == nullptr) return {};  // no icon: no tray icon
  NOTIFYICONDATAW& data = g_shell->tray;
  // From here on the other tray code treats the icon as present.
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // Windows sends this message to the window with the mouse message in lParam, which on_tray
  // unpacks.
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = icon;
  lstrcpynW(data.szTip, widen(kTrayTooltip).c_str(), ARRAYSIZE(data.szTip));
  if (!Shell_NotifyIconW(NIM_ADD, &data)) return vornic::fail("无法创建托盘图标: " + last_error_text());
  return {};
}

void on_tray(HWND hwnd, LPARAM lparam) {
  TrayEvent event;
  // Clicks and moves are translated for handle_tray_event; the menu and the notification click are
  // finished here and return. A double click arrives as pressed, released, double_click and
  // released.
  switch (LOWORD(lparam)) {
    case WM_LBUTTONUP:
      event = {TrayEvent::Kind::click, TrayEvent::Button::left, TrayEvent::State::released};
      break;
    case WM_LBUTTONDOWN:
      event = {TrayEvent::Kind::click, TrayEvent::Button::left, TrayEvent::State::pressed};
      break;
    case WM_LBUTTONDBLCLK:
      event = {TrayEvent::Kind::double_click, TrayEvent::Button::left, TrayEvent::State::released};
      break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: {
      POINT point;
      GetCursorPos(&point);
      // Without the foreground, the menu would stay open when the user clicks elsewhere.
      SetForegroundWindow(hwnd);
      // RETURNCMD delivers the chosen id as the result instead of a WM_COMMAND message, which
      // window_proc does not handle. A dismissed menu gives 0 and matches nothing below.
      const UINT chosen = TrackPopupMenu(g_shell->menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, hwnd, nullptr);
      if (chosen == kMenuShow) handle_menu_event(*g_shell, kMenuShowId);
      if (chosen == kMenuQuit) handle_menu_event(*g_shell, kMenuQuitId);
      // The lower bound is tested first because the unsigned subtraction would wrap for smaller
      // ids. Id 102 leads to index 2.
      if (chosen >= kMenuPlanBase && chosen - kMenuPlanBase < g_shell->menu_plan_ids.size()) {
        run_page_event(kSelectPlanEvent, g_shell->menu_plan_ids[chosen - kMenuPlanBase]);
      }
      return;
    }
    case NIN_BALLOONUSERCLICK:
      // The window is shown before the page is told which plan to open.
      handle_menu_event(*g_shell, kMenuShowId);
      run_page_event(kShowPlanEvent, g_shell->balloon_plan_id);
      return;
    case WM_MOUSEMOVE:
      event = {TrayEvent::Kind::move, TrayEvent::Button::left, TrayEvent::State::released};
      break;
    default:
      return;
  }
  handle_tray_event(*g_shell, event);
}

// --- window procedure -------------------------------------------------------------------------
LRESULT hit_test(HWND hwnd, LPARAM lparam) {
  if (IsZoomed(hwnd)) return HTCLIENT;
  // These macros keep the sign; monitors to the left of or above the primary one have negative
  // coordinates.
  POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  RECT rect;
  GetWindowRect(hwnd, &rect);
  // Must equal the margin in fit_webview, since the pointer reaches this window only where the
  // page leaves room. At 96 DPI, a window from x = 100 to 1380 has its left edge at 100 to 105 and
  // its right edge at 1374 to 1379.
  const int border = scaled(kResizeBorder, dpi_of(hwnd));
  const bool left = point.x < rect.left + border;
  const bool right = point.x >= rect.right - border;
  const bool top = point.y < rect.top + border;
  const bool bottom = point.y >= rect.bottom - border;
  // Corners come first because a point there also satisfies both single edges.
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

// Explorer broadcasts this message when it (re)creates the taskbar, e.g. after it crashed and
// restarted: every tray icon must then be added again.
UINT taskbar_created_message() {
  // Registered once and then reused. Failure gives 0, which window_proc excludes because 0 is also
  // the value of WM_NULL.
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The number is known only at run time, so it cannot be a case label below.
  if (message == taskbar_created_message() && message != 0) {
    if (g_shell->tray.cbSize != 0) Shell_NotifyIconW(NIM_ADD, &g_shell->tray);
    return 0;
  }
  switch (message) {
    case WM_NCCALCSIZE:
      if (wparam == TRUE) {
        // Windows places a maximised window with a sizing frame slightly beyond the monitor's
        // edges, which would cut off the page.
        if (IsZoomed(hwnd)) {  // keep a maximised window inside the monitor's work area
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
          MONITORINFO info{};
          info.cbSize = sizeof info;
          GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
          params->rgrc[0] = info.rcWork;
        }
        return 0;  // no system frame: the page draws its own title bar
      }
      break;
    case WM_NCHITTEST:
      return hit_test(hwnd, lparam);
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT dpi = dpi_of(hwnd);
      info->ptMinTrackSize = {scaled(kWindowMinWidth, dpi), scaled(kWindowMinHeight, dpi)};
      return 0;
    }
    case WM_SIZE:
      fit_webview();
      return 0;
    case WM_CLOSE:
      // True means the shared code has dealt with the request and the window stays. Otherwise
      // DefWindowProcW destroys it, and WM_DESTROY ends the message loop.
      if (handle_window_event(g_shell->window, WindowEvent::close_requested)) return 0;
      break;
    case kShowInstanceMessage:
      handle_menu_event(*g_shell, kMenuShowId);
      return 0;
    case kTrayMessage:
      on_tray(hwnd, lparam);
      return 0;
    case kPostedTaskMessage: {
      // Takes back the ownership released by post_to_ui, so the task is freed even if it throws.
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(g_shell->exit_code);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int run_desktop(int argc, char** argv) {
  Shell shell;
  // Comes before everything that can call back into this file.
  g_shell = &shell;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--automation") shell.automation = true;
  }
  if (const char* automation = std::getenv("VORNIC_AUTOMATION"); automation != nullptr && std::string(automation) == "1") {
    shell.automation = true;
  }
  // origin_of is dereferenced without a check, so whatever is_acceptable_dev_url accepts must have
  // an origin.
  if (const char* dev = std::getenv("VORNIC_DEV_URL"); dev != nullptr && is_acceptable_dev_url(dev)) {
    shell.developer = true;
    shell.start_uri = widen(dev);
    shell.app_origin = *origin_of(dev);
  }
  // One program at a time: a second start brings the first one's window forward and ends.
  HANDLE instance_mutex = CreateMutexW(nullptr, TRUE, kInstanceMutex);
  // CreateMutexW returns a handle even when the name exists; only the last error tells the
  // difference, so no call may come between. The first instance keeps its handle open until it
  // ends.
  if (instance_mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HWND running = FindWindowW(kWindowClass, nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(running, &pid);
      // The process just started by the user may pass on its right to the foreground. Without
      // this, the running instance could be refused when it tries to come forward.
      AllowSetForegroundWindow(pid);
      PostMessageW(running, kShowInstanceMessage, 0, 0);
    }
    CloseHandle(instance_mutex);
    return 0;
  }
  // Must precede window creation and the DPI queries, which would otherwise work with scaled
  // values.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // WebView2 requires a single-threaded apartment with a message loop on the thread that creates
  // it.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fprintf(stderr, "%s: COM 初始化失败\n", kStartFailureText);
    return 101;
  }
  // Filled before the web view starts, so that the first request from the page finds its commands.
  shell.table = build_app_command_table(&shell);
  gateway::process_gateway().host();  // the local proxy gateway runs with the window program

  HINSTANCE instance = GetModuleHandleW(nullptr);
  HICON big_icon = icon_from_asset("128x128.png", 128);
  HICON small_icon = icon_from_asset("32x32.png", 32);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hIcon = big_icon;
  window_class.hIconSm = small_icon;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kWindowClass;
  if (RegisterClassExW(&window_class) == 0) {
    std::fprintf(stderr, "%s: %s\n", kStartFailureText, last_error_text().c_str());
    return 101;
  }

  // Centred on the primary monitor's work area at 1280 x 820 logical pixels.
  const UINT dpi = GetDpiForSystem();
  const int width = scaled(kWindowWidth, dpi);
  const int height = scaled(kWindowHeight, dpi);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // At 144 DPI the size is 1920 x 1230; a work area of 2560 x 1400 starting at 0,0 then gives x =
  // 320 and y = 85.
  const int x = work.left + ((work.right - work.left) - width) / 2;
  const int y = work.top + ((work.bottom - work.top) - height) / 2;
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, widen(kWindowTitle).c_str(),
                              WS_OVERLAPPEDWINDOW, x, y, width, height, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) {
    std::fprintf(stderr, "%s: %s\n", kStartFailureText, last_error_text().c_str());
    return 101;
  }
  // The tray, the posted tasks and the web view all need this handle, so it is stored before any
  // of them starts.
  shell.window.hwnd = hwnd;
  // The drop shadow of a frameless window: a one-pixel frame extended into the client area.
  const MARGINS shadow{0, 0, 1, 0};
  DwmExtendFrameIntoClientArea(hwnd, &shadow);
  // Makes Windows send WM_NCCALCSIZE again, so that the frame is removed now and not at the first
  // resize.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);

  if (auto tray = build_tray(hwnd, small_icon); !tray.ok()) {
    std::fprintf(stderr, "%s: %s\n", kStartFailureText, tray.error().c_str());
    return 101;
  }

  wchar_t local[MAX_PATH] = L"";
  // The browser's data goes to the user's own folder, because the default place beside the program
  // is often not writable.
  GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  const std::wstring data_folder = std::wstring(local) + L"\\vornic-ai\\WebView2";
  // Automation: msedgedriver attaches through the remote debugging port. The runtime reads
  // extra browser arguments from this documented variable; no options object is needed.
  if (shell.automation) SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222");
  // Returns before the environment is ready; on_environment is called from the message loop below.
  // Environment variables for the browser must be set before this call.
  const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, data_folder.c_str(), nullptr,
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(on_environment).Get());
  if (FAILED(started)) {
    std::fprintf(stderr, "%s: 未找到 WebView2 运行时 (0x%08lx)\n", kStartFailureText, static_cast<unsigned long>(started));
    return 101;
  }

  MSG message;
  // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Otherwise the icon of the ended program would remain in the tray until the pointer passes over
  // it.
  if (shell.tray.cbSize != 0) Shell_NotifyIconW(NIM_DELETE, &shell.tray);
  exit_process_now(shell.exit_code);
  return shell.exit_code;
}

}  // namespace app
