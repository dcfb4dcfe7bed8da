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
import os
import sys

from harness import STORE_READY, Skipped, check, quiet_sandbox, run_test, sign_in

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


def proxy(run, app):
    home = run.home
    _, api, gateway = run.start_sandbox()
    wd = run.start_app(app)
    wd.wait_for(STORE_READY, seconds=40, what="the store")
    ok, answer = wd.invoke("local_gateway_log", {})
    if not ok:
        raise Skipped("this build has no proxy-mode gateway commands (local_gateway_log: %s)" % answer)
    quiet_sandbox(api)
    sign_in(wd, api)
    plan_keys = wd.execute("return window.__appStore.plans.map((p) => p.apiKey).filter(Boolean);")
    check(len(plan_keys) > 0, "signed in to the sandbox; the account has %d plan keys" % len(plan_keys))
    wd.execute("window.__appStore.setActiveTab('settings'); return 1;")
    wd.wait_for("return !!document.querySelector(arguments[0]);", PROXY_SWITCH, seconds=20, what="the proxy switch")

    # On: every synced tool points at the local gateway with its own key; no plan key in any file.
    wd.click(PROXY_SWITCH)
    wd.wait_for("const s = window.__appStore; return s.proxyMode && ['codex', 'opencode', 'clawbot']"
                ".every((t) => s.toolKeys[t]) && !document.querySelector(arguments[0] + '[disabled]');",
                PROXY_SWITCH, seconds=60, what="proxy mode on with three tool keys")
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
    run.shot("proxy-on.png")

    # Off: the service's gateway and the plan key again.
    wd.click(PROXY_SWITCH)
    wd.wait_for("return !window.__appStore.proxyMode && !document.querySelector(arguments[0] + '[disabled]');",
                PROXY_SWITCH, seconds=60, what="proxy mode off")
    default_key = wd.execute("const s = window.__appStore; return (s.plans.find((p) => p.id === s.defaultPlanId) || s.plans[0]).apiKey;")
    for tool, files in TOOL_FILES.items():
        text = "".join(read(home, f) for f in files)
        check(gateway.split("/v1")[0] in text and local_host not in text, "%s's files name the sandbox gateway again" % tool)
        check(default_key in text and keys[tool] not in text, "%s's files hold the plan key again" % tool)

    # Start at login: the XDG autostart entry starts this program.
    entry = os.path.join(home, ".config", "autostart", "vornic-ai.desktop")
    wd.wait_for("return !document.querySelector(arguments[0] + '[disabled]');", LOGIN_SWITCH, seconds=20,
                what="the start-at-login switch")
    # (a toast may lie over the switch for a moment: the click goes to the switch itself)
    click_js = "document.querySelector(arguments[0]).scrollIntoView(); document.querySelector(arguments[0]).click(); return 1;"
    wd.execute(click_js, LOGIN_SWITCH)
    wd.wait_for("const s = window.__appStore.startAtLogin; return s && s.enabled;", seconds=20, what="start at login on")
    written = read(home, ".config/autostart/vornic-ai.desktop")
    # the entry names the window program itself (on Linux `vornic-ai` starts `vornic-ai-desktop`
    # beside it in its own place)
    programs = [os.path.realpath(app), os.path.join(os.path.dirname(os.path.realpath(app)), "vornic-ai-desktop")]
    check(any('Exec="%s"\n' % p in written for p in programs), "the autostart entry starts this program: %r" % written)
    wd.execute(click_js, LOGIN_SWITCH)
    wd.wait_for("const s = window.__appStore.startAtLogin; return s && !s.enabled;", seconds=20, what="start at login off")
    check(not os.path.exists(entry), "turning it off removes the entry")


def main():
    return run_test("proxy", __doc__, "vornic-e2e-proxy-", proxy, tools=("Xvfb", "WebKitWebDriver"))


if __name__ == "__main__":
    sys.exit(main())
