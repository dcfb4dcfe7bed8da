// Starting and stopping the five clients, finding a running client's executable, and opening
// web addresses. The decisions live here; the machine is reached only through platform::os().
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace clients::process_manager {

namespace fs = std::filesystem;

// The five client ids a launch accepts.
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

// The desktop clients' launch: stop, then start from the custom path, the detected install path,
// a known location or the client's own link; a vanished target retries from a fallback.
vornic::Result<std::string> launch_desktop_client(const std::string& client_id,
                                                  const std::optional<std::string>& custom_path);

// A known Codex location that exists (every other client has none).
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
