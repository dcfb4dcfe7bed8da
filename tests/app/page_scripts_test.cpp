// Runs the page scripts of both shells in Node with a stand-in window, to check the request
// and answer protocol (the GTK pair also runs in the real web view in the desktop e2e test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/transport.h"
#include "support/temp_home.h"

namespace app {
namespace {

// Shared checks: `deliver(text)` hands an answer text to the page; `sent` collects request texts.
constexpr const char* kChecks = R"JS(
const assert = (ok, what) => { if (!ok) { console.error('FAILED: ' + what); process.exit(1); } };
setTimeout(() => { console.error('FAILED: a call never settled'); process.exit(1); }, 10000).unref();
const overheard = [];
for (const type of ['vornic:request', 'vornic:answer', 'message']) {
  const note = (event) => {
    const text = String(event.detail !== undefined ? event.detail : event.data);
    if (!text.includes('forged')) overheard.push(type + ': ' + text);
  };
  document.addEventListener(type, note, true);
  window.addEventListener(type, note, true);
}
(async () => {
  const api = window.__VORNIC__;
  assert(api && typeof api.invoke === 'function', 'window.__VORNIC__.invoke exists');
  assert(window.vornicInvoke === api.invoke, 'window.vornicInvoke is the same function');
  window.__VORNIC__ = 'replaced';
  assert(window.__VORNIC__ === api, 'the global cannot be replaced');

  const first = api.invoke('detect_installed_clients', { customPaths: null });
  const second = api.invoke('launch_client_app');
  second.catch(() => {});  // answered later, maybe before anything awaits it
  await settle();
  assert(sent.length === 2, 'one request per call (' + sent.length + ')');
  const r1 = JSON.parse(sent[0]);
  const r2 = JSON.parse(sent[1]);
  assert(r1.command === 'detect_installed_clients' && r1.args.customPaths === null, 'command and args');
  assert(JSON.stringify(r2.args) === '{}' && r1.id !== r2.id, 'missing args become {} and ids differ');

  // answers may come in any order; each settles its own call
  deliver(JSON.stringify({ id: r2.id, ok: false, error: '未识别的客户端 ID: x' }));
  deliver(JSON.stringify({ id: 999, ok: true, value: 'stray' }));
  deliver('not json');
  deliver(JSON.stringify({ id: r1.id, ok: true, value: [{ id: 'codex' }] }));
  const value = await first;
  assert(value.length === 1 && value[0].id === 'codex', 'resolves with the JSON value');
  let text = null;
  await second.catch((e) => { text = e; });
  assert(text === '未识别的客户端 ID: x', 'rejects with the failure text as a string');

  const nothing = api.invoke('close_window', {});
  await settle();
  deliver(JSON.stringify({ id: JSON.parse(sent[2]).id, ok: true, value: null }));
  assert((await nothing) === null, 'null answers resolve with null');

  // no other listener of the page sees a request or an answer, and none can answer in its place
  const forged = api.invoke('detect_installed_clients', {});
  await settle();
  const forgedId = JSON.parse(sent[3]).id;
  document.dispatchEvent(new CustomEvent('vornic:answer', { detail: JSON.stringify({ id: forgedId, ok: true, value: 'forged' }) }));
  window.dispatchEvent(new CustomEvent('message', { detail: JSON.stringify({ id: forgedId, ok: true, value: 'forged' }) }));
  await settle();
  deliver(JSON.stringify({ id: forgedId, ok: true, value: 'real' }));
  assert((await forged) === 'real', 'only the native answer settles a call');
  assert(overheard.length === 0, 'page listeners overheard: ' + overheard.join(' | '));
  sent.splice(3, 1);

  let refused = null;
  await api.invoke(42).catch((e) => { refused = e; });
  assert(typeof refused === 'string' && sent.length === 3, 'a non-text command is refused without a request');
  const cyclic = {}; cyclic.self = cyclic;
  refused = null;
  await api.invoke('x', cyclic).catch((e) => { refused = e; });
  assert(typeof refused === 'string' && sent.length === 3, 'arguments that are not JSON are refused');
  if (typeof extraChecks === 'function') await extraChecks(api);
  console.log('page scripts ok');
  process.exit(0);
})();
)JS";

// Stands in for the WebView2 window. `sent` records what the page posts, and deliver() plays the
// native side by calling every registered listener with the text as event data. window.top equals
// window, so the script takes itself for the top frame. Listeners added to window go to a separate
// EventTarget, because Node's global object is not one. The checks use sent, deliver, settle and
// extraChecks by name, so harness and checks must be joined into one script. The extra check
// requires that the invoke script has removed chrome.webview from the page's reach after taking it
// for itself.
constexpr const char* kWebView2Harness = R"JS(
const sent = [];
const listeners = [];
globalThis.window = globalThis;
window.top = window;
globalThis.document = new EventTarget();
const windowEvents = new EventTarget();
window.addEventListener = (...a) => windowEvents.addEventListener(...a);
window.dispatchEvent = (event) => windowEvents.dispatchEvent(event);
window.chrome = { webview: { postMessage: (text) => sent.push(text), addEventListener: (type, fn) => listeners.push(fn) } };
const deliver = (text) => listeners.forEach((fn) => fn({ data: text }));
const settle = () => new Promise((r) => setTimeout(r, 0));
const extraChecks = async () => {
  assert(window.chrome.webview === undefined, 'page scripts find no chrome.webview of their own');
};
)JS";

// The GTK pair: the main-world script and the bridge script of the isolated world share the
// document; the bridge posts to the native handler, whose reply is the answer text.
constexpr const char* kGtkHarness = R"JS(
const sent = [];
const replies = new Map();
globalThis.window = globalThis;
window.top = window;
globalThis.document = new EventTarget();
const windowEvents = new EventTarget();
window.addEventListener = (...a) => windowEvents.addEventListener(...a);
window.dispatchEvent = (event) => windowEvents.dispatchEvent(event);
// what the browser's MessageEvent does and Node's does not: honour `cancelable`
globalThis.MessageEvent = class extends Event {
  constructor(type, init = {}) { super(type, init); this.ports = init.ports || []; this.data = init.data; }
};
window.location = { href: 'vornic://app/index.html' };
window.webkit = { messageHandlers: { vornic: { postMessage: (message) => {
  if (message.frame !== 'vornic://app/index.html') throw new Error('frame address missing');
  sent.push(message.request);
  return new Promise((resolve) => replies.set(JSON.parse(message.request).id, resolve));
} } } };
const deliver = (text) => {
  let id; try { id = JSON.parse(text).id; } catch (e) { return; }
  if (replies.has(id)) replies.get(id)(text);
};
// messages between the two scripts travel over a MessageChannel: give them a few turns
const settle = () => new Promise((r) => setTimeout(r, 20));
// The bridge names every answer with its call, whatever the native side sent back.
const extraChecks = async (api) => {
  for (const [reply, expected] of [['{"ok":false,"error":"boom"}', 'boom'], ['garbage', '本地应答无法解析']]) {
    const call = api.invoke('detect_installed_clients', {});
    await settle();
    replies.get(JSON.parse(sent[sent.length - 1]).id)(reply);
    let text = null;
    await call.then(() => {}, (e) => { text = e; });
    assert(typeof text === 'string' && text.includes(expected), 'an answer without its id still settles the call: ' + text);
  }
};
)JS";

// Writes the script to a file in a new temporary folder, runs it and returns everything it
// printed. The exit status is dropped, so callers must look for a success text in the output.
std::string run_node(const std::string& script) {
  const auto dir = testing_support::make_temp_dir("vornic-page-scripts-");
  // The .cjs extension makes Node load the file as a CommonJS script whatever its default module
  // type is.
  const auto file = dir / "check.cjs";
  testing_support::write_text(file, script);
  // Error output is merged in, because the checks report through console.error and the FAILED
  // lines should appear in the test message.
  const std::string command = "node " + file.string() + " 2>&1";
  std::string output;
  // If the pipe cannot be opened the output stays empty, which the callers see as a failure
  // because their success text is absent.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // pclose waits for Node to end, so the folder is removed only after the script is done with
    // it.
    pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  return output;
}

// The shell returns 0 only if it finds node and the program runs; both output streams are
// discarded to keep the test log short.
bool have_node() { return std::system("node --version >/dev/null 2>&1") == 0; }

TEST(PageScripts, WebView2InvokeProtocol) {
  // Without Node the test is reported as skipped, not failed. GTEST_SKIP returns from the test
  // body, so nothing below it runs.
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  // The order is fixed: the harness must define the window before the invoke script looks for it,
  // and the checks need the finished window.__VORNIC__.
  const std::string output = run_node(std::string(kWebView2Harness) + kInvokeScriptWebView2 + kChecks);
  // The success text is printed after the last check, so a failed assertion, a syntax error or a
  // call that never settles all leave it out. The full output is attached to show which of these
  // happened.
  EXPECT_NE(output.find("page scripts ok"), std::string::npos) << output;
}

TEST(PageScripts, GtkInvokeAndBridgeProtocol) {
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  // the two scripts run at document start in either order
  for (const bool bridge_first : {true, false}) {
    // Adds the order to any failure message; otherwise both rounds of the loop would report alike.
    SCOPED_TRACE(bridge_first ? "bridge first" : "invoke first");
    // In the GTK shell the request passes from the invoke script to the bridge script and only
    // then to the native handler, so the two have to find each other whichever loads first. Here
    // both run in one Node context and meet through the shared document.
    const std::string scripts = bridge_first ? std::string(kBridgeScriptGtk) + kInvokeScriptGtk
                                             : std::string(kInvokeScriptGtk) + kBridgeScriptGtk;
    // Each round starts a new Node process, so nothing the first order leaves behind can help the
    // second.
    const std::string output = run_node(std::string(kGtkHarness) + scripts + kChecks);
    EXPECT_NE(output.find("page scripts ok"), std::string::npos) << output;
  }
}

// Loads the scripts as an embedded frame would and requires that no invoke function appears there.
TEST(PageScripts, NothingInFrames) {
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  // window.top is a different object from window, which is what marks a frame. The native objects
  // of both shells are present, so a missing invoke function shows that the script held back and
  // not that it found no host. The GTK handler throws when called, so a message posted while
  // loading would stop the script before it prints its verdict.
  const std::string frame =
      "globalThis.window = globalThis; window.top = {}; globalThis.document = new EventTarget();"
      "window.chrome = { webview: { postMessage() {}, addEventListener() {} } };"
      "window.webkit = { messageHandlers: { vornic: { postMessage() { throw new Error('posted'); } } } };";
  // Both names are tested, since the scripts publish the same function as window.__VORNIC__.invoke
  // and window.vornicInvoke.
  const std::string check =
      "console.log(typeof window.__VORNIC__ === 'undefined' && typeof window.vornicInvoke === 'undefined'"
      " ? 'frames ok' : 'frame got invoke');";
  // The bridge script is appended in both rounds, so it too has to stay silent in a frame, with
  // either invoke script loaded before it.
  for (const char* script : {kInvokeScriptWebView2, kInvokeScriptGtk}) {
    // Neither harness nor shared checks are used here: the scripts only load, and the single
    // verdict line decides the result.
    const std::string output = run_node(frame + std::string(script) + kBridgeScriptGtk + check);
    EXPECT_NE(output.find("frames ok"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace app
