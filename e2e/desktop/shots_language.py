#!/usr/bin/env python3
"""Screenshots of the real window in three languages and both themes at the minimum window size: the
plans view signed in, and the texts the page writes itself with the cloud unreachable (the plan store's
failure with its retry, the built-in welcome notice, the sign-in failure) and the agreement overlay.

Starts, through the desktop tests' harness, its own Xvfb, a throwaway HOME, the sandbox cloud and
WebKitWebDriver, which starts `vornic-ai --automation`; the window is shrunk to its minimum and each
shot is taken of the window with ImageMagick's `import`. Fails when an English shot's page text holds
a Chinese character that is neither the cloud's nor a language's own name.

Usage: shots_language.py <path to vornic-ai> [output folder, default /work/shots/page]
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Failure, dismiss_start_up_dialogs, quiet_sandbox, run_test, sign_in,  # noqa: E402
                     until, visible_windows)

DEAD_API = "http://127.0.0.1:9"
HAN = re.compile(r"[\u3400-\u9fff]+")
OWN_NAMES = ("简体中文", "繁體中文", "简", "繁")
DEFAULT_OUT = "/work/shots/page"


def shots(run, app, out):
    os.makedirs(out, exist_ok=True)
    _, api, _ = run.start_sandbox()
    quiet_sandbox(api)
    wd = run.start_app(app)

    def exit_app():  # the app leaves by its own command before the session ends
        try:
            wd.execute("window.__VORNIC__.invoke('exit_app', {}); return 1;")
        except Exception:
            pass
        time.sleep(1)

    run.cleanups.append(exit_app)
    problems = []
    display = run.display
    window = until(lambda: visible_windows(display), 30, "the window")[0]
    xenv = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "windowsize", window, "200", "200"], env=xenv, check=True)
    time.sleep(1)

    def shot(name):
        time.sleep(0.8)
        subprocess.run(["import", "-window", window, os.path.join(out, "window-%s.png" % name)], env=xenv, check=True)

    def english_only(name):
        text = wd.execute("return document.body.innerText;")
        for own in sorted(OWN_NAMES, key=len, reverse=True):
            text = text.replace(own, " ")
        runs = HAN.findall(text)
        if runs:
            problems.append("%s: %s" % (name, runs))

    def reload(storage):
        wd.execute("window.__shotsBeforeReload = true;"
                   "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);"
                   "location.reload(); return 1;", storage)
        wd.wait_for("return !window.__shotsBeforeReload && document.readyState === 'complete' &&"
                    " !!document.querySelector('[data-testid=\"title-bar\"]');", what="the page after reload")

    def set_theme(theme):
        wd.execute("if (window.__appStore.theme !== arguments[0]) window.__appStore.toggleDarkMode(); return 1;", theme)

    def tab(name):
        wd.execute("window.__appStore.setActiveTab(arguments[0]); return 1;", name)
        time.sleep(0.8)

    sign_in(wd, api)
    for locale in ("zh-CN", "zh-TW", "en-US"):
        for theme in ("light", "dark"):
            tag = "%s-%s" % (locale, theme)
            # signed in against the sandbox: the main view
            reload({"halvex_locale": locale, "halvex_custom_api_base": api})
            dismiss_start_up_dialogs(wd, 4)
            set_theme(theme)
            wd.wait_for("return !!document.querySelector('[data-testid=\"plan-count\"]');", what="the plans")
            shot("plans-" + tag)
            token = wd.execute("return localStorage.getItem('halvex_client_token');")

            # the cloud unreachable, signed out
            wd.execute("localStorage.removeItem('halvex_client_token'); return 1;")
            reload({"halvex_custom_api_base": DEAD_API, "halvex_local_notif_reads": "[]"})
            set_theme(theme)
            wd.wait_for("return !!document.querySelector('[data-testid=\"notice-popup\"]');", what="the welcome notice")
            shot("notice-cloud-down-" + tag)
            wd.click('[data-testid="popup-confirm"]')
            tab("shop")
            wd.wait_for("return !!document.querySelector('[data-testid=\"offers-retry\"]');", what="the shop's failure")
            shot("shop-cloud-down-" + tag)
            if locale == "en-US":
                english_only("shop, cloud down")
            wd.click('[data-testid="sign-in-button"]')
            wd.wait_for("return !!document.querySelector('input[name=\"email\"]');", what="the sign-in modal")
            wd.type('input[name="email"]', "someone@example.test")
            wd.type('input[name="password"]', "secret-1")
            wd.click('form button[type="submit"]')
            wd.wait_for("return !!document.querySelector('[data-testid=\"auth-error\"]');", what="the sign-in failure")
            shot("signin-cloud-down-" + tag)
            if locale == "en-US":
                english_only("sign-in, cloud down")
            wd.click('[role="tab"]:nth-child(2)')
            time.sleep(0.3)
            wd.execute("const b = [...document.querySelectorAll('form button[type=\"button\"]')]; b[b.length - 2].click(); return 1;")
            wd.wait_for("return !!document.querySelector('[data-testid=\"terms-overlay\"]');", what="the terms overlay")
            shot("terms-" + tag)
            if locale == "en-US":
                english_only("terms")
            wd.execute("localStorage.setItem('halvex_client_token', arguments[0]); return 1;", token)
    if problems:
        raise Failure("Chinese in English shots:\n" + "\n".join(problems))
    print("shots in %s" % out)


def main():
    # The optional output folder is this script's own argument; the harness takes the app's path.
    out = sys.argv.pop(2) if len(sys.argv) == 3 else DEFAULT_OUT
    return run_test("language shots", __doc__, "vornic-shots-", lambda run, app: shots(run, app, out),
                    tools=("Xvfb", "WebKitWebDriver", "xdotool", "import"))


if __name__ == "__main__":
    sys.exit(main())
