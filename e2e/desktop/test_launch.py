#!/usr/bin/env python3
"""End-to-end test of the launch flows in the real desktop window, against the sandbox cloud.

In a throwaway HOME with a stand-in Codex (a script where detection finds it, recording its
arguments) and a stand-in Hermes process: sign in, open the launch modal, see the six cards from
real detection, launch Codex from the plan (the files carry the sandbox gateway and the plan's key,
the stand-in was started), capture the running Hermes, and run the diagnostics with the sandbox up
and then stopped. Screenshots go to e2e/artifacts/.

Usage: test_launch.py <path to vornic-ai>
"""
import os
import shutil
import subprocess
import sys
import time

from harness import (STORE_HAS_PLANS, STORE_READY, Failure, Skipped, bound_plan, check, launch_from_plan,
                     open_quietly, run_test, sign_in, text_plan, wait_for_file, write_executable)


def click_text(wd, selector, text):
    """Clicks the first element matching `selector` whose text is `text` (trimmed)."""
    return wd.execute(
        "const [sel, text] = arguments; const el = [...document.querySelectorAll(sel)]"
        ".find((e) => e.textContent.trim() === text && !e.disabled); if (!el) return false; el.click(); return true;",
        selector, text)


def launch(run, app):
    home = run.home
    # A stand-in Codex where detection looks (LOCALAPPDATA is XDG_DATA_HOME on Linux): records its
    # arguments and exits.
    codex = os.path.join(home, ".local", "share", "Programs", "codex", "Codex.exe")
    started = os.path.join(home, "codex-started.txt")
    write_executable(codex, '#!/bin/sh\necho "started $*" >> "%s"\n' % started)
    # A stand-in Hermes process: a real executable named "hermes" that keeps running.
    hermes = os.path.join(home, "apps", "hermes")
    os.makedirs(os.path.dirname(hermes))
    shutil.copy(shutil.which("sleep"), hermes)

    sandbox, api, gateway = run.start_sandbox()
    wd = run.start_app(app)
    try:
        wd.wait_for(STORE_READY, seconds=40, what="the store")
    except Failure:
        if wd.execute("return typeof window.__appStore;") == "undefined":
            raise Skipped("the page publishes no window.__appStore (the store's provider is not in this build)")
        raise
    check(True, "the page published window.__appStore")
    # Quiet at start (no update dialog, notices read), so nothing covers the buttons clicked below.
    open_quietly(wd, api, seconds=40)
    wd.wait_for(STORE_READY, seconds=40, what="the store after reload")

    sign_in(wd, signed_in=STORE_HAS_PLANS)
    check(True, "signed in to the sandbox with the demo account")

    wd.execute("window.__appStore.openLaunchModal(); return 1;")
    wd.wait_for("return document.querySelectorAll('[data-client]').length === 6;", seconds=20, what="six cards")
    ids = wd.execute("return [...document.querySelectorAll('[data-client]')].map((e) => e.dataset.client);")
    check(ids == ["codex", "claude", "opencode", "hermes", "clawbot", "claude-code"], "the launch modal shows the six cards: %s" % ids)
    wd.wait_for("return document.querySelector('[data-client=codex]').textContent.includes('系统标准安装');",
                seconds=20, what="Codex found by detection")
    check(True, "Codex is detected at its standard path in the throwaway home")
    claude_text = wd.execute("return document.querySelector('[data-client=claude]').textContent;")
    check("未检测到本机安装" in claude_text, "Claude is not installed in the throwaway home")
    run.shot("launch-modal.png")

    # Capture: Hermes starts after the modal's detection, so its card has no path yet and offers
    # the capture button.
    run.own(subprocess.Popen([hermes, "600"], env=run.env))
    time.sleep(0.5)
    if click_text(wd, "[data-client=hermes] button", "🔄 捕捉运行中应用"):
        wd.wait_for("const t = window.__appStore.toast; return t && t.title === '🎯';", seconds=20, what="capture toast")
        check(True, "the capture button bound the running Hermes (toast 🎯)")
    else:
        print("  note Hermes already has a path from detection; capturing through the store's action instead")
        wd.execute_async("const done = arguments[arguments.length - 1];"
                         "window.__appStore.scanAndAttachRunningClient('hermes').then(done, (e) => done(String(e)));")
    custom = wd.execute("return JSON.parse(localStorage.getItem('halvex_client_custom_paths') || '{}').hermes;")
    check(custom == hermes, "the running Hermes' path is captured and saved: %s" % custom)
    wd.wait_for("return document.querySelector('[data-client=hermes]').textContent.includes('手动指定路径');",
                seconds=20, what="Hermes bound by its custom path")
    check(True, "detection reran and shows Hermes with its custom path")

    # Launch Codex from the plan.
    plan = text_plan(wd)
    toast = launch_from_plan(wd, "codex")
    check(toast["title"] == "⚡ 极速启动成功", "Codex launched: %s" % toast.get("message"))
    with open(os.path.join(home, ".codex", "config.toml"), encoding="utf-8") as f:
        config = f.read()
    check(gateway in config, "config.toml points at the sandbox gateway (%s)" % gateway)
    with open(os.path.join(home, ".codex", "auth.json"), encoding="utf-8") as f:
        check(plan["key"] in f.read(), "auth.json carries the plan's key")
    check(wait_for_file(started), "the stand-in codex was started")
    check(bound_plan(wd, "codex") == plan["id"], "the Codex card is bound to the plan")

    # Diagnostics with the sandbox up: Hermes (installed by capture, never configured by this program) is
    # not managed: listed as such, never a failure, and the repair leaves its files alone.
    finished = "return window.__appStore.diagnostics.every((d) => d.status === 'success' || d.status === 'failed');"
    results = "return Object.fromEntries(window.__appStore.diagnostics.map((d) => [d.id, [d.status, d.detail]]));"
    wd.execute("window.__alerts = []; window.alert = (t) => window.__alerts.push(String(t));"
               "window.__appStore.setActiveModal('diagnostics'); return 1;")
    wd.wait_for("return !!document.querySelector('[data-diag]');", seconds=10, what="the diagnostics modal")

    def diagnose(what):
        click_text(wd, "button", "开始全面体检")
        time.sleep(0.5)
        wd.wait_for(finished, seconds=60, what=what)
        return wd.execute(results)

    up = diagnose("diagnostics finished")
    check(up["diag-network"][0] == "success" and up["diag-port"][0] == "success",
          "cloud and gateway answer with the sandbox up: %s / %s" % (up["diag-network"][1], up["diag-port"][1]))
    check(up["diag-quota"][0] == "success", "the default plan has quota: %s" % up["diag-quota"][1])
    detail = up["diag-config"][1]
    check(up["diag-config"][0] == "success" and "未托管" in detail and "Hermes" in detail.split("未托管", 1)[1],
          "the launched Codex is current and the never-configured Hermes is listed as not managed: %s" % detail)
    run.shot("diagnostics-up.png")
    click_text(wd, "button", "一键修复自愈")
    wd.wait_for("return window.__alerts.length > 0;", seconds=60, what="the repair's alert")
    check(wd.execute(results)["diag-config"][0] == "success", "after the repair every managed client is current")
    check(not os.path.exists(os.path.join(home, ".hermes", "config.yaml")),
          "the repair wrote no file of the unmanaged Hermes")

    sandbox.terminate()
    sandbox.wait(10)
    down = diagnose("diagnostics finished again")
    check(down["diag-network"][0] == "failed" and down["diag-port"][0] == "failed",
          "with the sandbox stopped cloud and gateway fail: %s / %s" % (down["diag-network"][1], down["diag-port"][1]))
    check(down["diag-config"][0] == "success", "the clients' files still point at the gateway")
    run.shot("diagnostics-down.png")


def main():
    return run_test("launch", __doc__, "vornic-e2e-launch-", launch)


if __name__ == "__main__":
    sys.exit(main())
