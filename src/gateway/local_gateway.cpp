#include "gateway/local_gateway.h"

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

constexpr const char* kSettingsSection = "local_gateway";
constexpr auto kProbeInterval = std::chrono::seconds(30);

bool valid_local_key(const std::string& key) {
  if (key.rfind(kLocalKeyPrefix, 0) != 0 || key.size() < 32 || key.size() > 128) return false;
  for (char c : key) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  }
  return true;
}

std::string url_host(const std::string& host) {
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
  const fs::path temp = file.parent_path() / (file.filename().string() + ".tmp");
#ifndef _WIN32
  ::chmod(file.parent_path().c_str(), 0700);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return vornic::fail("无法写入设置文件: " + std::string(std::strerror(errno)));
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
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

// The whole settings document: an object, or nullopt when the file exists but is not one.
std::optional<Json> read_settings_document(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();
  std::stringstream text;
  text << in.rdbuf();
  Json document = Json::parse(text.str(), nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  return document;
}

}  // namespace

std::string generate_local_key() {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::uniform_int_distribution<int> pick(0, 35);
  std::string key = kLocalKeyPrefix;
  for (int i = 0; i < 40; ++i) key += kAlphabet[pick(device)];
  return key;
}

GatewaySettings load_settings(const fs::path& file) {
  GatewaySettings settings;
  if (file.empty()) return settings;
  const std::optional<Json> document = read_settings_document(file);
  if (!document || !document->contains(kSettingsSection)) return settings;
  const Json& section = (*document)[kSettingsSection];
  if (!section.is_object()) return settings;
  if (auto it = section.find("enabled"); it != section.end() && it->is_boolean()) settings.enabled = it->get<bool>();
  if (auto it = section.find("allow_lan"); it != section.end() && it->is_boolean()) settings.allow_lan = it->get<bool>();
  if (auto it = section.find("port"); it != section.end() && it->is_number_integer()) {
    const auto port = it->get<std::int64_t>();
    if (port > 1024 && port <= 65535) settings.port = static_cast<std::uint16_t>(port);
  }
  if (auto it = section.find("upstream_url"); it != section.end() && it->is_string()) {
    const std::string url = it->get<std::string>();
    if (parse_upstream_url(url).ok()) settings.upstream_url = url;
  }
  if (auto it = section.find("local_key"); it != section.end() && it->is_string()) {
    const std::string key = it->get<std::string>();
    if (valid_local_key(key)) settings.local_key = key;
  }
  return settings;
}

vornic::Result<void> save_settings(const fs::path& file, const GatewaySettings& settings) {
  if (file.empty()) return {};
  std::optional<Json> document = read_settings_document(file);
  if (!document) return vornic::fail("设置文件无法解析，未覆盖: " + platform::path_text(file));
  (*document)[kSettingsSection] = Json{{"enabled", settings.enabled},
                                       {"allow_lan", settings.allow_lan},
                                       {"port", settings.port},
                                       {"upstream_url", settings.upstream_url},
                                       {"local_key", settings.local_key}};
  return write_private_file(file, document->dump(2) + "\n");
}

fs::path default_settings_file() {
  const std::optional<std::string> appdata = platform::os().env("APPDATA");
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
  socket.connect(asio::ip::udp::endpoint(asio::ip::make_address_v4("192.0.2.1"), 9), ec);
  if (ec) return "";
  const auto local = socket.local_endpoint(ec);
  if (ec || local.address().is_loopback() || local.address().is_unspecified()) return "";
  return local.address().to_string();
}

LocalGateway::LocalGateway(fs::path settings_file, ServerLimits limits)
    : settings_file_(std::move(settings_file)), limits_(limits) {
  settings_ = load_settings(settings_file_);
  if (settings_.local_key.empty()) {
    settings_.local_key = generate_local_key();
    (void)save_settings(settings_file_, settings_);
  }
}

LocalGateway::~LocalGateway() { shutdown(); }

void LocalGateway::shutdown() {
  stop_probe();
  std::lock_guard lock(mutex_);
  if (server_) server_->stop();
  server_.reset();
  hosting_ = false;
}

void LocalGateway::host() {
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    hosting_ = true;
    if (auto started = apply(settings_, true); !started.ok()) error_ = started.error();
    push_config();
    running = server_ && server_->running();
  }
  if (running) restart_probe();
}

// With the mutex held: makes the listener match `next`. On failure nothing changes.
vornic::Result<void> LocalGateway::apply(const GatewaySettings& next, bool force_rebind) {
  if (!hosting_) return {};
  const std::string host = next.allow_lan ? "0.0.0.0" : "127.0.0.1";
  const bool running = server_ && server_->running();
  if (!next.enabled) {
    if (server_) server_->stop();
    server_.reset();
    error_.clear();
    return {};
  }
  if (running && !force_rebind && host == bound_host_ && next.port == server_->bound_port()) return {};
  // The new listener is bound before the old one goes, except when both want the same port.
  const bool same_port = running && next.port == server_->bound_port();
  if (same_port) server_->stop();
  auto fresh = std::make_unique<ProxyServer>(limits_);
  if (auto started = fresh->start(host, next.port); !started.ok()) {
    if (same_port) {  // put the previous listener back
      auto previous = std::make_unique<ProxyServer>(limits_);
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

void LocalGateway::push_config() {
  if (!server_) return;
  ForwardConfig config;
  config.local_key = settings_.local_key;
  if (auto target = parse_upstream_url(settings_.upstream_url); target.ok()) config.upstream = target.value();
  config.upstream_key = upstream_key_;
  server_->set_config(std::move(config));
}

void LocalGateway::restart_probe() {
  {
    std::lock_guard lock(probe_mutex_);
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
        lock.unlock();
        {
          std::lock_guard settings_lock(mutex_);
          url = settings_.upstream_url;
        }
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
  if (probe_thread_.joinable()) probe_thread_.join();
  std::lock_guard lock(probe_mutex_);
  probe_stop_ = false;
}

Json LocalGateway::status() {
  std::unique_lock lock(mutex_);
  const bool running = server_ && server_->running();
  const ServerCounters counters = running ? server_->counters() : ServerCounters{};
  const GatewaySettings settings = settings_;
  const std::string error = error_;
  const bool has_key = !upstream_key_.empty();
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
  out["listen_host"] = settings.allow_lan ? "0.0.0.0" : "127.0.0.1";
  out["allow_lan"] = settings.allow_lan;
  out["lan_ip"] = lan_ip;
  out["endpoint_url"] = base_url("127.0.0.1", settings.port);
  out["lan_endpoint_url"] = lan_ip.empty() ? "" : base_url(lan_ip, settings.port);
  out["local_key"] = settings.local_key;
  out["upstream_url"] = settings.upstream_url;
  out["node_name"] = node_name;
  out["latency_ms"] = latency ? Json(std::round(*latency * 10) / 10) : Json(nullptr);
  out["total_qps"] = counters.requests_per_second;
  out["active_concurrency"] = counters.active;
  out["error"] = error;
  out["upstream_key_set"] = has_key;
  out["total_requests"] = counters.total_requests;
  out["hosted"] = hosting_;
  return out;
}

vornic::Result<Json> LocalGateway::configure(const GatewayPatch& patch) {
  bool target_changed = false;  // listener or upstream: the latency probe measures again at once
  {
    std::lock_guard lock(mutex_);
    GatewaySettings next = settings_;
    if (patch.port) {
      if (*patch.port <= 1024 || *patch.port > 65535) return vornic::fail("请输入合法的端口号 (1024 - 65535)");
      next.port = static_cast<std::uint16_t>(*patch.port);
    }
    if (patch.upstream_url) {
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
    const bool listener_changed = next.enabled != settings_.enabled || next.allow_lan != settings_.allow_lan ||
                                  next.port != settings_.port || (next.enabled && !(server_ && server_->running()));
    if (listener_changed) {
      if (auto applied = apply(next, false); !applied.ok()) return applied.failure();
    }
    const bool upstream_changed = next.upstream_url != settings_.upstream_url;
    const bool persisted_changed = listener_changed || upstream_changed;
    target_changed = persisted_changed;
    settings_ = next;
    if (patch.upstream_key) upstream_key_ = *patch.upstream_key;
    push_config();
    if (persisted_changed) {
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
    if (auto saved = save_settings(settings_file_, next); !saved.ok()) return saved.failure();
    settings_ = next;
    push_config();
  }
  return status();
}

LocalGateway& process_gateway() {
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
      patch.port = *port < 0 || *port > 1e6 ? 0 : static_cast<int>(*port);
    }
    patch.upstream_url = args.text_or_null("upstreamUrl");
    patch.upstream_key = args.text_or_null("upstreamKey");
    return process_gateway().configure(patch);
  });
  table.add("local_gateway_new_key", Kind::sync,
            [](const Args&) -> vornic::Result<Json> { return process_gateway().new_key(); });
}

}  // namespace gateway
