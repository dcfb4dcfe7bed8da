// Which plan a request goes out with, and what the gateway remembers about the requests it
// forwarded: the person's plans and the tools' own local keys, the choice of the next plan when
// one answers that its quota is spent, and the request log (the last requests, never bodies or
// keys), with the token counts read from answers as they pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gateway {

// One of the person's plans as the gateway uses it. The key lives in memory only.
struct PlanRoute {
  std::string id;
  std::string name;
  std::string key;
  bool active = true;
  std::vector<std::string> models;  // empty: the service sent no list (serves every model)
  int order = 0;

  bool serves(std::string_view model) const;
};

// A managed tool's own local key and the plan it is bound to ("" = follows the default plan).
struct ToolKey {
  std::string tool;
  std::string key;
  std::string plan_id;
};

// The plans to try for one request, best first: `first` (the tool's plan or the default), then
// the default plan, then the others by their order. Later plans must be active, serve `model`
// and not be known to have spent their quota (`spent`); `first` itself is skipped when it is
// known spent and another plan can take the request.
std::vector<const PlanRoute*> plan_attempts(const std::vector<PlanRoute>& plans, const std::string& first,
                                            const std::string& default_plan_id, std::string_view model,
                                            const std::function<bool(const std::string&)>& spent);

// Whether an upstream answer says the plan's quota (window, week, month or credits) is spent:
// 429 and 402.
bool is_quota_answer(int status);

// The top-level "model" of a JSON request body ("" when there is none); a light scan, no parse.
std::string model_of(std::string_view body);

// The managed tool a user agent names ("codex", "claude-code", ...; "" when none).
std::string tool_from_user_agent(std::string_view user_agent);

// Reads token counts from an answer as it passes, piece by piece, keeping only a short tail
// between pieces: OpenAI's `usage` (input/output or prompt/completion tokens) and Anthropic's
// message_start / message_delta usage. The last figure seen wins (the final ones come last).
class UsageScanner {
 public:
  void feed(std::string_view piece);
  std::optional<std::int64_t> input_tokens() const { return input_; }
  std::optional<std::int64_t> output_tokens() const { return output_; }

 private:
  void scan(std::string_view text);
  char tail_[64] = {};
  std::size_t tail_size_ = 0;
  std::optional<std::int64_t> input_;
  std::optional<std::int64_t> output_;
};

struct LogEntry {
  std::uint64_t id = 0;
  std::int64_t time_ms = 0;  // when the request came in (ms since 1970)
  std::string tool;
  std::string user_agent;
  std::string model;
  std::string plan_id;
  std::string plan_name;
  int status = 0;  // what the caller got (0: nothing, the caller went away first)
  double ttfb_ms = 0;
  double duration_ms = 0;
  std::optional<std::int64_t> input_tokens;
  std::optional<std::int64_t> output_tokens;
  std::string failed_over_from;  // the plan that answered quota-spent first, or ""
  std::string error;             // short reason or ""
};

struct FailoverEvent {
  std::int64_t time_ms = 0;
  std::string from_plan_id, from_plan_name, to_plan_id, to_plan_name, tool;
};

// The gateway's memory of recent traffic; shared by every listener the gateway starts.
class RequestLog {
 public:
  explicit RequestLog(std::size_t capacity = 1000) : capacity_(capacity) {}

  void add(LogEntry entry);  // assigns the id
  // Entries with an id above `after_id`, oldest first.
  std::vector<LogEntry> after(std::uint64_t after_id) const;

  // A plan answered quota-spent: it is not chosen again until `until_ms`.
  void mark_spent(const std::string& plan_id, std::int64_t until_ms);
  bool spent(const std::string& plan_id, std::int64_t now_ms) const;
  void forget_spent();

  void note_failover(FailoverEvent event);
  std::optional<FailoverEvent> last_failover() const;

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<LogEntry> entries_;
  std::uint64_t next_id_ = 1;
  std::unordered_map<std::string, std::int64_t> spent_until_;
  std::optional<FailoverEvent> last_failover_;
};

// Milliseconds since 1970 (the log's times).
std::int64_t wall_ms();

}  // namespace gateway
