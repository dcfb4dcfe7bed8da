/*
 * Turns a request's model and tool into an ordered list of plans, and keeps token counts and
 * request history as answers pass. An empty result from model_of goes straight into plan_attempts,
 * where PlanRoute::serves takes it as no restriction. UsageScanner carries its tail and latest
 * figures from one feed to the next, so pieces must arrive in stream order, one scanner per
 * answer. The RequestLog methods share one mutex, and ids are handed out under it, which keeps
 * entries sorted.
 */
#include "gateway/routing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace gateway {

bool PlanRoute::serves(std::string_view model) const {
  if (models.empty() || model.empty()) return true;
  return std::find(models.begin(), models.end(), model) != models.end();
}

// The result points into `plans`, so that vector must outlive it and stay unmodified. With A
// (order 2), B (order 1) and C (order 0), first A and default B, all usable, the answer is A, B,
// C: the default goes ahead of C despite its higher order.
std::vector<const PlanRoute*> plan_attempts(const std::vector<PlanRoute>& plans, const std::string& first,
                                            const std::string& default_plan_id, std::string_view model,
                                            const std::function<bool(const std::string&)>& spent) {
  std::vector<const PlanRoute*> out;
  const auto find = [&](const std::string& id) -> const PlanRoute* {
    for (const PlanRoute& plan : plans)
      if (plan.id == id) return &plan;
    return nullptr;
  };
  const PlanRoute* head = find(first);
  // An unknown or empty `first` falls back to the default plan; if that is missing too, head stays
  // null and the list is built from the others alone.
  if (!head) head = find(default_plan_id);
  std::vector<const PlanRoute*> rest;
  // Rejecting head and plans already in `rest` keeps each plan to one attempt, since the default
  // comes round again in the ordered pass.
  const auto usable = [&](const PlanRoute* plan) {
    return plan && plan != head && plan->active && !plan->key.empty() && plan->serves(model) && !spent(plan->id) &&
           std::find(rest.begin(), rest.end(), plan) == rest.end();
  };
  if (const PlanRoute* fallback = find(default_plan_id); usable(fallback)) rest.push_back(fallback);
  std::vector<const PlanRoute*> by_order;
  for (const PlanRoute& plan : plans) by_order.push_back(&plan);
  // Stable, so plans with equal order keep their position in `plans`.
  std::stable_sort(by_order.begin(), by_order.end(),
                   [](const PlanRoute* a, const PlanRoute* b) { return a->order < b->order; });
  for (const PlanRoute* plan : by_order)
    if (usable(plan)) rest.push_back(plan);
  // Decided last because it depends on `rest`: a spent head is still tried when nothing else can
  // take the request. Head is not tested for being active or serving the model, but without a key
  // it is dropped.
  if (head && !head->key.empty() && !(spent(head->id) && !rest.empty())) out.push_back(head);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

bool is_quota_answer(int status) { return status == 429 || status == 402; }

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string model_of(std::string_view body) {
  std::size_t at = 0;
  while ((at = body.find("\"model\"", at)) != std::string_view::npos) {
    std::size_t i = at + 7;
    // Resuming after this match lets the search move on when "model" turns out to be a string
    // value or has a non-string value.
    at = i;
    while (i < body.size() && space(body[i])) ++i;
    if (i >= body.size() || body[i] != ':') continue;
    ++i;
    while (i < body.size() && space(body[i])) ++i;
    if (i >= body.size() || body[i] != '"') continue;
    const std::size_t start = ++i;
    while (i < body.size() && body[i] != '"' && body[i] != '\\' && i - start < 128) ++i;
    // A backslash, a cut-off body or a name over 128 characters ends the search with "", so a
    // partial name is never returned.
    if (i >= body.size() || body[i] != '"') return "";
    return std::string(body.substr(start, i - start));
  }
  return "";
}

std::string tool_from_user_agent(std::string_view user_agent) {
  std::string lower(user_agent.substr(0, 256));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"claude-cli", "claude-code"}, {"claude-code", "claude-code"}, {"codex", "codex"},
      {"opencode", "opencode"},      {"hermes", "hermes"},           {"openclaw", "clawbot"}};
  for (const auto& [needle, tool] : kNames)
    if (lower.find(needle) != std::string::npos) return std::string(tool);
  return "";
}

void UsageScanner::feed(std::string_view piece) {
  if (piece.empty()) return;
  // The boundary first: the kept tail and the start of this piece, so that a key or a number
  // cut in two is read whole; then the piece itself.
  if (tail_size_ > 0) {
    // Room for a full tail plus as many bytes of the new piece: 64 + 64.
    char joined[sizeof tail_ * 2];
    const std::size_t head = std::min(piece.size(), sizeof tail_);
    std::memcpy(joined, tail_, tail_size_);
    std::memcpy(joined + tail_size_, piece.data(), head);
    scan(std::string_view(joined, tail_size_ + head));
  }
  scan(piece);
  if (piece.size() >= sizeof tail_) {
    std::memcpy(tail_, piece.data() + piece.size() - sizeof tail_, sizeof tail_);
    tail_size_ = sizeof tail_;
  } else {
    const std::size_t total = tail_size_ + piece.size();
    // With 60 bytes kept and a 10-byte piece, total is 70 and drop is 6: the last 54 old bytes
    // move to the front and the 10 new ones follow.
    const std::size_t drop = total > sizeof tail_ ? total - sizeof tail_ : 0;
    std::memmove(tail_, tail_ + drop, tail_size_ - drop);
    std::memcpy(tail_ + tail_size_ - drop, piece.data(), piece.size());
    tail_size_ = total - drop;
  }
}

// Reads every `"<name>_tokens" : <digits>` in `text`. A number that runs to the end of `text`
// may go on in the next piece and is left for the next boundary scan.
void UsageScanner::scan(std::string_view text) {
  static constexpr std::string_view kMark = "_tokens\"";
  std::size_t at = 0;
  while ((at = text.find(kMark, at)) != std::string_view::npos) {
    const std::size_t name_end = at;
    at += kMark.size();
    std::size_t name_start = name_end;
    while (name_start > 0 && text[name_start - 1] != '"') --name_start;
    // No opening quote in view means the name may be cut off, so it can't be matched.
    if (name_start == 0) continue;
    const std::string_view name = text.substr(name_start, name_end - name_start);
    std::optional<std::int64_t>* slot = nullptr;
    // The whole name must match, so "cache_read_input_tokens" does not overwrite the input count.
    if (name == "input" || name == "prompt") slot = &input_;
    else if (name == "output" || name == "completion") slot = &output_;
    if (!slot) continue;
    std::size_t i = at;
    while (i < text.size() && space(text[i])) ++i;
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t digits = i;
    // The 18-digit limit keeps the value below 10^18, within int64.
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 18) value = value * 10 + (text[i++] - '0');
    if (i == digits) continue;
    // For `"input_tokens":12` followed by `34,`, the 12 is passed over here and the joined scan
    // then stores 1234.
    if (i >= text.size()) continue;
    *slot = value;
  }
}

void RequestLog::add(LogEntry entry) {
  std::lock_guard lock(mutex_);
  entry.id = next_id_++;
  entries_.push_back(std::move(entry));
  while (entries_.size() > capacity_) entries_.pop_front();
}

std::vector<LogEntry> RequestLog::after(std::uint64_t after_id) const {
  std::lock_guard lock(mutex_);
  std::vector<LogEntry> out;
  // Binary search relies on ids ascending through the deque. Ids start at 1, so after_id 0 returns
  // everything still held.
  auto it = std::upper_bound(entries_.begin(), entries_.end(), after_id,
                             [](std::uint64_t id, const LogEntry& e) { return id < e.id; });
  out.assign(it, entries_.end());
  return out;
}

void RequestLog::mark_spent(const std::string& plan_id, std::int64_t until_ms) {
  std::lock_guard lock(mutex_);
  spent_until_[plan_id] = until_ms;
}

bool RequestLog::spent(const std::string& plan_id, std::int64_t now_ms) const {
  std::lock_guard lock(mutex_);
  const auto it = spent_until_.find(plan_id);
  // An expired mark stays in the map but no longer counts: at exactly until_ms the plan is usable
  // again. Both times must come from the same clock.
  return it != spent_until_.end() && it->second > now_ms;
}

void RequestLog::forget_spent() {
  std::lock_guard lock(mutex_);
  spent_until_.clear();
}

void RequestLog::note_failover(FailoverEvent event) {
  std::lock_guard lock(mutex_);
  last_failover_ = std::move(event);
}

std::optional<FailoverEvent> RequestLog::last_failover() const {
  std::lock_guard lock(mutex_);
  return last_failover_;
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace gateway
