#!/usr/bin/env python3
"""End-to-end test of proxy mode in the real desktop window, against the sandbox cloud.

In a throwaway HOME: sign in, turn "route my tools through this program" on in the settings view
and check the tools' files (Codex, OpenCode, OpenClaw): they name the local gateway and hold each
tool's own local key, and no tool file under the home folder holds a plan key (the ".bak" copies of the
files as direct mode wrote them still do). Turn it off: the files
name the sandbox gateway and the plan key again. Then "start at login" writes and removes the XDG
autostart entry that starts this program. Skips with the reason when the program has no proxy-mode
gateway commands. Screenshots go to e2e/artifacts/.

Usage: test_proxy.py <path to vornic-ai>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_desktop import (ARTIFACTS, Failure, WebDriver, check, free_port, quiet_sandbox,  # noqa: E402
                          sign_in, start_sandbox_with_gateway, start_xvfb, visible_windows)

SWITCH = 'button[role="switch"][aria-label="%s"]'
PROXY_SWITCH = SWITCH % "让我的工具经由本程序连接"
LOGIN_SWITCH = SWITCH % "登录系统时启动"
TOOL_FILES = {
    "codex": [".codex/config.toml", ".codex/auth.json"],
    "opencode": [".config/opencode/opencode.jsonc", ".config/opencode/opencode.json", ".local/share/opencode/auth.json"],
    "clawbot": [".openclaw/openclaw.json"],
}


def read(home, relative):
    path = os.path.join(home, relative)
    if not os.path.isfile(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def files_holding(home, needle):
    """Every file under the home folder (the web view's own data left out) that contains `needle`."""
    found = []
    for folder, dirs, files in os.walk(home):
        dirs[:] = [d for d in dirs if d not in ("vornic-ai",)]
        for name in files:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    if needle.encode() in f.read():
                        found.append(os.path.relpath(path, home))
            except OSError:
                pass
    return found


def wait_for(wd, script, seconds=30, what="condition", *args):
    deadline = time.time() + seconds
    value = None
    while time.time() < deadline:
        value = wd.execute(script, *args)
        if value:
            return value
        time.sleep(0.3)
    raise Failure("timed out waiting for %s (last %r)" % (what, value))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    app = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "WebKitWebDriver"):
        if shutil.which(tool) is None:
            print("e2e: %s is missing (scripts/install-deps.sh installs it)" % tool)
            return 1
    os.makedirs(ARTIFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vornic-e2e-proxy-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    sandbox, api, gateway = start_sandbox_with_gateway()
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, HOME=home, VORNIC_AUTOMATION="1")
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA", "LOCALAPPDATA", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    port = free_port()
    driver_log = open(os.path.join(work, "driver.log"), "w")
    driver = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env, stdout=driver_log, stderr=subprocess.STDOUT)
    wd = WebDriver(port)
    failed = False
    skipped = None

    def shot(name):
        windows = visible_windows(display)
        if windows:
            subprocess.run(["import", "-window", windows[0], os.path.join(ARTIFACTS, name)],
                           env=dict(os.environ, DISPLAY=display), check=False)

    try:
        wd.wait_ready()
        wd.start(app)
        wait_for(wd, "return document.readyState === 'complete' && !!window.__appStore;", 40, "the store")
        ok, answer = wd.invoke("local_gateway_log", {})
        if not ok:
            skipped = "this build has no proxy-mode gateway commands (local_gateway_log: %s)" % answer
            return 0
        quiet_sandbox(api)
        sign_in(wd, api)
        plan_keys = wd.execute("return window.__appStore.plans.map((p) => p.apiKey).filter(Boolean);")
        check(len(plan_keys) > 0, "signed in to the sandbox; the account has %d plan keys" % len(plan_keys))
        wd.execute("window.__appStore.setActiveTab('settings'); return 1;")
        wait_for(wd, "return !!document.querySelector(arguments[0]);", 20, "the proxy switch", PROXY_SWITCH)

        # On: every synced tool points at the local gateway with its own key; no plan key in any file.
        wd.click(PROXY_SWITCH)
        wait_for(wd, "const s = window.__appStore; return s.proxyMode && ['codex', 'opencode', 'clawbot']"
                     ".every((t) => s.toolKeys[t]) && !document.querySelector(arguments[0] + '[disabled]');",
                 60, "proxy mode on with three tool keys", PROXY_SWITCH)
        keys = wd.execute("return Object.fromEntries(Object.entries(window.__appStore.toolKeys).map(([t, v]) => [t, v.key]));")
        endpoint = wd.execute("return window.__appStore.gateway.endpointUrl;")
        local_host = endpoint.split("/v1")[0]
        check(len(set(keys.values())) == len(keys), "each tool has a key of its own: %s" % sorted(keys))
        for tool, files in TOOL_FILES.items():
            text = "".join(read(home, f) for f in files)
            check(local_host in text, "%s's files name the local gateway %s" % (tool, local_host))
            check(keys[tool] in text, "%s's files hold its own local key" % tool)
        # The backups injection keeps (the rolling ".bak" and the ".vornic-original" kept from before the
        # first change it made to an existing file) still hold the plan key the direct mode wrote; the
        # live files must not.
        for key in plan_keys:
            holding = [f for f in files_holding(home, key) if not f.endswith((".bak", ".vornic-original"))]
            check(not holding, "no tool file holds a plan key (found in %s)" % holding)
        check(wd.invoke("local_gateway_status", {})[0], "the gateway answers its status")
        shot("proxy-on.png")

        # Off: the service's gateway and the plan key again.
        wd.click(PROXY_SWITCH)
        wait_for(wd, "return !window.__appStore.proxyMode && !document.querySelector(arguments[0] + '[disabled]');",
                 60, "proxy mode off", PROXY_SWITCH)
        default_key = wd.execute("const s = window.__appStore; return (s.plans.find((p) => p.id === s.defaultPlanId) || s.plans[0]).apiKey;")
        for tool, files in TOOL_FILES.items():
            text = "".join(read(home, f) for f in files)
            check(gateway.split("/v1")[0] in text and local_host not in text, "%s's files name the sandbox gateway again" % tool)
            check(default_key in text and keys[tool] not in text, "%s's files hold the plan key again" % tool)

        # Start at login: the XDG autostart entry starts this program.
        entry = os.path.join(home, ".config", "autostart", "vornic-ai.desktop")
        wait_for(wd, "return !document.querySelector(arguments[0] + '[disabled]');", 20, "the start-at-login switch", LOGIN_SWITCH)
        # (a toast may lie over the switch for a moment: the click goes to the switch itself)
        click_js = "document.querySelector(arguments[0]).scrollIntoView(); document.querySelector(arguments[0]).click(); return 1;"
        wd.execute(click_js, LOGIN_SWITCH)
        wait_for(wd, "const s = window.__appStore.startAtLogin; return s && s.enabled;", 20, "start at login on")
        written = read(home, ".config/autostart/vornic-ai.desktop")
        # the entry names the window program itself (on Linux `vornic-ai` starts `vornic-ai-desktop`
        # beside it in its own place)
        programs = [os.path.realpath(app), os.path.join(os.path.dirname(os.path.realpath(app)), "vornic-ai-desktop")]
        check(any('Exec="%s"\n' % p in written for p in programs), "the autostart entry starts this program: %r" % written)
        wd.execute(click_js, LOGIN_SWITCH)
        wait_for(wd, "const s = window.__appStore.startAtLogin; return s && !s.enabled;", 20, "start at login off")
        check(not os.path.exists(entry), "turning it off removes the entry")
    except Exception as error:
        failed = True
        print("FAIL %s: %s" % (type(error).__name__, error))
        traceback.print_exc()
        path = os.path.join(work, "driver.log")
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                print("---- driver.log\n" + f.read()[-3000:])
    finally:
        try:
            if wd.session:
                wd.request("DELETE", wd.s(""), timeout=10)
        except Exception:
            pass
        for proc in (driver, sandbox):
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
    if skipped:
        print("  skip %s" % skipped)
    print("e2e proxy: %s" % ("FAILED" if failed else "skipped" if skipped else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
