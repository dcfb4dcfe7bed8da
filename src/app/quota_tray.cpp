/*
 * Turns the JSON arguments of two commands into bounded, single-line texts and passes them to a
 * QuotaDisplay. A tray update goes through decode_tray_quota to show_tray_quota; from the same
 * TrayQuota, tray_menu_items and tray_tooltip derive what is drawn. A notification takes the
 * parallel path through decode_quota_notification. The way back to the page is plan_event_script,
 * which builds the JavaScript that reports a plan id. Nothing is stored here between calls.
 */
#include "app/quota_tray.h"

#include <algorithm>

namespace app {

namespace {

using clients::commands::Args;
using clients::commands::Json;
using clients::commands::Kind;

// Surplus entries are dropped without an error: the loop stops before it looks at the 13th line,
// so even a wrong type there is not rejected.
constexpr std::size_t kMaxLines = 12;
constexpr std::size_t kMaxPlans = 50;

// Lenient on purpose of the caller's check: a missing or non-string member gives an empty text, so
// a plan whose id is a number ends up skipped, not rejected.
std::string string_in(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? menu_text(it->get<std::string>()) : std::string();
}

}  // namespace

// TrayPlanChoice has no comparison of its own, so its fields are compared one by one here; a field
// added to either struct must be added here too. The size check comes first and keeps
// other.plans[i] in range.
bool TrayQuota::operator==(const TrayQuota& other) const {
  if (status != other.status || lines != other.lines || tooltip != other.tooltip ||
      switch_title != other.switch_title || labels != other.labels || plans.size() != other.plans.size()) {
    return false;
  }
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].id != other.plans[i].id || plans[i].name != other.plans[i].name ||
        plans[i].is_default != other.plans[i].is_default) {
      return false;
    }
  }
  return true;
}

std::string menu_text(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit));
  // Each control byte is replaced by exactly one space, so the length in bytes stays the same;
  // bytes from 0x80 up pass unchanged.
  for (unsigned char c : text) out.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
  if (out.size() > limit) {
    // out[cut] is the first byte to be dropped. With limit 200 and a three-byte character at 199
    // to 201, out[200] is a continuation byte, cut steps back to the lead byte at 199, and the
    // whole character goes.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // a continuation byte
    out.resize(cut);
  }
  return out;
}

TrayQuota decode_tray_quota(const Args& args) {
  TrayQuota quota;
  quota.status = menu_text(args.text("status"), 20);
  if (const Json* lines = args.array_or_null("lines")) {
    for (const Json& line : *lines) {
      if (quota.lines.size() == kMaxLines) break;
      if (!line.is_string()) args.reject("lines", "文本数组");
      quota.lines.push_back(menu_text(line.get<std::string>()));
    }
  }
  quota.tooltip = menu_text(args.text_or_null("tooltip").value_or(""));
  quota.switch_title = menu_text(args.text_or_null("switchTitle").value_or(""));
  if (const Json* plans = args.array_or_null("plans")) {
    for (const Json& plan : *plans) {
      if (quota.plans.size() == kMaxPlans) break;
      if (!plan.is_object()) args.reject("plans", "套餐对象数组");
      // On a const Json, operator[] needs the key to exist, hence contains() first; is_boolean()
      // then keeps get<bool>() from throwing.
      TrayPlanChoice choice{string_in(plan, "id"), string_in(plan, "name"),
                            plan.contains("isDefault") && plan["isDefault"].is_boolean() && plan["isDefault"].get<bool>()};
      // A choice without an id could not be reported back. Skipped plans do not count towards
      // kMaxPlans, which is measured on the kept ones.
      if (choice.id.empty()) continue;
      quota.plans.push_back(std::move(choice));
    }
  }
  if (const Json* labels = args.object_or_null("labels")) {
    // Leaves the built-in text from TrayLabels in place when the key is absent, null or empty;
    // another type is rejected.
    const auto take = [&](const char* key, std::string& into) {
      auto it = labels->find(key);
      if (it == labels->end() || it->is_null()) return;
      if (!it->is_string()) args.reject("labels", "文本标签对象");
      std::string text = menu_text(it->get<std::string>());
      if (!text.empty()) into = std::move(text);
    };
    take("show", quota.labels.show);
    take("quit", quota.labels.quit);
    take("notLoaded", quota.labels.not_loaded);
    take("tooltip", quota.labels.tooltip);
    take("cancel", quota.labels.cancel);
    take("title", quota.labels.title);
  }
  return quota;
}

std::vector<TrayMenuItem> tray_menu_items(const TrayQuota& quota) {
  using Kind = TrayMenuItem::Kind;
  std::vector<TrayMenuItem> items;
  for (const std::string& line : quota.lines) items.push_back({Kind::info, line});
  // Keeps at least one info entry at the top of the menu.
  if (quota.lines.empty()) items.push_back({Kind::info, quota.labels.not_loaded});
  if (!quota.plans.empty()) items.push_back({Kind::plans, quota.switch_title});
  items.push_back({Kind::separator, {}});
  items.push_back({Kind::show, quota.labels.show});
  items.push_back({Kind::quit, quota.labels.quit});
  return items;
}

// The reference points into `quota`, so it is valid only as long as that object lives and is
// unchanged.
const std::string& tray_tooltip(const TrayQuota& quota) {
  return quota.tooltip.empty() ? quota.labels.tooltip : quota.tooltip;
}

QuotaNotification decode_quota_notification(const Args& args) {
  QuotaNotification note;
  note.id = menu_text(args.text("id"), 100);
  note.title = menu_text(args.text("title"));
  note.body = menu_text(args.text("body"), 400);
  note.plan_id = menu_text(args.text_or_null("planId").value_or(""), 100);
  note.action_label = menu_text(args.text_or_null("actionLabel").value_or(""));
  note.action_plan_id = menu_text(args.text_or_null("actionPlanId").value_or(""), 100);
  // A button without a plan to act on would do nothing, so its label is dropped with it.
  if (note.action_plan_id.empty()) note.action_label.clear();
  return note;
}

std::string plan_event_script(std::string_view event, std::string_view plan_id) {
  // Both values go into the script as JSON strings: no plan id can end the string early.
  const Json name = std::string(event);
  const Json id = std::string(plan_id);
  return "window.dispatchEvent(new CustomEvent(" + name.dump(-1, ' ', true) + ", { detail: { planId: " +
         id.dump(-1, ' ', true) + " } }));";
}

// The lambdas keep the raw pointer, so a non-null display must outlive the commands in the table.
void register_quota_commands(clients::commands::CommandTable& table, QuotaDisplay* display) {
  table.add("update_tray_quota", Kind::sync, [display](const Args& args) -> vornic::Result<Json> {
    TrayQuota quota = decode_tray_quota(args);
    if (display != nullptr) display->show_tray_quota(quota);
    return Json(nullptr);
  });
  table.add("show_quota_notification", Kind::sync, [display](const Args& args) -> vornic::Result<Json> {
    QuotaNotification note = decode_quota_notification(args);
    if (display != nullptr) display->show_notification(note);
    return Json(nullptr);
  });
}

}  // namespace app
