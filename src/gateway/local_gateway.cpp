/*
 * Runs a local HTTP proxy whose settings live in one section of a JSON file, and offers it to the
 * application as a table of commands. A command reaches the single process-wide gateway, which
 * checks the input, changes a copy of its settings, and under mutex_ adopts the copy and hands the
 * server a complete new forwarding configuration. No listener exists until host() is called;
 * before that, changes are only stored. A background thread measures the connect time to the
 * upstream under its own probe_mutex_, and the two mutexes are never held together.
 */
#include "gateway/local_gateway.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <boost/asio/ip/udp.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "clients/commands.h"
#include "platform/os.h"

namespace gateway {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The one object in the settings file that belongs to this code; save_settings replaces it and
// keeps the other top-level entries.
constexpr const char* kSettingsSection = "local_gateway";
constexpr auto kProbeInterval = std::chrono::seconds(30);

bool valid_local_key(const std::string& key) {
  // The length limits count the prefix too, and the loop below also runs over the prefix. The 40
  // random characters of generate_local_key already exceed the minimum of 32 by themselves.
  if (key.rfind(kLocalKeyPrefix, 0) != 0 || key.size() < 32 || key.size() > 128) return false;
  for (char c : key) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  }
  return true;
}

std::string url_host(const std::string& host) {
  // A colon can only come from an IPv6 address, which a URL needs in brackets so that the port
  // stays distinguishable: ::1 becomes [::1].
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string base_url(const std::string& host, std::uint16_t port) {
  return "http://" + url_host(host) + ":" + std::to_string(port) + "/v1";
}

// Writes `text` to `file` through a temporary file in the same folder, owner-only on POSIX.
vornic::Result<void> write_private_file(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return vornic::fail("无法创建设置目录: " + ec.message());
  // The temporary file lies beside the target so that the final rename stays on one file system
  // and replaces the old file in one step; a reader sees the old or the new text, not half of one.
  const fs::path temp = file.parent_path() / (file.filename().string() + ".tmp");
#ifndef _WIN32
  ::chmod(file.parent_path().c_str(), 0700);
  // The mode given to open counts only when the file is created. The fchmod further down covers a
  // temporary file left by an earlier run with wider permissions, before any key is written into
  // it.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return vornic::fail("无法写入设置文件: " + std::string(std::strerror(errno)));
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  // write may take fewer bytes than it was given, so the loop goes on from `done` until the whole
  // text is out.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // The message is copied first because close and remove can overwrite errno.
      const std::string why = std::strerror(errno);
      ::close(fd);
      fs::remove(temp, ec);
      return vornic::fail("无法写入设置文件: " + why);
    }
    done += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
#else
  {
    // The stream lives in its own block so that it is closed before the move below; Windows does
    // not normally rename a file that is still open for writing.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return vornic::fail("无法写入设置文件: " + platform::path_text(temp));
  }
#endif
#ifdef _WIN32
  if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
  fs::rename(temp, file, ec);
#endif
  if (ec) {
    fs::remove(temp, ec);
    return vornic::fail("无法写入设置文件: " + ec.message());
  }
  return {};
}

// The whole settings document as read: the object, or the reason it cannot be used (then the
// file is never written over) and whatever text could be read.
struct SettingsDocument {
  // Empty exactly when `problem` is set. A file that does not exist gives an empty object instead,
  // so the first save can create it.
  std::optional<Json> json;
  // Filled before parsing, so that salvage_local_key still has the text of a file with broken
  // JSON.
  std::string text;
  std::string problem;
};

SettingsDocument read_settings_document(const fs::path& file) {
  SettingsDocument out;
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  // A failed lookup is kept apart from a missing file. Treated as missing, it would yield an empty
  // object, and the next save would replace settings that are merely out of reach.
  if (ec) {
    out.problem = "设置文件无法访问 (" + ec.message() + "): " + platform::path_text(file);
    return out;
  }
  if (!exists) {
    out.json = Json::object();
    return out;
  }
  if (!fs::is_regular_file(file, ec)) {
    out.problem = "设置文件不是普通文件: " + platform::path_text(file);
    return out;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    out.problem = "设置文件无法读取 (" + std::string(std::strerror(errno)) + "): " + platform::path_text(file);
    return out;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    out.problem = "设置文件无法读取: " + platform::path_text(file);
    return out;
  }
  out.text = text.str();
  // With exceptions turned off, a syntax error comes back as a discarded value. An existing empty
  // file ends here too, and so does valid JSON of another kind, such as [1, 2], because the
  // section needs an object to stand in.
  Json document = Json::parse(out.text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    out.problem = "设置文件不是有效的 JSON: " + platform::path_text(file);
    return out;
  }
  out.json = std::move(document);
  return out;
}

// The local key written in a settings text that no longer parses ("" when none is found).
std::string salvage_local_key(const std::string& text) {
  std::size_t at = 0;
  while ((at = text.find("\"local_key\"", at)) != std::string::npos) {
    // 11 is the length of "local_key" with its two quotes. From there the code expects a colon and
    // a quoted value, with white space allowed around the colon; any other shape moves the search
    // on to the next occurrence.
    at += 11;
    std::size_t i = text.find_first_not_of(" \t\r\n", at);
    if (i == std::string::npos || text[i] != ':') continue;
    i = text.find_first_not_of(" \t\r\n", i + 1);
    if (i == std::string::npos || text[i] != '"') continue;
    const std::size_t end = text.find('"', i + 1);
    // With no quote left in the text, no further "local_key" can follow either, so the search
    // ends.
    if (end == std::string::npos) break;
    std::string key = text.substr(i + 1, end - i - 1);
    // The value is taken without undoing JSON escapes. That is enough, since a valid key holds
    // only letters, digits, '-' and '_', and anything with a backslash is rejected here.
    if (valid_local_key(key)) return key;
  }
  return "";
}

bool valid_tool_id(const std::string& tool) {
  // The id becomes an object key under "tools" in the settings file. Load and tool_key apply the
  // same check, so an id accepted at run time is also accepted when the file is read back.
  if (tool.empty() || tool.size() > 40) return false;
  return std::all_of(tool.begin(), tool.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

std::string generate_local_key() {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  // Both ends are included, so the index runs over the 36 characters and does not reach the
  // terminating zero of the array. Each character is drawn from random_device directly, with no
  // seeded generator in between.
  std::uniform_int_distribution<int> pick(0, 35);
  std::string key = kLocalKeyPrefix;
  for (int i = 0; i < 40; ++i) key += kAlphabet[pick(device)];
  return key;
}

// Reads each field on its own: one that is missing or fails its check keeps the default from
// GatewaySettings without spoiling the others. `problem` may be null and is written only when the
// document is unusable, so the caller passes in an empty string and tests it afterwards.
GatewaySettings load_settings(const fs::path& file, std::string* problem) {
  GatewaySettings settings;
  if (file.empty()) return settings;
  const SettingsDocument document = read_settings_document(file);
  if (!document.json) {
    // Tools already set up with this key go on working while the file is broken. The other
    // settings fall back to their defaults.
    settings.local_key = salvage_local_key(document.text);
    if (problem) *problem = document.problem;
    return settings;
  }
  if (!document.json->contains(kSettingsSection)) return settings;
  const Json& section = (*document.json)[kSettingsSection];
  if (!section.is_object()) return settings;
  if (auto it = section.find("enabled"); it != section.end() && it->is_boolean()) settings.enabled = it->get<bool>();
  if (auto it = section.find("allow_lan"); it != section.end() && it->is_boolean()) settings.allow_lan = it->get<bool>();
  if (auto it = section.find("port"); it != section.end() && it->is_number_integer()) {
    // Read as 64 bits and checked before narrowing: 70000 is dropped, where a direct cast to 16
    // bits would give 4464. Port 1024 itself is outside the accepted range.
    const auto port = it->get<std::int64_t>();
    if (port > 1024 && port <= 65535) settings.port = static_cast<std::uint16_t>(port);
  }
  if (auto it = section.find("upstream_url"); it != section.end() && it->is_string()) {
    const std::string url = it->get<std::string>();
    if (!has_control_chars(url) && parse_upstream_url(url).ok()) settings.upstream_url = url;
  }
  if (auto it = section.find("local_key"); it != section.end() && it->is_string()) {
    const std::string key = it->get<std::string>();
    if (valid_local_key(key)) settings.local_key = key;
  }
  if (auto it = section.find("tools"); it != section.end() && it->is_object()) {
    for (const auto& [name, entry] : it->items()) {
      if (!valid_tool_id(name) || !entry.is_object()) continue;
      const std::string key = entry.value("key", std::string());
      // An entry without a usable key is left out, and tool_key then makes a new key the next time
      // that tool asks. A bad plan_id only becomes "" and the tool keeps its key.
      if (!valid_local_key(key)) continue;
      std::string plan_id = entry.contains("plan_id") && entry["plan_id"].is_string() ? entry["plan_id"].get<std::string>() : "";
      if (has_control_chars(plan_id)) plan_id.clear();
      settings.tools[name] = ToolKey{name, key, plan_id};
    }
  }
  return settings;
}

// Reads the file afresh and swaps only its own section, so changes made to other sections since
// the start survive. The section is rebuilt whole, so fields in it that are not listed here are
// lost. Plans and the upstream key are not among them: they live in memory and must be handed over
// again after a restart.
vornic::Result<void> save_settings(const fs::path& file, const GatewaySettings& settings) {
  // No path means nothing is persisted, and that counts as success; callers carry on with the
  // settings in memory.
  if (file.empty()) return {};
  SettingsDocument document = read_settings_document(file);
  // Writing here would destroy content that could not be read, so the save is refused and the
  // reason passed on.
  if (!document.json) return vornic::fail(document.problem + " (未覆盖)");
  Json tools = Json::object();
  for (const auto& [name, tool] : settings.tools) tools[name] = Json{{"key", tool.key}, {"plan_id", tool.plan_id}};
  (*document.json)[kSettingsSection] = Json{{"enabled", settings.enabled},
                                            {"allow_lan", settings.allow_lan},
                                            {"port", settings.port},
                                            {"upstream_url", settings.upstream_url},
                                            {"local_key", settings.local_key},
                                            {"tools", tools}};
  return write_private_file(file, document.json->dump(2) + "\n");
}

fs::path default_settings_file() {
  const std::optional<std::string> appdata = platform::os().env("APPDATA");
  // The empty path makes load_settings return defaults and save_settings do nothing, so the
  // gateway still works, but with a new local key in each process.
  if (!appdata || appdata->empty()) return {};
  return platform::text_path(*appdata) / "Vornic AI" / "settings.json";
}

std::string detect_lan_address() {
  // A UDP "connection" sends nothing; it only asks the system which local address would be used.
  namespace asio = boost::asio;
  asio::io_context ioc;
  boost::system::error_code ec;
  asio::ip::udp::socket socket(ioc);
  socket.open(asio::ip::udp::v4(), ec);
  if (ec) return "";
  // The target comes from a range reserved for documentation; only the route lookup matters.
  // Without a route the connect fails and the answer is "", which status() turns into an empty LAN
  // URL.
  socket.connect(asio::ip::udp::endpoint(asio::ip::make_address_v4("192.0.2.1"), 9), ec);
  if (ec) return "";
  const auto local = socket.local_endpoint(ec);
  if (ec || local.address().is_loopback() || local.address().is_unspecified()) return "";
  return local.address().to_string();
}

LocalGateway::LocalGateway(fs::path settings_file, ServerLimits limits)
    : settings_file_(std::move(settings_file)), limits_(limits) {
  // Only settings are loaded here; no port is opened and no thread started before host().
  settings_ = load_settings(settings_file_, &settings_problem_);
  if (!settings_problem_.empty()) {
    // The file stays as it is: the person can repair it; meanwhile the key is kept in memory.
    if (settings_.local_key.empty()) settings_.local_key = generate_local_key();
    settings_problem_ += settings_.local_key.empty() ? "" : "; 本地密钥暂存于内存, 设置不会被保存";
  } else if (settings_.local_key.empty()) {
    // Saved at once so that the next start finds the same key and configured tools need no change.
    // A failed save is not fatal: the key still holds for this process.
    settings_.local_key = generate_local_key();
    (void)save_settings(settings_file_, settings_);
  }
}

LocalGateway::~LocalGateway() { shutdown(); }

void LocalGateway::shutdown() {
  // Comes before the lock because stop_probe joins a thread that itself takes mutex_ to read the
  // upstream URL; joining with mutex_ held could wait forever.
  stop_probe();
  std::lock_guard lock(mutex_);
  if (server_) server_->stop();
  server_.reset();
  // From here on apply() accepts settings without opening a listener, until host() is called
  // again.
  hosting_ = false;
}

void LocalGateway::host() {
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    // Must be set before apply(), which otherwise returns at once without binding.
    hosting_ = true;
    if (auto started = apply(settings_, true); !started.ok()) error_ = started.error();
    // A server made by apply() starts without keys or upstream, so the configuration follows while
    // mutex_ is still held.
    push_config();
    running = server_ && server_->running();
  }
  if (running) restart_probe();
}

// With the mutex held: makes the listener match `next`. On failure nothing changes.
vornic::Result<void> LocalGateway::apply(const GatewaySettings& next, bool force_rebind) {
  // Reports success before hosting starts, so that configure() can store and save settings which
  // host() applies later.
  if (!hosting_) return {};
  const std::string host = next.allow_lan ? "0.0.0.0" : "127.0.0.1";
  const bool running = server_ && server_->running();
  if (!next.enabled) {
    if (server_) server_->stop();
    server_.reset();
    error_.clear();
    return {};
  }
  // Nothing to do when address and port already match; rebinding would cut running requests for no
  // gain.
  if (running && !force_rebind && host == bound_host_ && next.port == server_->bound_port()) return {};
  // The new listener is bound before the old one goes, except when both want the same port.
  const bool same_port = running && next.port == server_->bound_port();
  if (same_port) server_->stop();
  auto fresh = std::make_unique<ProxyServer>(limits_, log_);
  if (auto started = fresh->start(host, next.port); !started.ok()) {
    if (same_port) {  // put the previous listener back
      auto previous = std::make_unique<ProxyServer>(limits_, log_);
      if (previous->start(bound_host_, next.port).ok()) {
        server_ = std::move(previous);
      } else {
        server_.reset();
      }
    }
    error_ = started.error();
    return started;
  }
  if (server_) server_->stop();
  server_ = std::move(fresh);
  bound_host_ = host;
  error_.clear();
  return {};
}

// The caller holds mutex_. The configuration is built whole from the current fields and replaces
// the previous one, so every change to the keys, plans, tools or upstream, and every new server,
// must be followed by a call. An upstream URL that does not parse leaves the target at its
// default.
void LocalGateway::push_config() {
  if (!server_) return;
  ForwardConfig config;
  config.local_key = settings_.local_key;
  if (auto target = parse_upstream_url(settings_.upstream_url); target.ok()) config.upstream = target.value();
  config.upstream_key = upstream_key_;
  config.plans = plans_;
  config.default_plan_id = default_plan_id_;
  for (const auto& [name, tool] : settings_.tools) config.tools.push_back(tool);
  server_->set_config(std::move(config));
}

void LocalGateway::restart_probe() {
  {
    std::lock_guard lock(probe_mutex_);
    // Dropped at once so that status() does not show the old upstream's latency beside the new
    // address.
    latency_ms_.reset();
    latency_error_.clear();
    if (probe_thread_.joinable()) {
      probe_wake_.notify_all();  // measure the new upstream now
      return;
    }
    probe_stop_ = false;
  }
  probe_thread_ = std::thread([this] {
    std::unique_lock lock(probe_mutex_);
    while (!probe_stop_) {
      std::string url;
      {
        // probe_mutex_ is released for the measurement, which can take up to 5 seconds, so that
        // status() need not wait for it. It also keeps mutex_ from being taken while probe_mutex_
        // is held.
        lock.unlock();
        {
          std::lock_guard settings_lock(mutex_);
          url = settings_.upstream_url;
        }
        // When the URL does not parse, both values stay empty and status() reports a null latency.
        std::optional<double> measured;
        std::string why;
        if (auto target = parse_upstream_url(url); target.ok()) {
          auto ms = measure_connect_ms(target.value(), std::chrono::seconds(5));
          if (ms.ok()) measured = ms.value(); else why = ms.error();
        }
        lock.lock();
        latency_ms_ = measured;
        latency_error_ = why;
      }
      probe_wake_.wait_for(lock, kProbeInterval);
    }
  });
}

void LocalGateway::stop_probe() {
  {
    std::lock_guard lock(probe_mutex_);
    probe_stop_ = true;
  }
  probe_wake_.notify_all();
  // Joined without probe_mutex_, which the thread needs to finish its round. The caller must not
  // hold mutex_ either, for the same reason.
  if (probe_thread_.joinable()) probe_thread_.join();
  std::lock_guard lock(probe_mutex_);
  // Cleared so that a thread started later does not leave its loop at once.
  probe_stop_ = false;
}

// Copies what it needs under mutex_ and lets go before the address lookup and the JSON work. The
// methods that end by returning status() close their own locked block first.
Json LocalGateway::status() {
  std::unique_lock lock(mutex_);
  const bool running = server_ && server_->running();
  // A stopped server reports zeros, and further down no latency, rather than the last values
  // measured.
  const ServerCounters counters = running ? server_->counters() : ServerCounters{};
  const GatewaySettings settings = settings_;
  std::string error = error_;
  if (!settings_problem_.empty()) error = error.empty() ? settings_problem_ : error + "; " + settings_problem_;
  const bool has_key = !upstream_key_.empty() || !plans_.empty();
  lock.unlock();

  std::optional<double> latency;
  {
    std::lock_guard probe_lock(probe_mutex_);
    if (running) latency = latency_ms_;
  }
  const std::string lan_ip = detect_lan_address();
  std::string node_name;
  if (auto target = parse_upstream_url(settings.upstream_url); target.ok()) node_name = target.value().host_header();
  Json out;
  out["running"] = running;
  out["enabled"] = settings.enabled;
  out["port"] = settings.port;
  // Derived from the settings, so it names the address wanted even while the listener is down;
  // "running" tells whether it is really bound.
  out["listen_host"] = settings.allow_lan ? "0.0.0.0" : "127.0.0.1";
  out["allow_lan"] = settings.allow_lan;
  out["lan_ip"] = lan_ip;
  // Always the loopback address, because the wildcard address used for LAN listening is not one a
  // client should connect to.
  out["endpoint_url"] = base_url("127.0.0.1", settings.port);
  // Built whether or not allow_lan is on, so a reader has to look at "allow_lan" as well.
  out["lan_endpoint_url"] = lan_ip.empty() ? "" : base_url(lan_ip, settings.port);
  out["local_key"] = settings.local_key;
  out["upstream_url"] = settings.upstream_url;
  out["node_name"] = node_name;
  // Rounded to one decimal: 12.345 becomes 123.45, then 123, then 12.3.
  out["latency_ms"] = latency ? Json(std::round(*latency * 10) / 10) : Json(nullptr);
  out["total_qps"] = counters.requests_per_second;
  out["active_concurrency"] = counters.active;
  out["error"] = error;
  // Tells only whether a key or plan is present; the upstream key itself is not returned.
  out["upstream_key_set"] = has_key;
  out["total_requests"] = counters.total_requests;
  out["hosted"] = hosting_;
  if (const auto failover = log_->last_failover()) {
    out["last_failover"] = Json{{"time_ms", failover->time_ms},
                                {"from_plan_id", failover->from_plan_id},
                                {"from_plan_name", failover->from_plan_name},
                                {"to_plan_id", failover->to_plan_id},
                                {"to_plan_name", failover->to_plan_name},
                                {"tool", failover->tool}};
  } else {
    out["last_failover"] = nullptr;
  }
  return out;
}

vornic::Result<Json> LocalGateway::configure(const GatewayPatch& patch) {
  bool target_changed = false;  // listener or upstream: the latency probe measures again at once
  {
    std::lock_guard lock(mutex_);
    // All checks work on this copy, and each early return below leaves settings_ as it was.
    GatewaySettings next = settings_;
    if (patch.port) {
      if (*patch.port <= 1024 || *patch.port > 65535) return vornic::fail("请输入合法的端口号 (1024 - 65535)");
      next.port = static_cast<std::uint16_t>(*patch.port);
    }
    if (patch.upstream_key && has_control_chars(*patch.upstream_key))
      return vornic::fail("套餐 API Key 含有控制字符 (如换行), 已拒绝");
    if (patch.upstream_url && has_control_chars(*patch.upstream_url))
      return vornic::fail("上游网关地址含有控制字符 (如换行), 已拒绝");
    if (patch.upstream_url) {
      // A blank address is a request to remove the upstream, not an error. Otherwise the URL as
      // the parser gives it back is stored, not the raw input.
      if (patch.upstream_url->find_first_not_of(" \t") == std::string::npos) {
        next.upstream_url.clear();
      } else {
        auto target = parse_upstream_url(*patch.upstream_url);
        if (!target.ok()) return target.failure();
        next.upstream_url = target.value().url;
      }
    }
    if (patch.enabled) next.enabled = *patch.enabled;
    if (patch.allow_lan) next.allow_lan = *patch.allow_lan;
    // The last condition counts an enabled gateway without a running listener as changed, so
    // sending the same settings again retries a start that failed earlier, for example because the
    // port was taken.
    const bool listener_changed = next.enabled != settings_.enabled || next.allow_lan != settings_.allow_lan ||
                                  next.port != settings_.port || (next.enabled && !(server_ && server_->running()));
    if (listener_changed) {
      // The listener comes first: if the port cannot be bound, nothing is adopted or saved.
      if (auto applied = apply(next, false); !applied.ok()) return applied.failure();
    }
    const bool upstream_changed = next.upstream_url != settings_.upstream_url;
    const bool persisted_changed = listener_changed || upstream_changed;
    target_changed = persisted_changed;
    settings_ = next;
    if (patch.upstream_key) upstream_key_ = *patch.upstream_key;
    push_config();
    if (persisted_changed && settings_problem_.empty()) {
      // A failed save does not undo the change, since the listener already runs with it; the
      // reason goes to error_ and appears in the status.
      if (auto saved = save_settings(settings_file_, settings_); !saved.ok()) error_ = saved.error();
    }
  }
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    running = server_ && server_->running();
  }
  // The same settings again (the page hands over the plan key at every plan reload) leave the
  // probe to its own rhythm instead of opening a connection to the upstream each time.
  if (!running) {
    // Called after the locked block has ended, because it joins the probe thread, which takes
    // mutex_.
    stop_probe();
  } else if (target_changed || !probe_running()) {
    restart_probe();
  }
  return status();
}

bool LocalGateway::probe_running() {
  std::lock_guard lock(probe_mutex_);
  return probe_thread_.joinable();
}

vornic::Result<Json> LocalGateway::new_key() {
  {
    std::lock_guard lock(mutex_);
    GatewaySettings next = settings_;
    next.local_key = generate_local_key();
    if (settings_problem_.empty()) {
      // Saved before it is adopted, the reverse of configure(): if the write fails, the old key
      // stays in force and memory and file still agree. When the file was unusable at start, the
      // new key is kept in memory only.
      if (auto saved = save_settings(settings_file_, next); !saved.ok()) return saved.failure();
    }
    settings_ = next;
    push_config();
  }
  return status();
}

// Replaces the whole list, and one plan with control characters rejects all of them before
// anything changes. An empty list removes the plans.
vornic::Result<Json> LocalGateway::set_plans(std::vector<PlanRoute> plans, const std::string& default_plan_id) {
  const auto clean = [](const std::string& text) { return !has_control_chars(text); };
  for (const PlanRoute& plan : plans) {
    bool ok = clean(plan.id) && clean(plan.name) && clean(plan.key);
    for (const std::string& model : plan.models) ok = ok && clean(model);
    if (!ok) return vornic::fail("套餐 " + plan.id + " 的内容含有控制字符 (如换行), 已拒绝");
  }
  if (has_control_chars(default_plan_id)) return vornic::fail("默认套餐编号含有控制字符, 已拒绝");
  {
    std::lock_guard lock(mutex_);
    plans_ = std::move(plans);
    default_plan_id_ = default_plan_id;
    // The default plan's key also becomes the plain upstream key. If no plan has the default id,
    // the upstream key set earlier stays.
    for (const PlanRoute& plan : plans_)
      if (plan.id == default_plan_id_) upstream_key_ = plan.key;
    push_config();
  }
  return status();
}

// Returns the tool's key, creating it on first use. A first call with plan "p1" makes and saves a
// key; the same call again returns it without writing; a call with "p2" keeps the key and saves
// the new plan. An empty plan_id clears the stored plan. Only `renew` replaces an existing key.
vornic::Result<Json> LocalGateway::tool_key(const std::string& tool, const std::string& plan_id, bool renew) {
  if (!valid_tool_id(tool)) return vornic::fail("工具编号无效: 只允许小写字母、数字、- 和 _");
  if (has_control_chars(plan_id)) return vornic::fail("套餐编号含有控制字符, 已拒绝");
  ToolKey result;
  std::uint16_t port = 0;
  {
    std::lock_guard lock(mutex_);
    GatewaySettings next = settings_;
    // Adds an empty entry for an unknown tool, and the empty key is how `fresh` recognises it. The
    // reference points into `next`, so a failed save discards the entry, and it is still valid for
    // `result` after the copy to settings_.
    ToolKey& entry = next.tools[tool];
    const bool fresh = entry.key.empty();
    entry.tool = tool;
    if (fresh || renew) entry.key = generate_local_key();
    const bool changed = fresh || renew || entry.plan_id != plan_id;
    entry.plan_id = plan_id;
    if (changed && settings_problem_.empty()) {
      if (auto saved = save_settings(settings_file_, next); !saved.ok()) return saved.failure();
    }
    settings_ = next;
    push_config();
    result = entry;
    port = settings_.port;
  }
  Json out;
  out["tool"] = result.tool;
  out["key"] = result.key;
  out["plan_id"] = result.plan_id;
  out["endpoint_url"] = base_url("127.0.0.1", port);
  return out;
}

Json LocalGateway::log(std::uint64_t after_id) {
  Json entries = Json::array();
  for (const LogEntry& e : log_->after(after_id)) {
    // A missing token count becomes null, so that it can be told apart from a count of 0.
    const auto tokens = [](const std::optional<std::int64_t>& n) { return n ? Json(*n) : Json(nullptr); };
    entries.push_back(Json{{"id", e.id},
                           {"time_ms", e.time_ms},
                           {"tool", e.tool},
                           {"user_agent", e.user_agent},
                           {"model", e.model},
                           {"plan_id", e.plan_id},
                           {"plan_name", e.plan_name},
                           {"status", e.status},
                           {"ttfb_ms", std::round(e.ttfb_ms * 10) / 10},
                           {"duration_ms", std::round(e.duration_ms * 10) / 10},
                           {"input_tokens", tokens(e.input_tokens)},
                           {"output_tokens", tokens(e.output_tokens)},
                           {"failed_over_from", e.failed_over_from},
                           {"error", e.error}});
  }
  Json out;
  out["entries"] = std::move(entries);
  return out;
}

LocalGateway& process_gateway() {
  // Built on the first call, which loads the settings and may write a new key to the file. Its
  // destructor at process exit shuts down the listener and the probe.
  static LocalGateway gateway(default_settings_file());
  return gateway;
}

void register_gateway_commands(clients::commands::CommandTable& table) {
  using clients::commands::Args;
  using clients::commands::Kind;
  table.add("local_gateway_status", Kind::sync,
            [](const Args&) -> vornic::Result<Json> { return process_gateway().status(); });
  table.add("local_gateway_configure", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    GatewayPatch patch;
    patch.enabled = args.boolean_or_null("enabled");
    patch.allow_lan = args.boolean_or_null("allowLan");
    if (auto port = args.number_or_null("port")) {
      if (*port != std::floor(*port)) args.reject("port", "需要整数");
      // Anything far out of range becomes 0, which keeps the cast to int defined and lets
      // configure() refuse it with its own message. 70000 passes through unchanged and is refused
      // there as well.
      patch.port = *port < 0 || *port > 1e6 ? 0 : static_cast<int>(*port);
    }
    patch.upstream_url = args.text_or_null("upstreamUrl");
    patch.upstream_key = args.text_or_null("upstreamKey");
    return process_gateway().configure(patch);
  });
  table.add("local_gateway_new_key", Kind::sync,
            [](const Args&) -> vornic::Result<Json> { return process_gateway().new_key(); });
  table.add("local_gateway_set_plans", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    std::vector<PlanRoute> plans;
    // Without "plans" the list stays empty, and set_plans then clears the plans held so far.
    if (const Json* list = args.array_or_null("plans")) {
      for (const Json& item : *list) {
        if (!item.is_object()) args.reject("plans", "需要对象数组");
        PlanRoute plan;
        const auto text = [&](const char* key) {
          const auto it = item.find(key);
          if (it == item.end() || !it->is_string()) args.reject(std::string("plans.") + key, "需要字符串");
          return it->get<std::string>();
        };
        plan.id = text("planId");
        plan.name = text("name");
        plan.key = text("apiKey");
        if (auto it = item.find("active"); it != item.end()) {
          if (!it->is_boolean()) args.reject("plans.active", "需要布尔值");
          plan.active = it->get<bool>();
        }
        // A null "models" counts as missing and leaves the list empty.
        if (auto it = item.find("models"); it != item.end() && !it->is_null()) {
          if (!it->is_array()) args.reject("plans.models", "需要字符串数组");
          for (const Json& model : *it) {
            if (!model.is_string()) args.reject("plans.models", "需要字符串数组");
            plan.models.push_back(model.get<std::string>());
          }
        }
        // An order that is not a number is ignored and keeps the default. The clamp keeps the cast
        // within int; a fraction is cut off, so 2.9 gives 2.
        if (auto it = item.find("order"); it != item.end() && it->is_number())
          plan.order = static_cast<int>(std::clamp(it->get<double>(), -1e6, 1e6));
        plans.push_back(std::move(plan));
      }
    }
    return process_gateway().set_plans(std::move(plans), args.text_or_null("defaultPlanId").value_or(""));
  });
  table.add("local_gateway_tool_key", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    return process_gateway().tool_key(args.text("tool"), args.text_or_null("planId").value_or(""),
                                      args.boolean_or_null("renew").value_or(false));
  });
  table.add("local_gateway_log", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    const double after = args.number_or_null("afterId").value_or(0);
    // Negative values and NaN fail the comparison and become 0, since converting them to an
    // unsigned integer would be undefined.
    return process_gateway().log(after > 0 ? static_cast<std::uint64_t>(after) : 0);
  });
}

}  // namespace gateway
