// The Linux desktop shell: GTK 3 window, WebKitGTK 4.1 web view, Ayatana AppIndicator tray.
//
// Everything the shell decides (which window events to cancel, what the tray does, which
// sender may invoke, where a navigation may go, which file a request names) lives in the
// shared code of src/app; this file only binds it to the toolkit.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <map>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "gateway/local_gateway.h"
#include "app/assets.h"
#include "app/desktop.h"
#include "app/quota_tray.h"
#include "app/single_instance.h"
#include "app/transport.h"
#include "app/window_handlers.h"
#include "clients/process_manager.h"
#include "platform/os.h"
#include "platform/posix/private_folder.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using clients::commands::CommandTable;
using clients::commands::Kind;

constexpr int kResizeBorder = 6;  // logical pixels of the page's edge that resize the window

// --- the main window behind the shared Window interface ------------------------------------
class GtkMainWindow final : public Window {
 public:
  explicit GtkMainWindow(GtkWindow* window) : window_(window) {}

  vornic::Result<bool> is_visible() override { return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))); }
  vornic::Result<bool> is_maximized() override { return static_cast<bool>(gtk_window_is_maximized(window_)); }
  vornic::Result<void> show() override {
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
  }
  vornic::Result<void> hide() override {
    gtk_widget_hide(GTK_WIDGET(window_));
    return {};
  }
  vornic::Result<void> minimize() override {
    gtk_window_iconify(window_);
    return {};
  }
  vornic::Result<void> unminimize() override {
    gtk_window_deiconify(window_);
    return {};
  }
  vornic::Result<void> maximize() override {
    gtk_window_maximize(window_);
    return {};
  }
  vornic::Result<void> unmaximize() override {
    gtk_window_unmaximize(window_);
    return {};
  }
  vornic::Result<void> set_focus() override {
    gtk_window_present_with_time(window_, last_event_time_ ? last_event_time_ : GDK_CURRENT_TIME);
    return {};
  }
  vornic::Result<void> start_drag() override {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window == nullptr) return vornic::fail("窗口尚未显示, 无法拖动");
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return vornic::fail("没有可用的指针设备, 无法拖动窗口");
    GdkModifierType state{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &state);
    // The drag follows the pointer while the left button is held; once released there is
    // nothing to drag (a quick click on the title bar).
    if ((state & GDK_BUTTON1_MASK) == 0) return {};
    int root_x = 0;
    int root_y = 0;
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    gtk_window_begin_move_drag(window_, 1, root_x, root_y,
                               last_event_time_ ? last_event_time_ : GDK_CURRENT_TIME);
    return {};
  }

  void note_event_time(guint32 time) { last_event_time_ = time; }

 private:
  GtkWindow* window_;
  guint32 last_event_time_ = 0;
};

// --- the whole shell ----------------------------------------------------------------------
struct Options {
  bool automation = false;
  bool report_first_paint = false;
  std::string start_uri = kAppStartUri;
  std::string app_origin = kAppOrigin;
};

class GtkApplication final : public Application, public QuotaDisplay {
 public:
  void show_tray_quota(const TrayQuota& quota) override;
  void show_notification(const QuotaNotification& note) override;

  Window* find_window(std::string_view label) override {
    if (label != kMainWindowLabel || !main_window) return nullptr;
    return main_window.get();
  }
  void request_exit(int code) override {
    exit_code = code;
    gtk_main_quit();
  }
  bool confirm_quit(const QuitWarning& warning) override;

  Options options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<GtkMainWindow> main_window;
  AppIndicator* indicator = nullptr;
  GtkWidget* tray_menu = nullptr;
  GtkStatusIcon* status_icon = nullptr;  // the classic tray icon where there is no StatusNotifier host
  std::vector<GtkWidget*> quota_items;  // the menu items above "show" and "quit"
  GtkWidget* show_item = nullptr;
  GtkWidget* quit_item = nullptr;
  TrayLabels labels;  // the last words the page sent (built-in until then)
  std::optional<TrayQuota> shown_quota;
  GDBusConnection* session_bus = nullptr;
  std::map<guint32, QuotaNotification> notifications;  // by the notification service's id
  std::map<std::string, guint32> notification_ids;     // by the alert's own id (replacement)
  std::string tray_icon_path;
  CommandTable table;
  int exit_code = 0;
};

GtkApplication* g_app = nullptr;

// --- transport ----------------------------------------------------------------------------
// Answers are built in the JavaScript context of the message itself (a JavaScript context of
// its own in this process would start a second engine instance, which stalls WebKit).
void reply_text(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
  JSCValue* value = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

std::string string_property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return {};
  JSCValue* property = jsc_value_object_get_property(object, name);
  std::string out;
  if (jsc_value_is_string(property)) {
    char* text = jsc_value_to_string(property);
    out = text;
    g_free(text);
  }
  g_object_unref(property);
  return out;
}

gboolean run_posted_task(gpointer data) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

void post_to_ui(std::function<void()> task) {
  g_idle_add(run_posted_task, new std::function<void()>(std::move(task)));
}

// The shell runs with the file-creation mask 077, so that every file the web engine's processes
// create (local storage, caches, cookies) is the person's alone (0600/0700). The commands run
// with the person's own mask, so files they write get the modes they always had.
mode_t g_person_umask = 022;

class PersonUmask {
 public:
  PersonUmask() : previous_(umask(g_person_umask)) {}
  ~PersonUmask() { umask(previous_); }
  PersonUmask(const PersonUmask&) = delete;
  PersonUmask& operator=(const PersonUmask&) = delete;

 private:
  mode_t previous_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer) {
  PersonUmask person_umask;
  // Only the main frame of the app's own origin may invoke. The request comes from the bridge
  // script, which runs in an isolated script world of the main frame only (page scripts and
  // frames cannot reach it); both the view's current address and the address the bridge saw
  // must be of the app's origin.
  const char* view_uri = webkit_web_view_get_uri(g_app->view);
  const std::string frame_uri = string_property(message, "frame");
  const std::string request_text = string_property(message, "request");
  const bool view_is_app = may_invoke(Sender{view_uri != nullptr ? view_uri : "", true}, g_app->options.app_origin);
  // The reply (and the JavaScript context its value is made in) live until the answer is sent.
  auto pending = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                           webkit_script_message_reply_unref);
  auto js = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), g_object_unref);
  route_request(
      g_app->table, g_app->options.app_origin, Sender{view_is_app ? frame_uri : std::string(), true}, request_text,
      [pending, js](const std::string& answer) { reply_text(pending.get(), js.get(), answer); }, post_to_ui);
  return TRUE;
}

// --- navigation ---------------------------------------------------------------------------
void open_externally(const std::string& uri) {
  // The same allow-list as the page's open_external_url: a link in the page or in the support
  // chat cannot hand the system more than the page itself can.
  if (clients::process_manager::url_refusal_reason(uri)) return;
  if (platform::os().open_url(uri).ok()) return;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::cerr << "无法打开浏览器: " << (error != nullptr ? error->message : uri) << "\n";
    g_clear_error(&error);
  }
}

// Applies a verdict; returns TRUE when the decision was taken here.
gboolean apply_verdict(WebKitPolicyDecision* decision, NavigationVerdict verdict, const std::string& uri) {
  switch (verdict) {
    case NavigationVerdict::allow:
      return FALSE;  // the default: load it
    case NavigationVerdict::open_externally:
      webkit_policy_decision_ignore(decision);
      open_externally(uri);
      return TRUE;
    case NavigationVerdict::refuse:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

std::string request_uri(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  const std::string& origin = g_app->options.app_origin;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* navigation = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri = request_uri(webkit_navigation_action_get_request(navigation));
      return apply_verdict(decision, navigation_verdict(uri, NavigationKind::new_window, origin), uri);
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // This signal does not say which frame navigates; web and app addresses are decided at
      // the response (below). Addresses WebKit cannot load (mailto: ...) never reach it.
      auto* navigation = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string uri = request_uri(webkit_navigation_action_get_request(navigation));
      // Addresses of other schemes (mailto:, tel:, chat-app links) are decided here, by the
      // outside-address allow-list.
      GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
      const std::string scheme = parsed != nullptr && g_uri_get_scheme(parsed) != nullptr ? g_uri_get_scheme(parsed) : "";
      if (parsed != nullptr) g_uri_unref(parsed);
      if (scheme.empty() || scheme == "http" || scheme == "https" || scheme == kAppScheme || scheme == "about" ||
          scheme == "data" || scheme == "blob") {
        return FALSE;
      }
      return apply_verdict(decision, navigation_verdict(uri, NavigationKind::new_window, origin), uri);
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const std::string uri = request_uri(webkit_response_policy_decision_get_request(response));
      return apply_verdict(decision, navigation_verdict(uri, NavigationKind::main_frame, origin), uri);
    }
    default:
      return FALSE;
  }
}

// The main frame's document always comes from the app: anything else that slips past the
// policy (a document without a response, e.g. about:blank) is replaced by the start page.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer);

// --- the embedded page --------------------------------------------------------------------
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* stream = g_memory_input_stream_new_from_data(reason, static_cast<gssize>(std::strlen(reason)), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(reason)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto origin = origin_of(uri != nullptr ? uri : "");
  if (!origin || *origin != kAppOrigin) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  const auto path = asset_path_from_request(webkit_uri_scheme_request_get_path(request));
  if (!path) {
    finish_with_status(request, 400, "Bad Request");
    return;
  }
  auto content = load_asset(kPageAssets, *path);
  std::string served_path = *path;
  if (!content.ok() && path->find('.') == std::string::npos) {
    served_path = "index.html";  // an address of the page's own router
    content = load_asset(kPageAssets, served_path);
  }
  if (!content.ok()) {
    finish_with_status(request, 404, "Not Found");
    return;
  }
  const bool is_document = served_path.ends_with(".html");
  static const std::string policy = page_content_security_policy();
  auto* bytes = new std::string(is_document ? with_policy_meta(std::move(content).value(), policy)
                                            : std::move(content).value());
  GBytes* data = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(data)));
  const std::string mime = mime_type_for(served_path);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // The response's MIME type is the bare type; the header also carries the character set.
  webkit_uri_scheme_response_set_content_type(response, mime.substr(0, mime.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (is_document) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// --- icons --------------------------------------------------------------------------------
GdkPixbuf* pixbuf_from_asset(const char* name) {
  auto content = load_asset(kIconAssets, name);
  if (!content.ok()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(content->data()), content->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

void set_window_icons(GtkWindow* window) {
  GList* icons = nullptr;
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png"}) {
    if (GdkPixbuf* pixbuf = pixbuf_from_asset(name)) icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

// The tray host loads its icon from a file: the embedded icon is written once into the
// user's cache folder (rewritten only when it differs).
std::optional<std::string> tray_icon_file() {
  auto content = load_asset(kIconAssets, "128x128.png");
  if (!content.ok()) return std::nullopt;
  const fs::path dir = fs::path(g_get_user_cache_dir()) / "vornic-ai" / "icons";
  const fs::path file = dir / "vornic-ai-tray.png";
  std::error_code error;
  fs::create_directories(dir, error);
  std::string existing;
  if (std::ifstream in{file, std::ios::binary}) existing.assign(std::istreambuf_iterator<char>(in), {});
  if (existing != *content) {
    const fs::path temporary = dir / ("vornic-ai-tray.png." + std::to_string(getpid()));
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << *content;
      if (!out) return std::nullopt;
    }
    fs::rename(temporary, file, error);
    if (error) return std::nullopt;
  }
  return file.string();
}

// --- quit warning -------------------------------------------------------------------------
}  // namespace

// A modal question over the main window (or on its own while the window waits hidden in the
// tray); "cancel" is the default answer, also for closing the dialog.
bool GtkApplication::confirm_quit(const QuitWarning& warning) {
  GtkWindow* parent = window != nullptr && gtk_widget_get_visible(window) ? GTK_WINDOW(window) : nullptr;
  const std::string& title = warning.title.empty() ? labels.quit : warning.title;
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", warning.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), warning.cancel.empty() ? labels.cancel.c_str() : warning.cancel.c_str(),
                        GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), warning.confirm.empty() ? labels.quit.c_str() : warning.confirm.c_str(),
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_ACCEPT;
}

namespace {

// --- tray ---------------------------------------------------------------------------------
void on_menu_item(GtkMenuItem*, gpointer id) {
  handle_menu_event(*g_app, static_cast<const char*>(id));
}

// Where the desktop has no StatusNotifier host, AppIndicator falls back to an icon in the
// classic system tray. That icon reports its clicks, so there the shared tray handler runs:
// a released left click toggles the window, the right button opens the menu.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
gboolean on_status_icon_button(GtkStatusIcon*, GdkEventButton* event, gpointer) {
  TrayEvent tray;
  tray.kind = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS ? TrayEvent::Kind::double_click
                                                                                     : TrayEvent::Kind::click;
  tray.button = event->button == 1   ? TrayEvent::Button::left
                : event->button == 3 ? TrayEvent::Button::right
                                     : TrayEvent::Button::middle;
  tray.state = event->type == GDK_BUTTON_RELEASE ? TrayEvent::State::released : TrayEvent::State::pressed;
  if (event->button == 1) {
    g_app->main_window->note_event_time(event->time);
    handle_tray_event(*g_app, tray);
    return TRUE;
  }
  return FALSE;  // other buttons: the icon's own handling (the menu on a right click)
}

void on_status_icon_menu(GtkStatusIcon*, guint, guint, gpointer) {
  if (g_app->tray_menu != nullptr) gtk_menu_popup_at_pointer(GTK_MENU(g_app->tray_menu), nullptr);
}

struct VornicIndicator {
  AppIndicator parent;
};
struct VornicIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(VornicIndicator, vornic_indicator, APP_INDICATOR_TYPE)

GtkStatusIcon* vornic_indicator_fallback(AppIndicator*) {
  GtkStatusIcon* icon = gtk_status_icon_new_from_file(g_app->tray_icon_path.c_str());
  gtk_status_icon_set_tooltip_text(icon, g_app->labels.tooltip.c_str());
  gtk_status_icon_set_title(icon, g_app->labels.tooltip.c_str());
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_status_icon_button), nullptr);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_status_icon_button), nullptr);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_status_icon_menu), nullptr);
  gtk_status_icon_set_visible(icon, TRUE);
  g_app->status_icon = icon;
  if (g_app->shown_quota) gtk_status_icon_set_tooltip_text(icon, tray_tooltip(*g_app->shown_quota).c_str());
  return icon;
}

void vornic_indicator_unfallback(AppIndicator*, GtkStatusIcon* icon) {
  if (g_app->status_icon == icon) g_app->status_icon = nullptr;
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

void vornic_indicator_class_init(VornicIndicatorClass* klass) {
  auto* indicator_class = APP_INDICATOR_CLASS(klass);
  indicator_class->fallback = vornic_indicator_fallback;
  indicator_class->unfallback = vornic_indicator_unfallback;
}

void vornic_indicator_init(VornicIndicator*) {}

// --- quota in the tray and in notifications -------------------------------------------------
// Tells the page about a plan chosen on the desktop (its main world listens for the event).
void run_page_event(const char* event, const std::string& plan_id) {
  if (g_app->view == nullptr || plan_id.empty()) return;
  const std::string script = plan_event_script(event, plan_id);
  webkit_web_view_evaluate_javascript(g_app->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void show_main_window() { handle_menu_event(*g_app, kMenuShowId); }

void on_plan_choice(GtkMenuItem* item, gpointer) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vornic-plan-id"));
  if (id == nullptr || g_object_get_data(G_OBJECT(item), "vornic-plan-default") != nullptr) {
    // the default plan again: keep its mark, nothing to change
    g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_plan_choice), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_plan_choice), nullptr);
    return;
  }
  run_page_event(kSelectPlanEvent, id);
}

GtkWidget* info_item(const std::string& text) {
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  gtk_widget_set_sensitive(item, FALSE);
  return item;
}

// The quota lines (and the plan submenu) go above "show" and "quit", which keep their items
// (the indicator's middle click points at "show") and take the sent words; the menu is rebuilt
// only when the figures or the words changed.
void fill_quota_items(const TrayQuota& quota) {
  GtkMenuShell* menu = GTK_MENU_SHELL(g_app->tray_menu);
  for (GtkWidget* item : g_app->quota_items) gtk_widget_destroy(item);
  g_app->quota_items.clear();
  std::vector<GtkWidget*> items;
  for (const TrayMenuItem& entry : tray_menu_items(quota)) {
    switch (entry.kind) {
      case TrayMenuItem::Kind::info:
        items.push_back(info_item(entry.text));
        break;
      case TrayMenuItem::Kind::plans: {
        GtkWidget* submenu = gtk_menu_new();
        for (const TrayPlanChoice& plan : quota.plans) {
          GtkWidget* choice = gtk_check_menu_item_new_with_label(plan.name.c_str());
          gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(choice), TRUE);
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(choice), plan.is_default ? TRUE : FALSE);
          g_object_set_data_full(G_OBJECT(choice), "vornic-plan-id", g_strdup(plan.id.c_str()), g_free);
          if (plan.is_default) g_object_set_data(G_OBJECT(choice), "vornic-plan-default", GINT_TO_POINTER(1));
          g_signal_connect(choice, "activate", G_CALLBACK(on_plan_choice), nullptr);  // after set_active
          gtk_menu_shell_append(GTK_MENU_SHELL(submenu), choice);
        }
        GtkWidget* parent = gtk_menu_item_new_with_label(entry.text.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(parent), submenu);
        items.push_back(parent);
        break;
      }
      case TrayMenuItem::Kind::separator:
        items.push_back(gtk_separator_menu_item_new());
        break;
      case TrayMenuItem::Kind::show:
        if (g_app->show_item != nullptr) gtk_menu_item_set_label(GTK_MENU_ITEM(g_app->show_item), entry.text.c_str());
        break;
      case TrayMenuItem::Kind::quit:
        if (g_app->quit_item != nullptr) gtk_menu_item_set_label(GTK_MENU_ITEM(g_app->quit_item), entry.text.c_str());
        break;
    }
  }
  int position = 0;
  for (GtkWidget* item : items) {
    gtk_menu_shell_insert(menu, item, position++);
    gtk_widget_show_all(item);
    g_app->quota_items.push_back(item);
  }
}

void set_tray_tooltip(const std::string& text) {
  if (g_app->indicator != nullptr) app_indicator_set_title(g_app->indicator, text.c_str());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (g_app->status_icon != nullptr) gtk_status_icon_set_tooltip_text(g_app->status_icon, text.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkApplication::show_tray_quota(const TrayQuota& quota) {
  post_to_ui([quota] {
    // the window's title follows the page's language, with or without a tray
    if (g_app->window != nullptr) {
      const char* shown = gtk_window_get_title(GTK_WINDOW(g_app->window));
      if (shown == nullptr || quota.labels.title != shown) gtk_window_set_title(GTK_WINDOW(g_app->window), quota.labels.title.c_str());
    }
    if (g_app->tray_menu == nullptr || (g_app->shown_quota && *g_app->shown_quota == quota)) return;
    g_app->shown_quota = quota;
    g_app->labels = quota.labels;
    fill_quota_items(quota);
    set_tray_tooltip(tray_tooltip(quota));
  });
}

// Notifications: the desktop's notification service (org.freedesktop.Notifications) on the
// session bus. A click ("default" action) shows the window on the alert's plan; the button of a
// spent window makes the other plan the default.
constexpr const char* kNotifyName = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char* kMakeDefaultAction = "make-default";

void on_notification_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                            GVariant* parameters, gpointer) {
  guint32 id = 0;
  if (std::strcmp(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto found = g_app->notifications.find(id);
    if (found == g_app->notifications.end()) return;
    const QuotaNotification note = found->second;
    show_main_window();
    if (std::strcmp(action, kMakeDefaultAction) == 0) run_page_event(kSelectPlanEvent, note.action_plan_id);
    run_page_event(kShowPlanEvent, std::strcmp(action, kMakeDefaultAction) == 0 ? note.action_plan_id : note.plan_id);
  } else if (std::strcmp(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto found = g_app->notifications.find(id);
    if (found == g_app->notifications.end()) return;
    g_app->notification_ids.erase(found->second.id);
    g_app->notifications.erase(found);
  }
}

GDBusConnection* notification_bus() {
  if (g_app->session_bus != nullptr) return g_app->session_bus;
  GError* error = nullptr;
  g_app->session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (g_app->session_bus == nullptr) {
    std::cerr << "无法连接会话总线, 不显示桌面通知: " << (error != nullptr ? error->message : "") << "\n";
    g_clear_error(&error);
    return nullptr;
  }
  for (const char* signal : {"ActionInvoked", "NotificationClosed"}) {
    g_dbus_connection_signal_subscribe(g_app->session_bus, kNotifyName, kNotifyName, signal, kNotifyPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_notification_signal, nullptr, nullptr);
  }
  return g_app->session_bus;
}

struct PendingNotification {
  QuotaNotification note;
};

void on_notify_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (answer == nullptr) {
    std::cerr << "桌面通知发送失败: " << (error != nullptr ? error->message : "") << "\n";
    g_clear_error(&error);
    return;
  }
  guint32 id = 0;
  g_variant_get(answer, "(u)", &id);
  g_variant_unref(answer);
  g_app->notification_ids[pending->note.id] = id;
  g_app->notifications[id] = std::move(pending->note);
}

void GtkApplication::show_notification(const QuotaNotification& note) {
  post_to_ui([note] {
    GDBusConnection* bus = notification_bus();
    if (bus == nullptr) return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", g_app->labels.show.c_str());
    if (!note.action_plan_id.empty()) {
      g_variant_builder_add(&actions, "s", kMakeDefaultAction);
      g_variant_builder_add(&actions, "s", note.action_label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("vornic-ai"));
    auto previous = g_app->notification_ids.find(note.id);
    const guint32 replaces = previous != g_app->notification_ids.end() ? previous->second : 0;
    g_dbus_connection_call(bus, kNotifyName, kNotifyPath, kNotifyName, "Notify",
                           g_variant_new("(susssasa{sv}i)", "Vornic AI", replaces, g_app->tray_icon_path.c_str(),
                                         note.title.c_str(), note.body.c_str(), &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_notify_answer,
                           new PendingNotification{note});
  });
}

vornic::Result<void> build_tray() {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label(g_app->labels.show.c_str());
  GtkWidget* quit = gtk_menu_item_new_with_label(g_app->labels.quit.c_str());
  g_app->show_item = show;
  g_app->quit_item = quit;
  g_signal_connect(show, "activate", G_CALLBACK(on_menu_item), const_cast<char*>(kMenuShowId));
  g_signal_connect(quit, "activate", G_CALLBACK(on_menu_item), const_cast<char*>(kMenuQuitId));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);
  g_app->tray_menu = menu;
  fill_quota_items(TrayQuota{});  // "not loaded" until the page sends its figures

  const auto icon = tray_icon_file();
  if (!icon) return {};  // no icon: the app runs without a tray icon
  g_app->tray_icon_path = *icon;
  auto* indicator = APP_INDICATOR(g_object_new(vornic_indicator_get_type(), "id", "vornic-ai", "category",
                                               "ApplicationStatus", "icon-name", icon->c_str(), nullptr));
  if (indicator == nullptr) return vornic::fail("无法创建托盘图标");
  app_indicator_set_icon_full(indicator, icon->c_str(), g_app->labels.tooltip.c_str());
  app_indicator_set_title(indicator, g_app->labels.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // StatusNotifier hosts open the menu on a click and report no left-click activation to
  // the app; the middle click (secondary activation) brings the window back.
  app_indicator_set_secondary_activate_target(indicator, show);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_app->indicator = indicator;
  return {};
}

// --- window ---------------------------------------------------------------------------------
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
  return handle_window_event(*g_app->main_window, WindowEvent::close_requested) ? TRUE : FALSE;
}

gboolean on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer) {
  g_app->main_window->note_event_time(event->time);
  return FALSE;
}

struct Edge {
  GdkWindowEdge edge;
  GtkAlign halign;
  GtkAlign valign;
  const char* cursor;
};

constexpr Edge kEdges[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
};

gboolean on_edge_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  if (gtk_window_is_maximized(GTK_WINDOW(g_app->window))) return FALSE;
  const auto* edge = static_cast<const Edge*>(data);
  gtk_window_begin_resize_drag(GTK_WINDOW(g_app->window), edge->edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

void on_edge_realize(GtkWidget* widget, gpointer data) {
  const auto* edge = static_cast<const Edge*>(data);
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), edge->cursor);
  gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
  if (cursor != nullptr) g_object_unref(cursor);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer overlay) {
  // Resize strips only where resizing makes sense (not when maximised or full screen).
  const bool fixed = (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList* child = children; child != nullptr; child = child->next) {
    if (g_object_get_data(G_OBJECT(child->data), "vornic-edge") != nullptr) {
      gtk_widget_set_visible(GTK_WIDGET(child->data), !fixed);
    }
  }
  g_list_free(children);
  return FALSE;
}

GtkWidget* add_resize_edges(GtkWidget* content) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (const Edge& edge : kEdges) {
    GtkWidget* strip = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), TRUE);
    gtk_widget_set_app_paintable(strip, TRUE);  // draws nothing: the page shows through
    gtk_widget_set_halign(strip, edge.halign);
    gtk_widget_set_valign(strip, edge.valign);
    gtk_widget_set_size_request(strip, edge.halign == GTK_ALIGN_FILL ? -1 : kResizeBorder,
                                edge.valign == GTK_ALIGN_FILL ? -1 : kResizeBorder);
    g_object_set_data(G_OBJECT(strip), "vornic-edge", const_cast<Edge*>(&edge));
    g_signal_connect(strip, "button-press-event", G_CALLBACK(on_edge_press), const_cast<Edge*>(&edge));
    g_signal_connect(strip, "realize", G_CALLBACK(on_edge_realize), const_cast<Edge*>(&edge));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), strip);
  }
  return overlay;
}

// --- first paint report (benchmarks) --------------------------------------------------------
void on_first_frame(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  g_clear_error(&error);
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::cerr << "vornic-first-paint " << std::fixed
            << std::chrono::duration_cast<std::chrono::microseconds>(now).count() / 1000.0 << std::endl;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer) {
  const std::string target = uri != nullptr ? uri : "";
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return TRUE;  // a navigation this shell refused or handed to the browser
  }
  std::cerr << "页面加载失败: " << target << ": " << (error != nullptr ? error->message : "") << "\n";
  // No error page in place of the app: a failed load of another origin leaves the page as it is.
  return navigation_verdict(target, NavigationKind::main_frame, g_app->options.app_origin) == NavigationVerdict::allow
             ? FALSE
             : TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!g_app->options.automation &&
      navigation_verdict(uri != nullptr ? uri : "", NavigationKind::main_frame, g_app->options.app_origin) !=
          NavigationVerdict::allow) {
    webkit_web_view_load_uri(view, g_app->options.start_uri.c_str());
    return;
  }
  if (g_app->options.report_first_paint) {
    static bool reported = false;
    if (reported) return;
    reported = true;
    static const char kTwoFrames[] =
        "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return 1;";
    webkit_web_view_call_async_javascript_function(view, kTwoFrames, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_first_frame, nullptr);
  }
}

// --- start-up -------------------------------------------------------------------------------
Options read_options(int argc, char** argv) {
  Options options;
  const char* automation = std::getenv("VORNIC_AUTOMATION");
  options.automation = automation != nullptr && std::strcmp(automation, "1") == 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  const char* first_paint = std::getenv("VORNIC_REPORT_FIRST_PAINT");
  options.report_first_paint = first_paint != nullptr && std::strcmp(first_paint, "1") == 0;
  if (const char* dev = std::getenv("VORNIC_DEV_URL"); dev != nullptr && *dev != '\0') {
    if (is_acceptable_dev_url(dev)) {
      options.start_uri = dev;
      options.app_origin = *origin_of(dev);
    } else {
      std::cerr << "忽略 VORNIC_DEV_URL: 只接受本机 (localhost / 127.0.0.1) 的 http 地址: " << dev << "\n";
    }
  }
  return options;
}

// A download the page starts (the update dialog saving the Linux package) lands in the person's
// Downloads folder, the one the page then opens, under its own file name and never over a file
// that is already there.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  std::string name = fs::path(suggested != nullptr ? suggested : "").filename().string();
  if (name.empty() || name == "." || name == "..") name = "download";
  auto known = platform::os().downloads_dir();
  const fs::path folder = known && !known->empty() ? *known : fs::path(g_get_home_dir()) / "Downloads";
  std::error_code error;
  fs::create_directories(folder, error);
  fs::path target = folder / name;
  const fs::path stem = fs::path(name).stem();
  const fs::path extension = fs::path(name).extension();
  for (int n = 2; fs::symlink_status(target, error).type() != fs::file_type::not_found && n < 1000; ++n) {
    target = folder / (stem.string() + " (" + std::to_string(n) + ")" + extension.string());
  }
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

WebKitWebContext* create_context(const Options& options) {
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/vornic-ai/webview";
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/vornic-ai/webview";
  // The web view's local storage holds the sign-in token: its folders are the person's alone
  // from the first start (WebKit would create them with the usual 0755).
  for (const std::string& dir : {data_dir, cache_dir}) {
    if (auto made = platform::posix::make_private_folder(dir, 2); !made.ok()) {
      std::cerr << "无法设置网页数据目录权限: " << dir << ": " << made.error() << "\n";
    }
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve_app_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  if (options.automation) webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  return context;
}

WebKitUserContentManager* create_content_manager(const Options& options) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kGtkMessageHandler,
                                                                          kGtkBridgeWorld);
  g_signal_connect(manager, "script-message-with-reply-received::vornic", G_CALLBACK(on_script_message), nullptr);
  // Both scripts go into the main frame only, and only into documents of the app's origin.
  const std::string pattern = options.app_origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* invoke = webkit_user_script_new(kInvokeScriptGtk, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      kBridgeScriptGtk, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kGtkBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_content_manager_add_script(manager, invoke);
  webkit_user_script_unref(bridge);
  webkit_user_script_unref(invoke);
  return manager;
}

WebKitWebView* create_view(WebKitWebContext* context, const Options& options) {
  WebKitUserContentManager* manager = create_content_manager(options);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.start_uri != kAppStartUri);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, "settings", settings, "is-controlled-by-automation",
                                            options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_button_press), nullptr);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer) {
                     webkit_web_view_load_uri(v, g_app->options.start_uri.c_str());
                   }),
                   nullptr);
  return view;
}

GtkWidget* create_window(WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, kMainWindowLabel);
  gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
  gtk_window_set_role(GTK_WINDOW(window), kMainWindowLabel);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  // Frameless with the system's shadow: client-side decorations with an empty title bar. GTK
  // keeps its shadow and the resize area around the window; the strips along the page's own
  // edges make resizing work on every window manager as well.
  GtkWidget* titlebar = gtk_event_box_new();
  gtk_widget_set_size_request(titlebar, -1, 0);
  gtk_widget_set_no_show_all(titlebar, TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(window), titlebar);

  GtkWidget* overlay = add_resize_edges(GTK_WIDGET(view));
  gtk_widget_set_size_request(overlay, kWindowMinWidth, kWindowMinHeight);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  set_window_icons(GTK_WINDOW(window));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), overlay);
  return window;
}

// WebKitWebDriver asks for a browsing context: it gets the main window's view.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  gtk_window_present(GTK_WINDOW(g_app->window));
  return g_app->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "vornic-ai");
  webkit_application_info_set_version(info, 1, 0, 26);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

int run_desktop(int argc, char** argv) {
  GtkApplication shell;
  g_app = &shell;
  shell.options = read_options(argc, argv);
  g_set_prgname("vornic-ai");
  g_person_umask = umask(077);
  // Without a GPU render node (virtual displays, some VMs) WebKit's DMA-BUF renderer draws
  // nothing; the shared-memory path works everywhere.
  std::error_code no_dri;
  if (!fs::exists("/dev/dri", no_dri) || fs::is_empty("/dev/dri", no_dri)) {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }
  // WebKit's memory-pressure monitor reads the system's memory figures every one to five seconds
  // (a read system call per byte of /proc/self/cgroup) for the life of the process, also while
  // the window waits hidden in the tray. The program shows one small page, for which the
  // kernel's own memory management is enough. A value the person set wins.
  setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
  g_set_application_name("Vornic AI");

  // One program at a time: a second start shows the first one's window and ends (before it
  // starts a gateway, a tray or a background sync of its own).
  std::optional<SingleInstance> instance = SingleInstance::acquire(SingleInstance::default_socket_path());
  if (instance && instance->role() == SingleInstance::Role::secondary) return 0;
  if (!instance) std::cerr << "无法确认是否已有实例在运行, 继续启动\n";

  int gtk_argc = 1;
  char** gtk_argv = argv;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    const char* display = std::getenv("DISPLAY");
    std::cerr << kStartFailureText << ": 无法连接图形显示 (DISPLAY="
              << (display != nullptr ? display : "未设置") << ")\n";
    return 101;
  }
  shell.table = build_app_command_table(&shell);
  gateway::process_gateway().host();  // the local proxy gateway runs with the window program

  // A stop request of the session (SIGTERM) or Ctrl-C in a terminal is a normal end, also while
  // the window and the tray are still being set up (the loop handles it once it runs).
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal_number, +[](gpointer) -> gboolean {
      g_app->request_exit(0);
      return G_SOURCE_REMOVE;
    }, nullptr);
  }

  WebKitWebContext* context = create_context(shell.options);
  shell.view = create_view(context, shell.options);
  shell.window = create_window(shell.view);
  shell.main_window = std::make_unique<GtkMainWindow>(GTK_WINDOW(shell.window));
  if (shell.options.automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  webkit_web_view_load_uri(shell.view, shell.options.start_uri.c_str());
  gtk_widget_show_all(shell.window);
  gtk_window_present(GTK_WINDOW(shell.window));

  if (instance) {
    g_unix_fd_add(instance->fd(), G_IO_IN, +[](gint, GIOCondition, gpointer data) -> gboolean {
      if (static_cast<SingleInstance*>(data)->take_request()) show_main_window();
      return G_SOURCE_CONTINUE;
    }, &*instance);
  }

  if (auto tray = build_tray(); !tray.ok()) {
    std::cerr << kStartFailureText << ": " << tray.error() << "\n";
    return 101;
  }

  gtk_main();
  const int code = shell.exit_code;
  instance.reset();  // the next start finds no socket to ask
  // Ending the process here (without tearing down the web view) is the orderly end: the web
  // engine's helper processes follow their parent.
  exit_process_now(code);
  return code;
}

}  // namespace app
