#!/usr/bin/env python3
"""End-to-end test of the real desktop app, driven through WebKitWebDriver under Xvfb.

Starts its own Xvfb, a throwaway HOME and WebKitWebDriver, lets the driver start
`vornic-ai --automation`, calls native commands from the page through the global invoke
function, checks answers and written files, hides the window with close_window (the process
stays), ends with exit_app (exit code 0) and saves screenshots to e2e/artifacts/.

Usage: test_desktop.py <path to vornic-ai>
"""
import json
import os
import socket
import stat
import subprocess
import sys
import time
import urllib.request

from harness import (Failure, check, free_port, open_quietly, run_test, sandbox_call, save_window, sign_in,
                     visible_windows, wait_for_file)

TITLE = "Vornic AI - 极简 AI 订阅加速与客户端中控"

# Commands whose modules are built elsewhere: checked once they are in the command table.
GATEWAY = "http://127.0.0.1:8788/v1"
API_KEY = "sk-vn-e2e-test-key-0001"


def window_geometry(display, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                         env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.split())


def pointer(display, *steps):
    """Runs xdotool pointer steps with short pauses, as a person would."""
    env = dict(os.environ, DISPLAY=display)
    for step in steps:
        subprocess.run(["xdotool"] + [str(part) for part in step], env=env, check=True)
        time.sleep(0.4)


def geometry_of(display, window):
    g = window_geometry(display, window)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def http_status(port, path="/v1/models", key=None, timeout=5):
    """The HTTP status a GET on the loopback port answers, or None when the port refuses."""
    headers = {"Authorization": "Bearer " + key} if key else {}
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as response:
            return response.status
    except urllib.error.HTTPError as error:
        return error.code
    except (urllib.error.URLError, ConnectionError, socket.timeout):
        return None


def take_alert(wd, seconds=10):
    """The text of the script dialog the page opened (dismissed), or None."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            text = wd.request("GET", wd.s("/alert/text"), timeout=5)
            wd.request("POST", wd.s("/alert/dismiss"), {})
            return text
        except Failure:
            time.sleep(0.3)
    return None


def check_local_gateway(wd, display, window, api):
    """The settings view of the real window drives the local gateway: the switch starts and stops the
    listener (the status bar follows), a port change moves it at once, a taken port shows its error."""
    view = '[data-testid="settings-view"]'
    # The pointer left over from the window checks would hold a tooltip over the screenshots.
    pointer(display, ("mousemove", 1595, 995))
    wd.click('button[aria-label="设置与本地 API"]')
    wd.wait_for("return !!document.querySelector('%s');" % view, what="the settings view")
    def footer_has(text):
        return "return document.querySelector('footer').textContent.includes(%s);" % json.dumps(text)
    badge = "return document.querySelector('[data-testid=\"gateway-state\"]').textContent;"

    def apply_port(port):
        css = view + ' input[name="port"]'
        wd.type(css, "\ue003" * 8 + str(port))  # backspace over the old port, then type the new one
        value = wd.execute("return document.querySelector(arguments[0]).value;", css)
        check(value == str(port), "the port field holds %d (%s)" % (port, value))
        wd.click(view + ' form button[type="submit"]')
        return take_alert(wd)

    def switch():
        wd.click(view + ' button[role="switch"]')

    def shot(name):
        time.sleep(0.6)  # the closed script dialog's area repainted
        check_saved(save_window(display, window, name))

    # Away from the default port (another program on this machine may hold it), switched on.
    first = free_port()
    text = apply_port(first)
    check(text == "本地网关端口已更新为 :%d，已立即生效" % first, "a port change says it is in effect at once: %s" % text)
    ok, status = wd.invoke("local_gateway_status")
    check(ok and status["port"] == first, "the native gateway took the port (%s)" % (status.get("port") if ok else status))
    if not status["running"]:
        switch()
    endpoint = "http://127.0.0.1:%d/v1" % first
    wd.wait_for(footer_has("网关运行中: " + endpoint), seconds=10,
                what="the running status bar")
    check("本地网关运行中 (端口: %d)" % first in wd.execute(badge), "the settings view shows the gateway running")
    ok, status = wd.invoke("local_gateway_status")
    key = status["local_key"]
    check(status["running"] and status["upstream_key_set"], "running with the default plan's key pushed by the page")
    urllib.request.urlopen(urllib.request.Request(api + "/__sandbox/requests", method="DELETE"), timeout=10).close()
    check(http_status(first, key=key) == 200, "the port answers a request with the local key")
    check(http_status(first, key="sk-local-wrong") == 401, "a wrong local key gets 401")
    seen = sandbox_call(api, "/__sandbox/requests")["requests"]
    check(len(seen) == 1 and seen[0]["path"] == "/v1/models" and seen[0]["key"].startswith("sk-vn-")
          and seen[0]["key"] != key, "the sandbox gateway saw one request, with the plan's key, not the local key")
    shot("desktop-settings-gateway-on.png")

    switch()
    wd.wait_for(footer_has("网关已停止"), seconds=10, what="the stopped status bar")
    check("网关已停止" in wd.execute(badge), "the settings view shows the gateway stopped")
    check(http_status(first, key=key) is None, "switched off: the port refuses connections")
    shot("desktop-settings-gateway-off.png")
    switch()
    wd.wait_for(footer_has("网关运行中"), seconds=10, what="the running status bar")
    check(http_status(first, key=key) == 200, "switched on again: the port answers")

    second = free_port()
    text = apply_port(second)
    check(text is not None and str(second) in text, "the port change is confirmed: %s" % text)
    check(http_status(second, key=key) == 200 and http_status(first, key=key) is None,
          "the listener moved to %d at once, %d refuses" % (second, first))
    wd.wait_for(footer_has(":%d/v1" % second), seconds=10,
                what="the status bar with the new port")

    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen(1)
    try:
        busy = taken.getsockname()[1]
        text = apply_port(busy)
        check(text is not None and "已被其他程序占用" in text, "a taken port is refused with its reason: %s" % text)
        shown = wd.wait_for("const e = document.querySelector('%s [role=\"alert\"]'); return e && e.textContent;" % view,
                            seconds=10, what="the error in the settings view")
        check(str(busy) in shown and "已被其他程序占用" in shown, "the settings view shows the error: %s" % shown)
        check(http_status(second, key=key) == 200, "the gateway keeps listening on %d" % second)
        shot("desktop-settings-gateway-port-taken.png")
    finally:
        taken.close()


def check_saved(path):
    check(os.path.exists(path) and os.path.getsize(path) > 10000,
          "saved e2e/artifacts/" + os.path.basename(path))


def desktop(run, app):
    home, work = run.home, run.work
    exit_file = os.path.join(work, "exit-code")
    wrapper = os.path.join(work, "vornic-ai-wrapper")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\n"%s" "$@" 2>"%s/app.log"\necho $? > "%s"\n' % (app, work, exit_file))
    os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
    run.logs.append("app.log")

    # Without a display the shell cannot start: exit code 101 and the failure text, at once.
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    bare["HOME"] = home
    ran = subprocess.run([app], env=bare, capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    check(ran.returncode == 101 and "运行 Vornic AI Desktop 失败" in ran.stderr,
          "no display: exit code 101 with the failure text (%d, %s)" % (ran.returncode, ran.stderr.strip()))
    # The command-line mode has no window: window commands fail clearly, exit_app ends with 0.
    ran = subprocess.run([app, "invoke", "close_window", "{}"], env=bare, capture_output=True, text=True, timeout=30)
    check(ran.returncode == 1 and "命令行模式" in ran.stderr, "invoke close_window without a window fails clearly")
    ran = subprocess.run([app, "invoke", "exit_app"], env=bare, capture_output=True, text=True, timeout=30)
    check(ran.returncode == 0, "invoke exit_app exits with 0")

    _, api, _ = run.start_sandbox()
    wd = run.start_app(wrapper)
    display = run.display
    print("e2e: app started on %s, HOME=%s" % (display, home))

    deadline = time.time() + 30
    while time.time() < deadline:
        state = wd.execute("return [document.readyState, typeof window.__VORNIC__, location.href];")
        if state[0] == "complete" and state[1] == "object":
            break
        time.sleep(0.3)
    check(state[1] == "object", "the page has the global invoke (%s)" % state[2])
    check(state[2] == "vornic://app/index.html", "the embedded page is served under the app's scheme")
    check(wd.execute("return window.vornicInvoke === window.__VORNIC__.invoke;"), "window.vornicInvoke is the same function")
    check(wd.execute("return document.title !== '' && getComputedStyle(document.body).margin === '0px';"),
          "the page's style sheet loaded from memory")

    # The page talks to a sandbox cloud on free ports, quiet at start (no update dialog, notices
    # read), so nothing covers the title bar during the window checks.
    open_quietly(wd, api)

    windows = visible_windows(display)
    check(len(windows) == 1, "one visible main window")
    check(subprocess.run(["xdotool", "getwindowname", windows[0]], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout.strip() == TITLE, "the window title")
    geometry = window_geometry(display, windows[0])
    check(int(geometry["WIDTH"]) >= 1280 and int(geometry["HEIGHT"]) >= 820, "the window is at least 1280x820")

    # Resizing from the window's own edge, and its minimum size.
    x, y, width, height = geometry_of(display, windows[0])
    edge_x, edge_y = x + width - 8, y + height // 2
    pointer(display, ("mousemove", edge_x, edge_y), ("mousedown", 1), ("mousemove", edge_x + 60, edge_y),
            ("mousemove", edge_x + 120, edge_y), ("mouseup", 1))
    x2, y2, width2, height2 = geometry_of(display, windows[0])
    check(width2 >= width + 100 and (x2, y2) == (x, y), "dragging the right edge resizes the window (%d -> %d)" % (width, width2))
    edge_x = x2 + width2 - 8
    pointer(display, ("mousemove", edge_x, edge_y), ("mousedown", 1), ("mousemove", edge_x - 400, edge_y),
            ("mousemove", edge_x - 900, edge_y), ("mouseup", 1))
    _, _, width3, _ = geometry_of(display, windows[0])
    check(980 <= width3 < width2, "the window does not shrink below its minimum width (%d)" % width3)

    # start_drag_window from the page's title bar moves the window with the pointer.
    x, y, _, _ = geometry_of(display, windows[0])
    grab_x, grab_y = x + 500, y + 20
    pointer(display, ("mousemove", grab_x, grab_y), ("mousedown", 1), ("mousemove", grab_x - 50, grab_y + 40),
            ("mousemove", grab_x - 100, grab_y + 80), ("mouseup", 1))
    x4, y4, _, _ = geometry_of(display, windows[0])
    check((x4 - x, y4 - y) == (-100, 80), "a title-bar drag moves the window (by %d, %d)" % (x4 - x, y4 - y))

    ok, text = wd.invoke("no_such_command")
    check(not ok and "no_such_command" in text, "an unknown command rejects with a text: %s" % text)
    ok, text = wd.invoke("Exit_App")
    check(not ok, "names are matched exactly")
    ok, text = wd.execute_async("const done = arguments[0];"
                                "window.__VORNIC__.invoke('minimize_window', [1]).then(() => done([true, '']), (e) => done([false, String(e)]));")
    check(not ok and text, "arguments that are not an object are refused: %s" % text)

    # The native side is reachable only from the app's own main frame.
    check(wd.execute("return !(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vornic);"),
          "page scripts cannot reach the native message handler directly")
    frame_state = wd.execute_async(
        "const done = arguments[0]; const f = document.createElement('iframe');"
        "f.onload = () => { let own; try { own = Object.prototype.hasOwnProperty.call(f.contentWindow, '__VORNIC__'); }"
        " catch (e) { own = 'blocked'; } f.remove(); done(own); };"
        "f.src = 'about:blank'; document.body.appendChild(f);")
    check(frame_state is False, "frames get no invoke function of their own")

    # The page comes with its Content-Security-Policy: a frame of the app's own origin runs no
    # script of its own (no inline code), so it cannot reach parent.__VORNIC__.
    csp = wd.execute("const m = document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]');"
                     " return m ? m.content : '';")
    check("script-src 'self'" in csp and "object-src 'none'" in csp and "frame-src" in csp,
          "the page carries its content security policy: %s" % csp)
    reached = wd.execute_async(
        "const done = arguments[0]; window.__e2eReached = 'nothing';"
        "const f = document.createElement('iframe');"
        "f.srcdoc = '<script>parent.__e2eReached = typeof parent.__VORNIC__.invoke;</scr' + 'ipt>';"
        "f.onload = () => setTimeout(() => { f.remove(); done(window.__e2eReached); }, 300);"
        "document.body.appendChild(f);")
    check(reached == "nothing", "a same-origin frame cannot reach parent.__VORNIC__ (%s)" % reached)
    # Requests and answers travel privately between the page's invoke and the native side.
    heard = wd.execute_async(
        "const done = arguments[0]; const heard = [];"
        "for (const t of ['vornic:answer', 'vornic:request', 'message']) {"
        "  document.addEventListener(t, () => heard.push(t), true); window.addEventListener(t, () => heard.push(t), true); }"
        "window.__VORNIC__.invoke('no_such_command').catch(() => {}).then(() => done(heard));")
    check(heard == [], "no other listener of the page hears a request or an answer: %s" % heard)

    # The main frame never leaves the app's origin (127.0.0.1:9 refuses at once: no browser opens).
    wd.execute("window.__e2eMarker = 42; location.href = 'http://127.0.0.1:9/elsewhere'; return 1;")
    time.sleep(2.0)
    state = wd.execute("return [location.href, window.__e2eMarker, typeof window.__VORNIC__];")
    check(state == ["vornic://app/index.html", 42, "object"], "a navigation to another origin leaves the page as it was: %s" % state)

    ok, value = wd.invoke("toggle_maximize_window")
    check(ok and value is None, "toggle_maximize_window answers null")
    ok, value = wd.invoke("toggle_maximize_window")
    check(ok and value is None, "toggle_maximize_window again restores")

    ok, clients = wd.invoke("detect_installed_clients", {"customPaths": None})
    if not ok and "未知命令" in clients:
        print("  skip detect_installed_clients is not in the command table yet")
    else:
        check(ok and [c["id"] for c in clients] == ["codex", "claude", "opencode", "hermes", "clawbot", "claude-code"],
              "detect_installed_clients reports the six clients in order")

    inject_args = {"clientId": "codex", "gatewayUrl": GATEWAY, "apiKey": API_KEY, "brandId": "vornic-ai",
                   "brandName": "Vornic AI", "models": [{"id": "gpt-6-sol", "name": "GPT-6 Sol"}]}
    ok, steps = wd.invoke("inject_client_configuration", inject_args)
    if not ok and "未知命令" in steps:
        print("  skip inject_client_configuration is not in the command table yet")
    else:
        check(ok and isinstance(steps, list) and steps, "inject_client_configuration answers its steps: %s" % steps)
        config = os.path.join(home, ".codex", "config.toml")
        check(os.path.isfile(config), "Codex config.toml written into the throwaway home")
        with open(config, encoding="utf-8") as f:
            check("127.0.0.1:8788" in f.read(), "config.toml carries the gateway address")
        auth = os.path.join(home, ".codex", "auth.json")
        check(os.path.isfile(auth), "Codex auth.json written into the throwaway home")
        with open(auth, encoding="utf-8") as f:
            check(API_KEY in f.read(), "auth.json carries the plan's key")

    # Signing in through the modal against the sandbox cloud, as a person would.
    count = sign_in(wd, signed_in="const b = document.querySelector('[data-testid=\"plan-count\"]');"
                                  " return b && b.textContent;")
    account = wd.execute("return document.querySelector('[data-testid=\"account\"]').textContent;")
    check("demo@vornic.local" in account and "VIP" in account, "signed in through the modal: the title bar shows the account (%s)" % account)
    wallet = wd.execute("return document.querySelector('[data-testid=\"wallet\"]').textContent;")
    check("$128.50" in wallet, "the title bar shows the wallet (%s)" % wallet)
    check(count == "5", "the sidebar counts the account's five plans")
    fonts = subprocess.run(["fc-list", ":lang=zh", "family"], capture_output=True, text=True).stdout
    check(fonts.strip() != "", "a CJK font is installed for the Chinese texts")
    check_saved(save_window(display, windows[0], "desktop-signed-in.png"))

    check_local_gateway(wd, display, windows[0], api)

    # The page's alert() reaches the person: a script dialog opens and can be dismissed.
    wd.execute("setTimeout(() => { window.alert('本地网关端口已更新为 :19811，请重启服务生效'); window.__e2eAlertDone = true; }, 0); return 1;")
    text = None
    deadline = time.time() + 10
    while time.time() < deadline and text is None:
        try:
            text = wd.request("GET", wd.s("/alert/text"), timeout=5)
        except Failure:
            time.sleep(0.3)
    check(text == "本地网关端口已更新为 :19811，请重启服务生效", "alert() opens a script dialog with its text")
    save_window(display, windows[0], "desktop-alert.png")
    wd.request("POST", wd.s("/alert/dismiss"), {})
    check(wd.wait_for("return window.__e2eAlertDone === true;", seconds=10, what="the dismissed dialog"),
          "the dialog is dismissed and the page goes on")

    # A download the page starts (the update dialog saving the Linux package) lands in Downloads,
    # never over a file that is already there.
    for _ in range(2):
        wd.execute("const u = URL.createObjectURL(new Blob([new Uint8Array([7, 7, 7])]));"
                   "const a = document.createElement('a'); a.href = u; a.download = 'Vornic-AI-e2e.AppImage';"
                   "document.body.appendChild(a); a.click(); a.remove(); return 1;")
        time.sleep(1)
    downloads = os.path.join(home, "Downloads")
    expected = [os.path.join(downloads, n) for n in ("Vornic-AI-e2e.AppImage", "Vornic-AI-e2e (2).AppImage")]
    deadline = time.time() + 15
    while time.time() < deadline and not all(os.path.isfile(p) and os.path.getsize(p) == 3 for p in expected):
        time.sleep(0.3)
    check(all(os.path.isfile(p) and os.path.getsize(p) == 3 for p in expected),
          "page downloads land in ~/Downloads without replacing a file (%s)" %
          (sorted(os.listdir(downloads)) if os.path.isdir(downloads) else "no Downloads folder"))

    check_saved(save_window(display, windows[0], "desktop-window.png"))

    ok, value = wd.invoke("close_window")
    check(ok and value is None, "close_window answers null")
    time.sleep(0.5)
    check(visible_windows(display) == [], "the window is hidden")
    check(not os.path.exists(exit_file), "the process keeps running")
    check(wd.execute("return typeof window.__VORNIC__.invoke;") == "function", "the page keeps running while hidden")

    try:  # the process may end before the driver's answer comes back
        wd.execute("setTimeout(() => window.__VORNIC__.invoke('exit_app'), 0); return 1;")
    except Failure:
        pass
    check(wait_for_file(exit_file, 15), "exit_app ends the process")
    with open(exit_file) as f:
        code = f.read().strip()
    check(code == "0", "exit code 0 (got %s)" % code)


def main():
    return run_test("desktop", __doc__, "vornic-e2e-", desktop)


if __name__ == "__main__":
    sys.exit(main())
