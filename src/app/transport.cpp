#include "app/transport.h"

#include "clients/injector_utils.h"
#include "clients/process_manager.h"
#include "platform/os.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace app {

namespace {

using clients::injector_utils::to_lower_ascii;

// The scheme of an absolute URI in lower case, or "" when there is none.
std::string scheme_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(uri[0]))) return {};
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(uri[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return to_lower_ascii(uri.substr(0, colon));
}

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {  // IPv6 literal
    if (host.back() != ']' || host.size() < 3) return false;
    return std::all_of(host.begin() + 1, host.end() - 1, [](unsigned char c) {
      return std::isxdigit(c) || c == ':' || c == '.';
    });
  }
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_';
  });
}

Json answer_object(const std::optional<long long>& id) {
  Json out = Json::object();
  if (id) out["id"] = *id;
  return out;
}

}  // namespace

// The request text as the JSON reader accepts it: invalid UTF-8 replaced and every escaped
// lone surrogate ("\ud83d" without its partner, as JSON.stringify writes a string cut in the
// middle of an emoji) replaced by an escaped U+FFFD. Everything else is left as it is.
static std::string well_formed_request_text(std::string_view text) {
  std::string in = platform::lossy_utf8(std::string(text));
  if (in.find("\\u") == std::string::npos && in.find("\\U") == std::string::npos) return in;
  auto hex4 = [&](size_t at) -> std::optional<unsigned> {
    if (at + 4 > in.size()) return std::nullopt;
    unsigned value = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const char c = in[i];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return std::nullopt;
    }
    return value;
  };
  // "\uXXXX" at `at` (the backslash), or nullopt.
  auto escape_at = [&](size_t at) -> std::optional<unsigned> {
    if (at + 1 >= in.size() || in[at] != '\\' || in[at + 1] != 'u') return std::nullopt;
    return hex4(at + 2);
  };
  std::string out;
  out.reserve(in.size());
  bool in_string = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      continue;
    }
    if (c != '\\' || i + 1 >= in.size()) {
      out += c;
      continue;
    }
    const auto unit = escape_at(i);
    if (!unit) {  // another escape: keep it and its escaped character together
      out += c;
      out += in[++i];
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      const auto next = escape_at(i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {  // a proper pair
        out.append(in, i, 12);
        i += 11;
        continue;
      }
      out += "\\ufffd";
      i += 5;
      continue;
    }
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out.append(in, i, 6);
    i += 5;
  }
  return out;
}

vornic::Result<Request> parse_request(std::string_view raw_text) {
  const std::string text = well_formed_request_text(raw_text);
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return vornic::fail("无效的调用请求: 需要 JSON 对象");
  }
  Request request;
  if (auto id = parsed.find("id"); id != parsed.end() && !id->is_null()) {
    if (!id->is_number_integer() ||
        (id->is_number_unsigned() &&
         id->get<unsigned long long>() > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))) {
      return vornic::fail("无效的调用请求: id 必须是整数");
    }
    request.id = id->get<long long>();
  }
  auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
    return vornic::fail("无效的调用请求: 缺少命令名");
  }
  request.command = command->get<std::string>();
  if (auto args = parsed.find("args"); args != parsed.end() && !args->is_null()) {
    if (!args->is_object()) return vornic::fail("命令 " + request.command + " 的参数必须是一个 JSON 对象");
    request.args = std::move(*args);
  }
  return request;
}

namespace {

// Reads a request text only as far as it is well formed and remembers the integer value of the
// top-level key "id" met on the way: a request that is broken after its id (the page writes the
// id first) still names its call.
class IdFinder final : public nlohmann::json_sax<Json> {
 public:
  std::optional<long long> id;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t v) override { return integer(static_cast<long long>(v)); }
  bool number_unsigned(number_unsigned_t v) override {
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<long long>::max())) return value();
    return integer(static_cast<long long>(v));
  }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    ++depth_;
    at_id_ = false;
    return true;
  }
  bool key(string_t& name) override {
    at_id_ = depth_ == 1 && name == "id";
    return true;
  }
  bool end_object() override {
    --depth_;
    at_id_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    at_id_ = false;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value() {
    if (at_id_) id.reset();  // an "id" that is no integer names no call
    at_id_ = false;
    return true;
  }
  bool integer(long long v) {
    if (at_id_) id = v;  // the last "id" wins, as in the full reading
    at_id_ = false;
    return true;
  }
  int depth_ = 0;
  bool at_id_ = false;
};

}  // namespace

std::optional<long long> request_id_of(std::string_view raw_text) {
  const std::string text = well_formed_request_text(raw_text);
  IdFinder finder;
  Json::sax_parse(text, &finder, Json::input_format_t::json, /*strict=*/false);
  return finder.id;
}

std::string encode_answer(const std::optional<long long>& id, const clients::commands::Answer& answer) {
  using Status = clients::commands::Answer::Status;
  if (answer.status != Status::ok) return encode_failure(id, answer.text);
  Json out = answer_object(id);
  out["ok"] = true;
  out["value"] = answer.value;
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_failure(const std::optional<long long>& id, const std::string& text) {
  Json out = answer_object(id);
  out["ok"] = false;
  out["error"] = text;
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> origin_of(std::string_view uri) {
  const std::string scheme = scheme_of(uri);
  if (scheme.empty() || scheme == "file" || scheme == "about" || scheme == "data" ||
      scheme == "blob" || scheme == "javascript") {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(scheme.size() + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  std::string_view port;
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
  }
  if (!valid_host(host)) return std::nullopt;
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};
  std::string origin = scheme + "://" + to_lower_ascii(host);
  if (!port.empty()) origin += ":" + std::string(port);
  return origin;
}

bool may_invoke(const Sender& sender, std::string_view app_origin) {
  if (!sender.main_frame) return false;
  const auto origin = origin_of(sender.uri);
  return origin.has_value() && *origin == to_lower_ascii(app_origin);
}

NavigationVerdict navigation_verdict(std::string_view target_uri, NavigationKind kind,
                                     std::string_view app_origin) {
  if (kind == NavigationKind::subframe) return NavigationVerdict::allow;
  const std::string scheme = scheme_of(target_uri);
  const bool external = !clients::process_manager::url_refusal_reason(target_uri).has_value();
  const auto origin = origin_of(target_uri);
  const bool own = origin.has_value() && *origin == to_lower_ascii(app_origin);
  if (kind == NavigationKind::main_frame && own) return NavigationVerdict::allow;
  if (own) return NavigationVerdict::refuse;  // a second window of the app's own page
  return external ? NavigationVerdict::open_externally : NavigationVerdict::refuse;
}

bool is_acceptable_dev_url(std::string_view url) {
  const auto origin = origin_of(url);
  if (!origin || !is_web_scheme(scheme_of(url))) return false;
  std::string host = origin->substr(origin->find("://") + 3);
  if (host.front() == '[') {
    host = host.substr(0, host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

void run_on_detached_thread(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void route_request(const clients::commands::CommandTable& table, std::string_view app_origin,
                   const Sender& sender, std::string_view request_text, ReplyFunction reply,
                   PostFunction post_to_ui, WorkerFunction run_on_worker) {
  if (!may_invoke(sender, app_origin)) {
    reply(encode_failure(request_id_of(request_text), kRefusedSenderText));
    return;
  }
  auto parsed = parse_request(request_text);
  if (!parsed.ok()) {
    reply(encode_failure(request_id_of(request_text), parsed.error()));
    return;
  }
  Request request = std::move(parsed).value();
  if (table.kind(request.command) != clients::commands::Kind::async) {
    reply(encode_answer(request.id, table.dispatch(request.command, request.args)));
    return;
  }
  auto shared = std::make_shared<Request>(std::move(request));
  run_on_worker([&table, shared, reply = std::move(reply), post_to_ui = std::move(post_to_ui)]() mutable {
    std::string answer = encode_answer(shared->id, table.dispatch(shared->command, shared->args));
    post_to_ui([reply = std::move(reply), answer = std::move(answer)]() { reply(answer); });
  });
}

// ---------------------------------------------------------------------------------------
// Page scripts. The invoke core is the same everywhere; only the way a request text reaches
// the native side and an answer text comes back differs.
#define VORNIC_INVOKE_CORE(SEND_SETUP)                                                        \
  "(() => {\n"                                                                                \
  "  'use strict';\n"                                                                         \
  "  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__VORNIC__')) return;\n" \
  "  const pending = new Map();\n"                                                            \
  "  let nextId = 1;\n"                                                                       \
  "  const settle = (text) => {\n"                                                            \
  "    let answer;\n"                                                                         \
  "    try { answer = JSON.parse(text); } catch (e) { return; }\n"                            \
  "    const entry = answer && pending.get(answer.id);\n"                                     \
  "    if (!entry) return;\n"                                                                 \
  "    pending.delete(answer.id);\n"                                                          \
  "    if (answer.ok === true) entry.resolve(answer.value === undefined ? null : answer.value);\n" \
  "    else entry.reject(String(answer.error));\n"                                            \
  "  };\n"                                                                                    \
  SEND_SETUP                                                                                  \
  "  const invoke = (command, args) => new Promise((resolve, reject) => {\n"                  \
  "    if (typeof command !== 'string' || command === '') { reject('调用失败: 命令名必须是非空字符串'); return; }\n" \
  "    const id = nextId++;\n"                                                                \
  "    let text;\n"                                                                           \
  "    try { text = JSON.stringify({ id, command, args: args === undefined ? {} : args }); }\n" \
  "    catch (e) { reject('调用失败: 参数无法转换为 JSON: ' + e); return; }\n"                 \
  "    pending.set(id, { resolve, reject });\n"                                               \
  "    try { send(text); } catch (e) { pending.delete(id); reject('调用失败: ' + e); }\n"       \
  "  });\n"                                                                                   \
  "  const api = Object.freeze({ invoke });\n"                                                \
  "  Object.defineProperty(window, '__VORNIC__', { value: api, enumerable: false, configurable: false, writable: false });\n" \
  "  Object.defineProperty(window, 'vornicInvoke', { value: invoke, enumerable: false, configurable: false, writable: false });\n" \
  "})();\n"

// GTK: the main world cannot reach the native side itself. It talks to the bridge script of an
// isolated script world (which page scripts and frames cannot touch) over a private
// MessageChannel: one port stays in this closure, the other is handed to the bridge in a
// synchronous DOM event while both scripts run at document start, before any page script. So
// requests and answers travel between these two scripts only: no other listener of the page
// sees them, and no page script can answer a call in the native side's place. Whichever of the
// two scripts runs first waits for the other ("vornic:bridge-ready" / "vornic:connect"); the
// bridge takes the first port only and confirms by cancelling the event.
const char* const kInvokeScriptGtk = VORNIC_INVOKE_CORE(
    "  const channel = new MessageChannel();\n"
    "  const port = channel.port1;\n"
    "  port.onmessage = (event) => { if (typeof event.data === 'string') settle(event.data); };\n"
    "  const send = (text) => port.postMessage(text);\n"
    "  const connect = () => {\n"
    "    const event = new MessageEvent('vornic:connect', { ports: [channel.port2], cancelable: true });\n"
    "    document.dispatchEvent(event);\n"
    "    return event.defaultPrevented;\n"
    "  };\n"
    "  if (!connect()) {\n"
    "    const onReady = () => { if (connect()) document.removeEventListener('vornic:bridge-ready', onReady); };\n"
    "    document.addEventListener('vornic:bridge-ready', onReady);\n"
    "  }\n");

const char* const kBridgeScriptGtk =
    "(() => {\n"
    "  'use strict';\n"
    "  if (window.top !== window) return;\n"
    "  const handlers = window.webkit && window.webkit.messageHandlers;\n"
    "  const handler = handlers && handlers.vornic;\n"
    "  if (!handler) return;\n"
    "  let port = null;\n"
    "  const serve = (event) => {\n"
    "    const text = event.data;\n"
    "    if (typeof text !== 'string') return;\n"
    "    let id = null;\n"
    "    try { id = JSON.parse(text).id; } catch (e) { id = null; }\n"
    "    const fail = (why) => JSON.stringify({ id, ok: false, error: why });\n"
    "    // every request gets an answer that names its call, whatever the native side made of it\n"
    "    const named = (reply) => {\n"
    "      let answer;\n"
    "      try { answer = JSON.parse(reply); } catch (e) { return fail('调用失败: 本地应答无法解析'); }\n"
    "      if (!answer || typeof answer !== 'object') return fail('调用失败: 本地应答无法解析');\n"
    "      if (answer.id === undefined || answer.id === null) { answer.id = id; return JSON.stringify(answer); }\n"
    "      return String(reply);\n"
    "    };\n"
    "    let posted;\n"
    "    try { posted = handler.postMessage({ request: text, frame: String(window.location.href) }); }\n"
    "    catch (error) { port.postMessage(fail(String((error && error.message) || error))); return; }\n"
    "    Promise.resolve(posted).then(\n"
    "      (reply) => port.postMessage(named(String(reply))),\n"
    "      (error) => port.postMessage(fail(String((error && error.message) || error))));\n"
    "  };\n"
    "  const onConnect = (event) => {\n"
    "    if (port || !event.ports || event.ports.length !== 1) return;\n"
    "    port = event.ports[0];\n"
    "    event.preventDefault();\n"
    "    document.removeEventListener('vornic:connect', onConnect);\n"
    "    port.onmessage = serve;\n"
    "  };\n"
    "  document.addEventListener('vornic:connect', onConnect);\n"
    "  document.dispatchEvent(new Event('vornic:bridge-ready'));\n"
    "})();\n";

// WebView2: chrome.webview messages reach the native side only from the top-level document.
// This script keeps the channel to itself: page scripts that run after it find no
// chrome.webview, so they can neither read the answers nor post requests around invoke.
const char* const kInvokeScriptWebView2 = VORNIC_INVOKE_CORE(
    "  const webview = window.chrome && window.chrome.webview;\n"
    "  if (!webview) return;\n"
    "  const post = webview.postMessage.bind(webview);\n"
    "  webview.addEventListener('message', (event) => {\n"
    "    if (typeof event.data === 'string') settle(event.data);\n"
    "  });\n"
    "  const send = (text) => post(text);\n"
    "  try { Object.defineProperty(window.chrome, 'webview', { value: undefined, configurable: false, writable: false }); }\n"
    "  catch (e) { /* left in place where the runtime does not allow it */ }\n");

#undef VORNIC_INVOKE_CORE

}  // namespace app
