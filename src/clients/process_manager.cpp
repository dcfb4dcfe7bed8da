/*
 * Stops, finds and starts desktop clients, and decides which addresses may be handed to the
 * system. A launch stops the client, settles on a target and lets start_target open it according
 * to its form; the two functions call each other when a target has vanished, with a counter as the
 * bound. What is particular to a client comes from the room found by rooms::find_room, and the
 * machine is reached through platform::os(). url_refusal_reason guards open_external_url as well
 * as launch links whose scheme is not the client's own. The commands at the end turn the results
 * into JSON.
 */
#include "clients/process_manager.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include "clients/client_room.h"
#include "clients/commands.h"
#include "clients/detector.h"
#include "platform/os.h"

namespace clients::process_manager {

namespace {

using detector::path_to_text;
using detector::trim_unicode;

// Targets with this prefix name an installed app, not a file, so start_target must recognise them
// before it tests whether the path exists.
constexpr std::string_view kAppsFolderPrefix = "shell:AppsFolder\\";
// Spent after each stop request, and so between stopping a client and starting it again.
constexpr auto kStopPause = std::chrono::milliseconds(600);
// A launch whose target vanished retries from a fallback; this bounds the retries.
constexpr int kMaxRelaunches = 3;

// No value means that the id has no room or that its room gives no name to probe for.
std::optional<std::string> probe_name_of(std::string_view id) {
  if (const rooms::ClientRoom* room = rooms::find_room(id)) return room->running_probe_name();
  return std::nullopt;
}

std::optional<std::string> fallback_link_of(std::string_view id) {
  if (const rooms::ClientRoom* room = rooms::find_room(id)) return room->fallback_link();
  return std::nullopt;
}

// Text made only of white space counts as absent, so launch treats such a custom path as if none
// had been given.
bool is_blank(const std::optional<std::string>& text) { return !text || trim_unicode(*text).empty(); }

// A bare file name such as "app.exe" has no parent folder; the root stands in, so the start calls
// get a non-empty folder.
std::string working_folder_of(const std::string& target) {
  const fs::path parent = detector::path_from_text(target).parent_path();
  if (!parent.empty()) return path_to_text(parent);
#ifdef _WIN32
  return "C:\\";
#else
  return "/";
#endif
}

// Declared ahead because start_target calls launch again when a target is missing.
vornic::Result<std::string> launch(const std::string& client_id, const std::optional<std::string>& custom_path,
                                   int relaunches);

// The link schemes a client registers for itself.
bool is_own_link_scheme(std::string_view client_id, const std::string& scheme) {
  if (const rooms::ClientRoom* room = rooms::find_room(client_id)) return room->owns_link_scheme(scheme);
  // Without a room, only a scheme equal to the id counts as its own. The scheme arrives in lower
  // case, so an id with capitals does not match.
  return scheme == client_id;
}

// Tries the forms of a target in a fixed order: app entry, link, then file. The first two must be
// settled before path_exists, which would look for them on disk and report them missing.
vornic::Result<std::string> start_target(const std::string& client_id, const std::string& target, int relaunches) {
  auto& os = platform::os();
  if (target.starts_with(kAppsFolderPrefix)) {
    os.start_app(target);
    return "已成功唤起 Windows 现代应用: " + target;
  }
  if (const auto link = target.find("://"); link != std::string::npos) {
    const std::string scheme = detector::lower_ascii(std::string_view(target).substr(0, link));
    // The client's own schemes skip the list of allowed schemes, which does not hold them; any
    // other link must pass the same test as an address given to open_external_url.
    if (!is_own_link_scheme(client_id, scheme)) {
      if (auto reason = url_refusal_reason(target)) return vornic::fail("启动客户端失败 (" + target + "): " + *reason);
    }
    os.open_link(target);
    return "已通过系统协议成功唤起客户端: " + target;
  }
  if (!detector::path_exists(target)) {
    // Each retry goes through launch, so the client is stopped and the pause spent again. The
    // count runs 0, 1, 2, 3: the first launch and at most three more, after which the missing
    // target is reported. Without the bound, a fallback that does not exist itself could send the
    // two functions round forever.
    if (relaunches < kMaxRelaunches) {
      if (auto fallback = find_fallback_client_path(client_id)) {
        return launch(client_id, path_to_text(*fallback), relaunches + 1);
      }
      // Tried only when there is no fallback path. A fallback containing "://" is opened by the
      // link branch on the next round and never reaches the file test.
      if (auto link = fallback_link_of(client_id)) return launch(client_id, *link, relaunches + 1);
    }
    return vornic::fail("目标可执行文件或快捷方式不存在: " + target);
  }
  const std::string working_folder = working_folder_of(target);
  // Three ways to start the file, each tried only after the one before it failed. The error text
  // comes from the last one.
  if (os.start_file(target, working_folder)) return "已成功启动桌面客户端: " + target;
  if (os.shell_open(target, working_folder).ok()) return "已通过系统服务拉起客户端: " + target;
  auto spawned = os.spawn_detached(target, working_folder);
  if (spawned.ok()) return "已通过后备通道拉起客户端: " + target;
  return vornic::fail("启动客户端失败 (" + target + "): " + spawned.error());
}

vornic::Result<std::string> launch(const std::string& client_id, const std::optional<std::string>& custom_path,
                                   int relaunches) {
  // Comes before the search for a target, so the client is stopped even when the launch then
  // fails.
  kill_client_process(client_id);
  // A given path wins outright and skips detection. Otherwise the order is the detected path, the
  // fallback path, then the fallback link.
  if (!is_blank(custom_path)) return start_target(client_id, *custom_path, relaunches);

  const auto records = detector::detect_all_clients(nullptr);
  const detector::DetectedClientInfo* record = nullptr;
  for (const auto& candidate : records) {
    if (candidate.id == client_id) {
      // Points into records, which must stay alive and unchanged while record is in use.
      record = &candidate;
      break;
    }
  }
  if (record == nullptr) return vornic::fail("未识别的客户端 ID: " + client_id);
  if (!is_blank(record->install_path)) return start_target(client_id, *record->install_path, relaunches);
  if (auto fallback = find_fallback_client_path(client_id)) {
    return start_target(client_id, path_to_text(*fallback), relaunches);
  }
  if (auto link = fallback_link_of(client_id)) return start_target(client_id, *link, relaunches);
  return vornic::fail("未在本机检测到【" + record->name + "】的桌面安装路径，请先下载安装");
}

// A scheme starts with a letter; digits, '+', '-' and '.' may only follow. Spelled out for ASCII,
// so the locale has no say.
bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

// Tells whether the room reported something stopped. An id without a room gives false, but still
// takes the pause.
bool kill_client_process(const std::string& client_id) {
  const rooms::ClientRoom* room = rooms::find_room(client_id);
  const bool found = room != nullptr && room->stop();
  platform::os().pause(kStopPause);
  return found;
}

// The result speaks for the image names alone: processes stopped through the pattern do not turn
// it to true.
bool stop_processes(const std::vector<std::string>& image_names, const std::optional<std::string>& pattern) {
  auto& os = platform::os();
  bool found = false;
  for (const auto& image : image_names) {
    if (detector::is_process_running(image)) {
      os.kill_image(image);
      found = true;
    }
  }
  if (pattern) os.stop_matching(*pattern);
  return found;
}

// Collects all matching ids first and stops them in one call, so the predicate sees the whole list
// before anything is stopped. No match means false and no stop call.
bool stop_processes_where(const std::function<bool(const platform::RunningProcess&)>& matches,
                          const std::vector<std::string>& command_lines_of) {
  auto& os = platform::os();
  std::vector<std::uint64_t> pids;
  for (const auto& process : os.running_processes(command_lines_of)) {
    if (matches(process)) pids.push_back(process.pid);
  }
  if (pids.empty()) return false;
  os.stop_processes(pids);
  return true;
}

// True when the executable is the target itself or lies below it. The test works on normalised
// text alone, so links are not followed. An empty argument on either side gives false, so an
// unknown path matches nothing.
bool executable_within(std::string_view executable, const fs::path& target) {
  if (executable.empty() || target.empty()) return false;
#ifdef _WIN32
  auto comparable = [](const fs::path& path) {
    std::string text = detector::lower_ascii(path_to_text(path.lexically_normal()));
    std::replace(text.begin(), text.end(), '/', '\\');
    while (text.size() > 1 && text.back() == '\\') text.pop_back();
    return text;
  };
  const char separator = '\\';
#else
  auto comparable = [](const fs::path& path) {
    std::string text = path_to_text(path.lexically_normal());
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  const char separator = '/';
#endif
  // Both sides go through the same clean-up, because the tests below compare plain characters and
  // a trailing separator would spoil them.
  const std::string file = comparable(detector::path_from_text(executable));
  const std::string scope = comparable(target);
  if (file == scope) return true;
  // The character after the shared prefix must be a separator: "/opt/app" holds "/opt/app/bin/x",
  // but not "/opt/app2/x", where that character is '2'. The second half serves the root "/", which
  // keeps its separator, so "/usr" is inside it.
  return file.size() > scope.size() && file.compare(0, scope.size(), scope) == 0 &&
         (file[scope.size()] == separator || scope.back() == separator);
}

// Starts the retry count at zero; only the internal calls raise it.
vornic::Result<std::string> launch_desktop_client(const std::string& client_id,
                                                  const std::optional<std::string>& custom_path) {
  return launch(client_id, custom_path, 0);
}

std::optional<fs::path> find_fallback_client_path(const std::string& client_id) {
  if (const rooms::ClientRoom* room = rooms::find_room(client_id)) return room->fallback_install_path();
  return std::nullopt;
}

bool is_launchable_client(std::string_view client_id) {
  // A room answers by its own id here, never by another name it also answers to.
  const rooms::ClientRoom* room = rooms::find_room(client_id);
  return room != nullptr && room->id() == client_id;
}

vornic::Result<std::string> launch_client_app(const std::string& client_id,
                                              const std::optional<std::string>& custom_path) {
  if (!is_launchable_client(client_id)) return vornic::fail("未识别的客户端 ID: " + client_id);
  // find_room is not null here, since is_launchable_client has just found a room for the same id.
  return rooms::find_room(client_id)->launch(custom_path);
}

// Fails only when the system query fails. An unknown id, no probe name, no running process and a
// path that is not an existing file all give an empty value.
vornic::Result<std::optional<std::string>> detect_running_client_process(const std::string& client_id) {
  const auto name = probe_name_of(client_id);
  if (!name) return std::optional<std::string>{};
  auto answer = platform::os().running_executable(*name);
  if (!answer.ok()) return vornic::fail("探测进程失败: " + answer.error());
  if (!answer.value()) return std::optional<std::string>{};
  std::string path = trim_unicode(detector::lossy_utf8(*answer.value()));
  if (path.empty() || !detector::is_existing_file(path)) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(path));
}

namespace {

// Schemes the program hands to the system: the web, mail, telephone and the link schemes of
// well-known messaging apps that support contacts hand out. Everything else (file:, smb:,
// javascript:, ms-*:, search and shell schemes, unknown app schemes) can run or read local
// things and is never opened.
struct AllowedScheme {
  const char* name;
  // When false, the text after the colon is not examined for a host, as in "tel:123".
  bool needs_host;  // "scheme://host..." with a non-empty host
};
constexpr AllowedScheme kAllowedSchemes[] = {
    {"http", true},     {"https", true},    {"mailto", false},  {"tel", false},
    {"tencent", true},  {"mqq", true},      {"mqqapi", true},   {"mqqwpa", true},   // QQ
    {"weixin", true},                                                               // WeChat
    {"whatsapp", true}, {"discord", true},  {"line", true},     {"tg", true},       // Telegram
    {"skype", false},   {"viber", true},    {"sgnl", true},     {"slack", true},    // Signal
    {"dingtalk", true}, {"lark", true},     {"feishu", true},   {"wxwork", true},   // DingTalk, Feishu, WeCom
};

// The comparison is exact and the table is in lower case, so callers lower the scheme first. The
// pointer leads into the constant table and stays valid.
const AllowedScheme* allowed_scheme(const std::string& scheme) {
  for (const auto& allowed : kAllowedSchemes) {
    if (scheme == allowed.name) return &allowed;
  }
  return nullptr;
}

// The host of "scheme://[user@]host[:port]/...", or "" when there is none.
std::string_view host_of(std::string_view rest) {
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends the user part, so "//a@b@host:80/x" yields "host" and not "b".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 host contains colons, so it is cut at ']' and not at ':'. Without a closing
  // bracket, find gives npos, adding 1 wraps to 0, and the host comes out empty.
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

// Decodes once and then lowers the case: "%41ttach" becomes "attach", while "%2541" becomes "%41"
// and is not decoded again. A '%' without two hex digits after it stays as it is.
std::string percent_decoded_lower(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return detector::lower_ascii(out);
}

// Whether a mailto: address asks the mail program to attach a file ("attach=", "attachment=").
bool asks_for_attachment(std::string_view url) {
  const auto query = url.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view rest = url.substr(query + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    // The key ends at the nearer of '=' and '&'. npos is the largest value, so min also copes when
    // one is absent, and when both are the whole rest is the key. In "subject=a&Attach=b" the
    // second round yields "attach".
    const std::string key = percent_decoded_lower(rest.substr(0, std::min(rest.find('='), amp)));
    if (detector::trim_unicode(key).starts_with("attach")) return true;
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return false;
}

constexpr const char* kAllowedText = "只能打开网页、邮件、电话和常用聊天软件 (QQ、微信、WhatsApp、Discord、LINE、Telegram 等) 的地址";

}  // namespace

// Gives the reason for refusing an address, or no value when it may be opened. The tests build on
// one another: control characters first, then the form of the scheme, the allowed list, the host,
// and last the mailto query.
std::optional<std::string> url_refusal_reason(std::string_view url) {
  if (url.empty()) return std::string("地址为空");
  if (auto control = commands::control_character_in(url)) {
    return "地址不能包含控制字符或换行 (" + *control + ")";
  }
  const size_t colon = url.find(':');
  // The colon must not come first: with an empty scheme the loop below would have nothing to
  // reject.
  bool has_scheme = colon != std::string_view::npos && colon > 0;
  for (size_t i = 0; has_scheme && i < colon; ++i) has_scheme = is_scheme_char(url[i], i == 0);
  if (!has_scheme) return std::string("地址缺少协议名，") + kAllowedText;
  const std::string scheme = detector::lower_ascii(url.substr(0, colon));
  const AllowedScheme* allowed = allowed_scheme(scheme);
  // A drive path ends here too: "C:\x" reads as the scheme "c", which is not in the table.
  if (allowed == nullptr) return "不允许打开 " + scheme + " 类型的地址，" + kAllowedText;
  const std::string_view rest = url.substr(colon + 1);
  if (allowed->needs_host) {
    const std::string_view host = host_of(rest);
    // Bytes from 0x80 up let host names in other scripts through, and brackets and colons are
    // there for IPv6. A space or a backslash makes the host unusable. The unsigned parameter
    // matters, as isalnum is undefined for negative values.
    const bool usable = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
      return c >= 0x80 || std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '[' || c == ']' || c == ':' ||
             c == '%';
    });
    if (!usable) return "地址缺少主机名: " + std::string(url);
  }
  if (scheme == "mailto" && asks_for_attachment(url)) return std::string("邮件地址不能要求附加本机文件 (attach)");
  return std::nullopt;
}

// The address is tested before the system sees it, and it is passed on exactly as it was tested.
vornic::Result<void> open_external_url(const std::string& url) {
  if (auto reason = url_refusal_reason(url)) return vornic::fail("无法打开浏览器: " + *reason);
  auto opened = platform::os().open_url(url);
  if (!opened.ok()) return vornic::fail("无法打开浏览器: " + opened.error());
  return {};
}

}  // namespace clients::process_manager

namespace clients::commands {

void register_process_commands(CommandTable& table) {
  namespace pm = process_manager;
  table.add("launch_client_app", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    const std::string client_id = args.text("clientId");
    // launch_client_app makes the same check itself for callers that do not come through this
    // command.
    if (!pm::is_launchable_client(client_id)) args.reject("clientId", "未识别的客户端 ID: " + client_id);
    const auto custom_path = args.clean_text_or_null("customPath");
    auto started = pm::launch_client_app(client_id, custom_path);
    if (!started.ok()) return started.failure();
    return Json(started.value());
  });
  table.add("kill_client_process", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    // Unlike launching, this needs no exact id: any name that find_room answers to will do. The
    // answer is a plain true or false, never a failure.
    return Json(pm::kill_client_process(args.text("clientId")));
  });
  table.add("detect_running_client_process", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    auto found = pm::detect_running_client_process(args.text("clientId"));
    if (!found.ok()) return found.failure();
    // JSON null means that no usable running executable was found; a failed query is reported as a
    // failure instead.
    return found.value() ? Json(*found.value()) : Json(nullptr);
  });
  table.add("open_external_url", Kind::sync, [](const Args& args) -> vornic::Result<Json> {
    auto opened = pm::open_external_url(args.clean_text("url"));
    if (!opened.ok()) return opened.failure();
    return Json(nullptr);
  });
}

}  // namespace clients::commands
