// Quota at a glance, the native side: the figures the page hands the tray after each plan reload
// (`update_tray_quota`), the alerts it hands the desktop's notification service
// (`show_quota_notification`), and the script that tells the page which plan the person chose in
// the tray or in a notification. Shared by every toolkit; the toolkits only draw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/window_handlers.h"
#include "clients/commands.h"
#include "common/result.h"

namespace app {

// What the tray menu says before the page has sent anything.
inline constexpr const char* kTrayQuotaNotLoadedText = "额度尚未加载";

// Page events the shell raises in the page's main world.
inline constexpr const char* kSelectPlanEvent = "vornic:quota-select-plan";
inline constexpr const char* kShowPlanEvent = "vornic:quota-show-plan";

struct TrayPlanChoice {
  std::string id;
  std::string name;
  bool is_default = false;
};

// The tray's and notifications' own words, in the language the page shows; the built-in Chinese
// texts until the page has sent any.
struct TrayLabels {
  std::string show = kMenuShowText;
  std::string quit = kMenuQuitText;
  std::string not_loaded = kTrayQuotaNotLoadedText;
  std::string tooltip = kTrayTooltip;  // when the page sends no tooltip of its own
  std::string cancel = "取消";          // the quit question's default "no"
  std::string title = kWindowTitle;     // the main window's title

  bool operator==(const TrayLabels&) const = default;
};

struct TrayQuota {
  std::string status;               // signedOut, loading, noPlan or ready
  std::vector<std::string> lines;   // informational menu lines, in order
  std::string tooltip;
  std::string switch_title;         // title of the plan submenu
  std::vector<TrayPlanChoice> plans;
  TrayLabels labels;

  bool operator==(const TrayQuota&) const;
};

// One entry of the tray menu, top to bottom: the quota lines (greyed), the plan submenu,
// a separator, then "show" and "quit". Every toolkit draws this list.
struct TrayMenuItem {
  enum class Kind { info, plans, separator, show, quit };
  Kind kind;
  std::string text;

  bool operator==(const TrayMenuItem&) const = default;
};
std::vector<TrayMenuItem> tray_menu_items(const TrayQuota& quota);

// The tooltip the icon shows for these figures.
const std::string& tray_tooltip(const TrayQuota& quota);

struct QuotaNotification {
  std::string id;            // a later notification with the same id replaces the earlier one
  std::string title;
  std::string body;
  std::string plan_id;       // the plan the window opens on when it is clicked
  std::string action_label;  // optional button: make `action_plan_id` the default
  std::string action_plan_id;
};

// What the toolkit shell does with them.
class QuotaDisplay {
 public:
  virtual ~QuotaDisplay() = default;
  virtual void show_tray_quota(const TrayQuota& quota) = 0;
  virtual void show_notification(const QuotaNotification& note) = 0;
};

// Decoding with limits: texts are single lines without control characters, at most 200
// characters (longer ones are cut at a character boundary), at most 12 lines and 50 plans.
// `labels` ({show, quit, notLoaded, tooltip, cancel, title}) is optional; a label left out or empty
// keeps its built-in text.
TrayQuota decode_tray_quota(const clients::commands::Args& args);
QuotaNotification decode_quota_notification(const clients::commands::Args& args);

// A line for a menu or a notification: control characters become spaces, at most `limit` bytes,
// never cutting a UTF-8 sequence.
std::string menu_text(std::string_view text, std::size_t limit = 200);

// The script that raises `event` in the page with {planId}; the id is JSON-encoded.
std::string plan_event_script(std::string_view event, std::string_view plan_id);

// Adds update_tray_quota and show_quota_notification; with a null display both answer null and
// do nothing (command-line mode).
void register_quota_commands(clients::commands::CommandTable& table, QuotaDisplay* display);

}  // namespace app
