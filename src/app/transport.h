// The transport between the page and the native half, shared by every shell.
//
// The page calls one global function (installed before its own scripts run):
//
//     window.__VORNIC__.invoke(command, args) -> Promise<JSON>
//     window.vornicInvoke(command, args)      -> the same function
//
// `args` is one JSON object (or omitted). The promise resolves with the command's JSON value or
// rejects with the command's failure text (a plain string). The page's bridge detects the native
// half by the presence of `window.__VORNIC__`.
//
// On the wire a request is the JSON text {"id"?: number, "command": text, "args": object|null}
// and an answer the JSON text {"id"?: number, "ok": true, "value": ...} or
// {"id"?: number, "ok": false, "error": text}. Only the main frame of the app's own origin may
// send requests; the shells check the sender of every message with `may_invoke`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "clients/commands.h"
#include "common/result.h"

namespace app {

using clients::commands::Json;

struct Request {
  std::optional<long long> id;  // the page's call number (Windows shell), echoed in the answer
  std::string command;
  Json args = Json::object();
};

// Parses one request text. Fails with a display text for malformed requests.
vornic::Result<Request> parse_request(std::string_view text);

// The call number of a request text, even when the rest of the request is malformed, so
// that the page's pending call can be answered with the failure.
std::optional<long long> request_id_of(std::string_view text);

// Encodes an answer for the page.
std::string encode_answer(const std::optional<long long>& id, const clients::commands::Answer& answer);
std::string encode_failure(const std::optional<long long>& id, const std::string& text);

// --- origins -----------------------------------------------------------------------------
// The origin "scheme://host[:port]" (lower case) of an absolute hierarchical URI, or nullopt for
// URIs that have none (about:, data:, file:, blob:, javascript:, opaque or malformed URIs, and
// URIs carrying user information).
std::optional<std::string> origin_of(std::string_view uri);

// The app's own scheme and origin for the embedded page.
inline constexpr const char* kAppScheme = "vornic";
inline constexpr const char* kAppOrigin = "vornic://app";
inline constexpr const char* kAppStartUri = "vornic://app/index.html";

// Who sent a request: the URI of the document and whether it is the main frame.
struct Sender {
  std::string uri;
  bool main_frame = false;
};

// Whether this sender may invoke native commands: only the main frame of `app_origin`.
bool may_invoke(const Sender& sender, std::string_view app_origin);

// What to do with a navigation.
enum class NavigationVerdict {
  allow,           // load it here
  open_externally, // cancel it and hand the address to the system browser
  refuse,          // cancel it, nothing else
};

enum class NavigationKind {
  main_frame,  // the main frame's own document changes
  subframe,    // a frame inside the page
  new_window,  // window.open, target=_blank ...
};

// The main frame stays on the app's origin; addresses of other origins open in the system
// browser when the outside-address allow-list takes them (open_external_url); anything else is
// refused. Frames inside the page may
// load what they like (the browser engine's own rules apply).
NavigationVerdict navigation_verdict(std::string_view target_uri, NavigationKind kind,
                                     std::string_view app_origin);

// Whether a development server address may replace the embedded page: http(s) on a loopback
// host only, so that no outside site is ever granted the native commands.
bool is_acceptable_dev_url(std::string_view url);

// --- routing ------------------------------------------------------------------------------
// Sends one answer text back to the page (called on the UI thread).
using ReplyFunction = std::function<void(const std::string& answer_text)>;
// Runs a task on the UI thread later (GTK: g_idle_add; Win32: PostMessage).
using PostFunction = std::function<void(std::function<void()> task)>;
// Runs a task on a worker thread (default: a detached std::thread).
using WorkerFunction = std::function<void(std::function<void()> task)>;
void run_on_detached_thread(std::function<void()> task);

// Handles one request from the page, on the UI thread: refuses senders other than the main frame
// of `app_origin`, parses the request, runs a synchronous command at once (so answers come in call
// order) and an asynchronous one on a worker, whose answer is posted back to the UI thread.
// Every request gets exactly one answer, except exit_app, which ends the process.
void route_request(const clients::commands::CommandTable& table, std::string_view app_origin,
                   const Sender& sender, std::string_view request_text, ReplyFunction reply,
                   PostFunction post_to_ui, WorkerFunction run_on_worker = run_on_detached_thread);

inline constexpr const char* kRefusedSenderText = "拒绝调用: 只有本应用的主页面可以调用本地命令";

// --- page scripts ------------------------------------------------------------------------
// The main-world script that defines window.__VORNIC__ / window.vornicInvoke. It hands each
// request to `send(requestText) -> Promise<answerText>`, which the shell's own script provides
// through a DOM event pair (see the GTK shell) or directly (WebView2).
extern const char* const kInvokeScriptGtk;       // main world, talks to kBridgeScriptGtk
extern const char* const kBridgeScriptGtk;       // isolated world, talks to the native side
extern const char* const kInvokeScriptWebView2;  // main frame, chrome.webview messages
inline constexpr const char* kGtkBridgeWorld = "vornic-bridge";
inline constexpr const char* kGtkMessageHandler = "vornic";

}  // namespace app
