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
import sys
import time

from harness import (STORE_HAS_PLANS, STORE_READY, bound_plan, check, launch_from_plan, open_quietly, run_test,
                     sign_in, text_plan, wait_for_file, write_executable)


def claude_code(run, app):
    home = run.home
    bin_dir = os.path.join(run.work, "bin")

    # The stand-in terminal writes one JSON line per call: its arguments and its working folder.
    terminal_calls = os.path.join(run.work, "terminal-calls.jsonl")
    write_executable(os.path.join(bin_dir, "x-terminal-emulator"),
                     "#!/usr/bin/env python3\nimport json, os, sys\n"
                     "with open(%r, 'a') as f:\n"
                     "    f.write(json.dumps({'args': sys.argv[1:], 'cwd': os.getcwd()}) + '\\n')\n" % terminal_calls)
    claude = os.path.join(bin_dir, "claude")
    write_executable(claude, "#!/bin/sh\nexit 0\n")

    _, api, gateway = run.start_sandbox()
    wd = run.start_app(app, {"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")})
    wd.wait_for(STORE_READY, seconds=40, what="the store")
    open_quietly(wd, api, seconds=40)
    wd.wait_for(STORE_READY, seconds=40, what="the store after reload")
    sign_in(wd, signed_in=STORE_HAS_PLANS)
    check(True, "signed in to the sandbox with the demo account")

    wd.execute("window.__appStore.openLaunchModal(); return 1;")
    wd.wait_for("return !!document.querySelector('[data-client=\"claude-code\"] [data-action=launch]');", seconds=20,
                what="the Claude Code card")
    found = wd.wait_for("return window.__appStore.clients.find((c) => c.id === 'claude-code').installPath;", seconds=20,
                        what="Claude Code found by detection")
    check(found == claude, "detection finds the stand-in claude on PATH: %s" % found)

    plan = text_plan(wd)
    toast = launch_from_plan(wd, "claude-code")
    run.shot("claude-code-launched.png")
    check(toast["title"] == "⚡ 极速启动成功", "Claude Code launched: %s" % toast.get("message"))

    check(wait_for_file(terminal_calls), "the stand-in terminal was started")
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
    check(bound_plan(wd, "claude-code") == plan["id"], "the Claude Code card is bound to the plan")


def main():
    return run_test("claude code", __doc__, "vornic-e2e-claude-code-", claude_code)


if __name__ == "__main__":
    sys.exit(main())
