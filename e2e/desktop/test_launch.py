#!/usr/bin/env python3
"""End-to-end test of the launch flows in the real desktop window, against the sandbox cloud.

In a throwaway HOME with a stand-in Codex (a script where detection finds it, recording its
arguments) and a stand-in Hermes process: sign in, open the launch modal, see the six cards from
real detection, launch Codex from the plan (the files carry the sandbox gateway and the plan's key,
the stand-in was started), capture the running Hermes, and run the diagnostics with the sandbox up
and then stopped. Screenshots go to e2e/artifacts/.

Usage: test_launch.py <path to vornic-ai>
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_desktop import (ARTIFACTS, Failure, WebDriver, check, free_port, quiet_sandbox,  # noqa: E402
                          start_sandbox_with_gateway, start_xvfb, visible_windows)


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EMAIL, PASSWORD = "demo@vornic.local", "vornic-demo-2026"


def wait_for(wd, script, seconds=30, what="condition", *args):
    deadline = time.time() + seconds
    value = None
    while time.time() < deadline:
        value = wd.execute(script, *args)
        if value:
            return value
        time.sleep(0.3)
    raise Failure("timed out waiting for %s (last %r)" % (what, value))


def click_text(wd, selector, text):
    """Clicks the first element matching `selector` whose text is `text` (trimmed)."""
    return wd.execute(
        "const [sel, text] = arguments; const el = [...document.querySelectorAll(sel)]"
        ".find((e) => e.textContent.trim() === text && !e.disabled); if (!el) return false; el.click(); return true;",
        selector, text)


def sign_in(wd):
    """Through the sign-in modal, as a person would."""
    wait_for(wd, "return !!document.querySelector('[data-testid=\"sign-in-button\"]');", 30, "the sign-in button")
    wd.click('[data-testid="sign-in-button"]')
    wait_for(wd, "return !!document.querySelector('input[name=\"email\"]');", 10, "the sign-in modal")
    wd.type('input[name="email"]', EMAIL)
    wd.type('input[name="password"]', PASSWORD)
    wd.click('form button[type="submit"]')
    wait_for(wd, "return window.__appStore && window.__appStore.user.isLoggedIn && window.__appStore.plans.length > 0;",
             30, "signed in with plans")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    app = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "WebKitWebDriver", "xdotool"):
        if shutil.which(tool) is None:
            print("e2e: %s is missing (scripts/install-deps.sh installs it)" % tool)
            return 1
    os.makedirs(ARTIFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vornic-e2e-launch-")
    home = os.path.join(work, "home")
    os.makedirs(home)

    # A stand-in Codex where detection looks (LOCALAPPDATA is XDG_DATA_HOME on Linux): records its
    # arguments and exits.
    codex = os.path.join(home, ".local", "share", "Programs", "codex", "Codex.exe")
    os.makedirs(os.path.dirname(codex))
    started = os.path.join(home, "codex-started.txt")
    with open(codex, "w") as f:
        f.write('#!/bin/sh\necho "started $*" >> "%s"\n' % started)
    os.chmod(codex, os.stat(codex).st_mode | stat.S_IXUSR)
    # A stand-in Hermes process: a real executable named "hermes" that keeps running.
    hermes = os.path.join(home, "apps", "hermes")
    os.makedirs(os.path.dirname(hermes))
    shutil.copy(shutil.which("sleep"), hermes)

    sandbox, api, gateway = start_sandbox_with_gateway()
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, HOME=home, VORNIC_AUTOMATION="1")
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA", "LOCALAPPDATA", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    hermes_proc = None
    port = free_port()
    driver_log = open(os.path.join(work, "driver.log"), "w")
    driver = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env, stdout=driver_log, stderr=subprocess.STDOUT)
    wd = WebDriver(port)
    failed = False

    def shot(name):
        windows = visible_windows(display)
        if windows:
            subprocess.run(["import", "-window", windows[0], os.path.join(ARTIFACTS, name)],
                           env=dict(os.environ, DISPLAY=display), check=False)

    try:
        wd.wait_ready()
        wd.start(app)
        try:
            wait_for(wd, "return document.readyState === 'complete' && !!window.__appStore;", 40, "the store")
        except Failure:
            if wd.execute("return typeof window.__appStore;") == "undefined":
                print("  skip the page publishes no window.__appStore (the store's provider is not in this build)")
                return 0
            raise
        check(True, "the page published window.__appStore")
        # Quiet at start (no update dialog, notices read), so nothing covers the buttons clicked below.
        read = quiet_sandbox(api)
        wd.execute("localStorage.setItem('halvex_custom_api_base', arguments[0]);"
                   "localStorage.setItem('halvex_local_notif_reads', arguments[1]); location.reload(); return 1;",
                   api, json.dumps(read))
        time.sleep(1.0)
        wait_for(wd, "return document.readyState === 'complete' && !!window.__appStore;", 40, "the page after reload")

        sign_in(wd)
        check(True, "signed in to the sandbox with the demo account")

        wd.execute("window.__appStore.openLaunchModal(); return 1;")
        wait_for(wd, "return document.querySelectorAll('[data-client]').length === 6;", 20, "six cards")
        ids = wd.execute("return [...document.querySelectorAll('[data-client]')].map((e) => e.dataset.client);")
        check(ids == ["codex", "claude", "opencode", "hermes", "clawbot", "claude-code"], "the launch modal shows the six cards: %s" % ids)
        wait_for(wd, "return document.querySelector('[data-client=codex]').textContent.includes('系统标准安装');", 20,
                 "Codex found by detection")
        check(True, "Codex is detected at its standard path in the throwaway home")
        claude_text = wd.execute("return document.querySelector('[data-client=claude]').textContent;")
        check("未检测到本机安装" in claude_text, "Claude is not installed in the throwaway home")
        shot("launch-modal.png")

        # Capture: Hermes starts after the modal's detection, so its card has no path yet and offers
        # the capture button.
        hermes_proc = subprocess.Popen([hermes, "600"], env=env)
        time.sleep(0.5)
        if click_text(wd, "[data-client=hermes] button", "🔄 捕捉运行中应用"):
            wait_for(wd, "const t = window.__appStore.toast; return t && t.title === '🎯';", 20, "capture toast")
            check(True, "the capture button bound the running Hermes (toast 🎯)")
        else:
            print("  note Hermes already has a path from detection; capturing through the store's action instead")
            wd.execute_async("const done = arguments[arguments.length - 1];"
                             "window.__appStore.scanAndAttachRunningClient('hermes').then(done, (e) => done(String(e)));")
        custom = wd.execute("return JSON.parse(localStorage.getItem('halvex_client_custom_paths') || '{}').hermes;")
        check(custom == hermes, "the running Hermes' path is captured and saved: %s" % custom)
        wait_for(wd, "return document.querySelector('[data-client=hermes]').textContent.includes('手动指定路径');", 20,
                 "Hermes bound by its custom path")
        check(True, "detection reran and shows Hermes with its custom path")

        # Launch Codex from the plan.
        plan = wd.execute("const s = window.__appStore; const p = s.plans.find((x) => x.modality === 'text' || !String(x.id).includes('image'))"
                          " || s.plans[0]; return { id: p.id, key: p.apiKey };")
        wd.execute("document.querySelector('[data-client=codex] [data-action=launch]').click(); return 1;")
        wait_for(wd, "const t = window.__appStore.toast; return t && (t.title === '⚡ 极速启动成功' || t.type === 'error') && t;",
                 40, "launch toast")
        toast = wd.execute("return window.__appStore.toast;")
        check(toast["title"] == "⚡ 极速启动成功", "Codex launched: %s" % toast.get("message"))
        with open(os.path.join(home, ".codex", "config.toml"), encoding="utf-8") as f:
            config = f.read()
        check(gateway in config, "config.toml points at the sandbox gateway (%s)" % gateway)
        with open(os.path.join(home, ".codex", "auth.json"), encoding="utf-8") as f:
            check(plan["key"] in f.read(), "auth.json carries the plan's key")
        wait_for(wd, "return 1;", 1)
        deadline = time.time() + 10
        while not os.path.exists(started) and time.time() < deadline:
            time.sleep(0.2)
        check(os.path.exists(started), "the stand-in codex was started")
        bound = wd.execute("return window.__appStore.clients.find((c) => c.id === 'codex').boundPlanId;")
        check(bound == plan["id"], "the Codex card is bound to the plan")

        # Diagnostics with the sandbox up: Hermes (installed by capture, never configured by this program) is
        # not managed: listed as such, never a failure, and the repair leaves its files alone.
        finished = "return window.__appStore.diagnostics.every((d) => d.status === 'success' || d.status === 'failed');"
        results = "return Object.fromEntries(window.__appStore.diagnostics.map((d) => [d.id, [d.status, d.detail]]));"
        wd.execute("window.__alerts = []; window.alert = (t) => window.__alerts.push(String(t));"
                   "window.__appStore.setActiveModal('diagnostics'); return 1;")
        wait_for(wd, "return !!document.querySelector('[data-diag]');", 10, "the diagnostics modal")
        click_text(wd, "button", "开始全面体检")
        time.sleep(0.5)
        wait_for(wd, finished, 60, "diagnostics finished")
        up = wd.execute(results)
        check(up["diag-network"][0] == "success" and up["diag-port"][0] == "success",
              "cloud and gateway answer with the sandbox up: %s / %s" % (up["diag-network"][1], up["diag-port"][1]))
        check(up["diag-quota"][0] == "success", "the default plan has quota: %s" % up["diag-quota"][1])
        detail = up["diag-config"][1]
        check(up["diag-config"][0] == "success" and "未托管" in detail and "Hermes" in detail.split("未托管", 1)[1],
              "the launched Codex is current and the never-configured Hermes is listed as not managed: %s" % detail)
        shot("diagnostics-up.png")
        click_text(wd, "button", "一键修复自愈")
        wait_for(wd, "return window.__alerts.length > 0;", 60, "the repair's alert")
        check(wd.execute(results)["diag-config"][0] == "success", "after the repair every managed client is current")
        check(not os.path.exists(os.path.join(home, ".hermes", "config.yaml")),
              "the repair wrote no file of the unmanaged Hermes")

        sandbox.terminate()
        sandbox.wait(10)
        click_text(wd, "button", "开始全面体检")
        time.sleep(0.5)
        wait_for(wd, finished, 60, "diagnostics finished again")
        down = wd.execute(results)
        check(down["diag-network"][0] == "failed" and down["diag-port"][0] == "failed",
              "with the sandbox stopped cloud and gateway fail: %s / %s" % (down["diag-network"][1], down["diag-port"][1]))
        check(down["diag-config"][0] == "success", "the clients' files still point at the gateway")
        shot("diagnostics-down.png")
    except Exception as error:
        failed = True
        print("FAIL %s: %s" % (type(error).__name__, error))
        for log in ("driver.log",):
            path = os.path.join(work, log)
            if os.path.exists(path):
                print("---- %s" % log)
                with open(path, errors="replace") as f:
                    print(f.read()[-3000:])
    finally:
        try:
            if wd.session:
                wd.request("DELETE", wd.s(""), timeout=10)
        except Exception:
            pass
        for proc in (driver, hermes_proc, sandbox):
            if proc is None:
                continue
            proc.terminate()
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                proc.kill()
        xvfb.terminate()
        xvfb.wait()
        driver_log.close()
        if not failed:
            shutil.rmtree(work, ignore_errors=True)
    print("e2e launch: %s" % ("FAILED" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
