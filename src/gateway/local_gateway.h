// The local proxy gateway as the program owns it: the person's settings (kept in the app's
// settings file), the listener that runs while it is enabled, and the measured status that the
// page shows. The page reaches it through the commands local_gateway_status,
// local_gateway_configure and local_gateway_new_key.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "gateway/proxy_server.h"

namespace clients::commands {
class CommandTable;
}

namespace gateway {

inline constexpr std::uint16_t kDefaultPort = 19810;  // the brand record's localProxyPort
inline constexpr const char* kLocalKeyPrefix = "sk-local-";

// What the person chose; everything but the plan's key is kept in the settings file.
struct GatewaySettings {
  bool enabled = true;
  bool allow_lan = false;  // sharing with other devices is an explicit choice
  std::uint16_t port = kDefaultPort;
  std::string upstream_url;
  std::string local_key;
  // The managed tools' own local keys and the plan each is bound to ("" = the default plan).
  std::map<std::string, ToolKey> tools;
};

// A change asked for by the page; absent fields stay as they are.
struct GatewayPatch {
  std::optional<bool> enabled;
  std::optional<bool> allow_lan;
  std::optional<int> port;
  std::optional<std::string> upstream_url;
  std::optional<std::string> upstream_key;
};

// A fresh local key: the prefix and 40 random base-36 characters (about 206 bits).
std::string generate_local_key();

// Reads the gateway's part of the settings file (defaults for what is missing). A file that is
// there but cannot be read or understood gives the defaults, with the local key still found in
// its text when it can be, and `problem` says what is wrong.
GatewaySettings load_settings(const std::filesystem::path& file, std::string* problem = nullptr);
// Writes it back, keeping the file's other keys; the file is readable by its owner only.
vornic::Result<void> save_settings(const std::filesystem::path& file, const GatewaySettings& settings);

// The settings file of this program: <APPDATA>/Vornic AI/settings.json (XDG config on Linux).
std::filesystem::path default_settings_file();

// The machine's address on the local network ("" when there is none).
std::string detect_lan_address();

class LocalGateway {
 public:
  // `settings_file` empty: settings live in memory only.
  explicit LocalGateway(std::filesystem::path settings_file, ServerLimits limits = {});
  ~LocalGateway();
  LocalGateway(const LocalGateway&) = delete;
  LocalGateway& operator=(const LocalGateway&) = delete;

  // Only a process that hosts the gateway (the window program) binds; a one-shot command-line
  // call changes the settings and reports the gateway as not running. Starts the listener now
  // when the settings say it is enabled (a failure shows in the status).
  void host();

  nlohmann::ordered_json status();
  // Applies the change. Binding problems (a taken port) fail with their text and leave the
  // previous settings and listener as they were.
  vornic::Result<nlohmann::ordered_json> configure(const GatewayPatch& patch);
  vornic::Result<nlohmann::ordered_json> new_key();
  // The person's plans (keys in memory only) and the default plan: the next request uses them.
  vornic::Result<nlohmann::ordered_json> set_plans(std::vector<PlanRoute> plans, const std::string& default_plan_id);
  // A managed tool's local key, made on first use; `renew` replaces it; `plan_id` "" follows the
  // default plan.
  vornic::Result<nlohmann::ordered_json> tool_key(const std::string& tool, const std::string& plan_id, bool renew);
  // The request log after `after_id`, oldest first.
  nlohmann::ordered_json log(std::uint64_t after_id);

  void shutdown();

 private:
  vornic::Result<void> apply(const GatewaySettings& next, bool force_rebind);
  void push_config();
  bool probe_running();
  void restart_probe();
  void stop_probe();

  std::filesystem::path settings_file_;
  ServerLimits limits_;
  std::mutex mutex_;
  GatewaySettings settings_;
  std::string upstream_key_;
  std::vector<PlanRoute> plans_;
  std::string default_plan_id_;
  std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
  std::string settings_problem_;  // the settings file cannot be read: it is never overwritten
  bool hosting_ = false;
  std::unique_ptr<ProxyServer> server_;
  std::string bound_host_;
  std::string error_;

  // latency probe
  std::mutex probe_mutex_;
  std::condition_variable probe_wake_;
  std::thread probe_thread_;
  bool probe_stop_ = false;
  std::optional<double> latency_ms_;
  std::string latency_error_;
};

// The gateway of this process, created on first use.
LocalGateway& process_gateway();

// Adds local_gateway_status, local_gateway_configure, local_gateway_new_key,
// local_gateway_set_plans, local_gateway_tool_key and local_gateway_log.
void register_gateway_commands(clients::commands::CommandTable& table);

}  // namespace gateway
