// Starting and stopping the clients, finding a running client's executable, and opening
// web addresses. The decisions live here; the machine is reached only through platform::os().
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/os.h"

namespace clients::process_manager {

namespace fs = std::filesystem;

// The client ids a launch accepts: the rooms' own ids.
bool is_launchable_client(std::string_view client_id);

// Stops the client if it runs and starts it again from the custom path, the detected install
// path, a known location or (Codex) the "codex://" link. Answers how it was started. A custom
// path that is an address must be one of the client's own link schemes ("codex://...") or pass
// the allow-list of open_external_url.
vornic::Result<std::string> launch_client_app(const std::string& client_id,
                                              const std::optional<std::string>& custom_path);

// Stops every process of the client. True when one of its listed image names was running
// before the stop. Never fails; pauses 600 ms afterwards so the files are released.
bool kill_client_process(const std::string& client_id);

// Stops the processes with these image names (then those matching the pattern). True when one
// of the images was running. No pause: kill_client_process pauses afterwards.
bool stop_processes(const std::vector<std::string>& image_names, const std::optional<std::string>& pattern);

// Stops the processes `matches` picks (with their children). True when one was running.
// `matches` sees the command lines of the processes named in `command_lines_of` only (see
// platform::Os::running_processes). No pause: kill_client_process pauses afterwards.
bool stop_processes_where(const std::function<bool(const platform::RunningProcess&)>& matches,
                          const std::vector<std::string>& command_lines_of = {});

// Whether the executable (a full path) is `target` or lies under it. Paths are compared as
// the system does: without regard to letter case on Windows, where '/' and '\' are the same.
bool executable_within(std::string_view executable, const fs::path& target);

// The desktop clients' launch: stop, then start from the custom path, the detected install path,
// a known location or the client's own link; a vanished target retries from a fallback.
vornic::Result<std::string> launch_desktop_client(const std::string& client_id,
                                                  const std::optional<std::string>& custom_path);

// A known install location of the client that exists (from its room; most clients have none).
std::optional<fs::path> find_fallback_client_path(const std::string& client_id);

// Full path of the running client's executable, or nullopt when none runs.
vornic::Result<std::optional<std::string>> detect_running_client_process(const std::string& client_id);

// Hands an address to its default handler when the allow-list takes it: web addresses with a
// host, mailto: without attachments, tel:, and the links of well-known messaging apps (QQ,
// WeChat, WhatsApp, Discord, LINE, Telegram...). Anything else is refused with
// "无法打开浏览器: " and the reason, and never opened.
vornic::Result<void> open_external_url(const std::string& url);

// Why an address may not be opened, or nullopt when it may (the allow-list above).
std::optional<std::string> url_refusal_reason(std::string_view url);

}  // namespace clients::process_manager
