#!/usr/bin/env python3
"""End-to-end test of launching Claude Code from a plan in the real desktop window.

In a throwaway HOME with a stand-in `claude` and a stand-in `x-terminal-emulator` first on PATH
(the terminal records its arguments and working folder): sign in to the sandbox cloud, open the
launch modal, launch Claude Code from the plan, and check that the terminal was asked to run the
found `claude` in the home folder and that ~/.claude/settings.json carries the sandbox gateway
(without /v1) and the plan's key. Screenshots go to e2e/artifacts/.

Usage: test_claude_code.py <path to vornic-ai>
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
from test_launch import sign_in, wait_for  # noqa: E402


def write_script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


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
    work = tempfile.mkdtemp(prefix="vornic-e2e-claude-code-")
    home = os.path.join(work, "home")
    bin_dir = os.path.join(work, "bin")
    os.makedirs(home)
    os.makedirs(bin_dir)

    # The stand-in terminal writes one JSON line per call: its arguments and its working folder.
    terminal_calls = os.path.join(work, "terminal-calls.jsonl")
    write_script(os.path.join(bin_dir, "x-terminal-emulator"),
                 "#!/usr/bin/env python3\nimport json, os, sys\n"
                 "with open(%r, 'a') as f:\n"
                 "    f.write(json.dumps({'args': sys.argv[1:], 'cwd': os.getcwd()}) + '\\n')\n" % terminal_calls)
    claude = os.path.join(bin_dir, "claude")
    write_script(claude, "#!/bin/sh\nexit 0\n")

    sandbox, api, gateway = start_sandbox_with_gateway()
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, HOME=home, VORNIC_AUTOMATION="1",
               PATH=bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"))
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA", "LOCALAPPDATA", "WAYLAND_DISPLAY"):
        env.pop(name, None)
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
        wait_for(wd, "return document.readyState === 'complete' && !!window.__appStore;", 40, "the store")
        read = quiet_sandbox(api)
        wd.execute("localStorage.setItem('halvex_custom_api_base', arguments[0]);"
                   "localStorage.setItem('halvex_local_notif_reads', arguments[1]); location.reload(); return 1;",
                   api, json.dumps(read))
        time.sleep(1.0)
        wait_for(wd, "return document.readyState === 'complete' && !!window.__appStore;", 40, "the page after reload")
        sign_in(wd)
        check(True, "signed in to the sandbox with the demo account")

        wd.execute("window.__appStore.openLaunchModal(); return 1;")
        wait_for(wd, "return !!document.querySelector('[data-client=\"claude-code\"] [data-action=launch]');", 20,
                 "the Claude Code card")
        wait_for(wd, "return window.__appStore.clients.find((c) => c.id === 'claude-code').installPath;", 20,
                 "Claude Code found by detection")
        found = wd.execute("return window.__appStore.clients.find((c) => c.id === 'claude-code').installPath;")
        check(found == claude, "detection finds the stand-in claude on PATH: %s" % found)

        plan = wd.execute("const s = window.__appStore; const p = s.plans.find((x) => x.modality === 'text' || !String(x.id).includes('image'))"
                          " || s.plans[0]; return { id: p.id, key: p.apiKey };")
        wd.execute("document.querySelector('[data-client=\"claude-code\"] [data-action=launch]').click(); return 1;")
        wait_for(wd, "const t = window.__appStore.toast; return t && (t.title === '⚡ 极速启动成功' || t.type === 'error') && t;",
                 40, "launch toast")
        toast = wd.execute("return window.__appStore.toast;")
        shot("claude-code-launched.png")
        check(toast["title"] == "⚡ 极速启动成功", "Claude Code launched: %s" % toast.get("message"))

        deadline = time.time() + 10
        while not os.path.exists(terminal_calls) and time.time() < deadline:
            time.sleep(0.2)
        check(os.path.exists(terminal_calls), "the stand-in terminal was started")
        time.sleep(0.5)
        with open(terminal_calls) as f:
            calls = [json.loads(line) for line in f if line.strip()]
        check(len(calls) == 1, "the terminal was started once: %s" % calls)
        check(calls[0]["args"] == ["-e", claude], "the terminal runs the found claude: %s" % calls[0]["args"])
        check(os.path.realpath(calls[0]["cwd"]) == os.path.realpath(home),
              "the terminal starts in the home folder: %s" % calls[0]["cwd"])

        with open(os.path.join(home, ".claude", "settings.json"), encoding="utf-8") as f:
            settings = json.load(f)
        settings_env = settings.get("env", {})
        expected_base = gateway[:-3] if gateway.endswith("/v1") else gateway
        check(settings_env.get("ANTHROPIC_BASE_URL") == expected_base,
              "settings.json points at the sandbox gateway without /v1: %s" % settings_env.get("ANTHROPIC_BASE_URL"))
        check(settings_env.get("ANTHROPIC_AUTH_TOKEN") == plan["key"], "settings.json carries the plan's key")
        bound = wd.execute("return window.__appStore.clients.find((c) => c.id === 'claude-code').boundPlanId;")
        check(bound == plan["id"], "the Claude Code card is bound to the plan")
    except Exception as error:
        failed = True
        print("FAIL %s: %s" % (type(error).__name__, error))
        path = os.path.join(work, "driver.log")
        if os.path.exists(path):
            print("---- driver.log")
            with open(path, errors="replace") as f:
                print(f.read()[-3000:])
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
    print("e2e claude code: %s" % ("FAILED" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
