"""What the desktop end-to-end tests share: Xvfb, WebKitWebDriver driving the real window, the
sandbox cloud on free ports, signing in with its demo account, and one run's throwaway folders.

A test's main is `run_test(...)` with a body that gets a `DesktopRun` and the app's path: the run
starts what the body asks for (`start_sandbox`, `start_app`, `own`) and stops all of it afterwards,
last started first, whether the body passed, failed or skipped.
"""
import base64
import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ARTIFACTS = os.path.join(ROOT, "e2e", "artifacts")
EMAIL, PASSWORD = "demo@vornic.local", "vornic-demo-2026"
DEMO_TOKEN = "sbx_demo_token_for_tests_only"

# Waits after a sign-in: the title bar's badge turns VIP (the account's plans loaded, a moment after
# the sign-in itself), or the page's store holds the signed-in user and the plans.
ACCOUNT_IS_VIP = ("const a = document.querySelector('[data-testid=\"account\"]'); "
                  "return a && a.textContent.includes('VIP') && a.textContent;")
STORE_HAS_PLANS = ("return window.__appStore && window.__appStore.user.isLoggedIn && "
                   "window.__appStore.plans.length > 0;")
STORE_READY = "return document.readyState === 'complete' && !!window.__appStore;"


class Failure(Exception):
    pass


class Skipped(Exception):
    """The body cannot run in this build; the reason is printed and the test counts as skipped."""


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("  ok   " + message)


def until(probe, seconds=30, what="condition", ignore=()):
    """The first true value `probe()` answers within `seconds` (errors in `ignore` count as no answer)."""
    deadline = time.time() + seconds
    value = None
    while time.time() < deadline:
        try:
            value = probe()
        except ignore:
            value = None
        if value:
            return value
        time.sleep(0.3)
    raise Failure("timed out waiting for %s (last %r)" % (what, value))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_executable(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    deadline = time.time() + 20
    while not number.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        xvfb.kill()
        raise Failure("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


class WebDriver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                return json.loads(response.read() or b"null")["value"]
        except urllib.error.HTTPError as error:
            payload = error.read().decode(errors="replace")
            raise Failure("WebDriver %s %s failed: %s" % (method, path, payload))

    def wait_ready(self, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                self.request("GET", "/status", timeout=2)
                return
            except Exception:
                time.sleep(0.2)
        raise Failure("WebKitWebDriver did not answer")

    def start(self, binary):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
        value = self.request("POST", "/session", caps, timeout=120)
        self.session = value["sessionId"]

    def s(self, path):
        return "/session/%s%s" % (self.session, path)

    def execute(self, script, *args):
        return self.request("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.request("POST", self.s("/execute/async"), {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls the page's global invoke; returns (ok, value or failure text)."""
        script = ("const done = arguments[arguments.length - 1];"
                  "window.__VORNIC__.invoke(arguments[0], arguments[1]).then("
                  "  (value) => done({ ok: true, value }),"
                  "  (error) => done({ ok: false, error: String(error) }));")
        answer = self.execute_async(script, command, args if args is not None else {})
        return (True, answer["value"]) if answer["ok"] else (False, answer["error"])

    def find(self, css):
        value = self.request("POST", self.s("/element"), {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, css):
        self.request("POST", self.s("/element/%s/click" % self.find(css)), {})

    def type(self, css, text):
        self.request("POST", self.s("/element/%s/value" % self.find(css)), {"text": text})

    def wait_for(self, script, *args, seconds=30, what="condition"):
        """The first true value `script` (run with `args`) answers within `seconds`."""
        return until(lambda: self.execute(script, *args), seconds, what)

    def screenshot(self, path):
        data = self.request("GET", self.s("/screenshot"))
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def end_session(self):
        try:
            if self.session:
                self.request("DELETE", self.s(""), timeout=10)
        except Exception:
            pass


def visible_windows(display):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vornic AI - "],
                         env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return [w for w in out.stdout.split() if w]


def save_window(display, window, name):
    """The window as the X server shows it, saved as e2e/artifacts/<name>; answers the path.
    (WebDriver's own screenshot command stalls with WebKitGTK's shared-memory renderer.)"""
    path = os.path.join(ARTIFACTS, name)
    subprocess.run(["import", "-window", window, path], env=dict(os.environ, DISPLAY=display), check=False)
    return path


def start_sandbox_with_gateway():
    """The sandbox cloud on free ports; returns (process, API URL, gateway URL)."""
    folder = os.path.join(ROOT, "tools", "sandbox-cloud")
    tsx = os.path.join(folder, "node_modules", ".bin", "tsx")
    env = dict(os.environ, SANDBOX_PORT="0", SANDBOX_GATEWAY_PORT="0", SANDBOX_HOST="127.0.0.1")
    proc = subprocess.Popen([tsx, "src/main.ts"], cwd=folder, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True)
    api = gateway = None
    deadline = time.time() + 60
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        if "cloud API: " in line:
            api = line.split("cloud API: ", 1)[1].split()[0]
        if "gateway: " in line:
            gateway = line.split("gateway: ", 1)[1].split()[0]
        if "sandbox-cloud ready" in line:
            return proc, api, gateway
    proc.kill()
    raise Failure("the sandbox cloud did not start")


def start_sandbox():
    """The sandbox cloud on free ports; returns (process, API URL)."""
    proc, api, _ = start_sandbox_with_gateway()
    return proc, api


def sandbox_call(api, path, body=None, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(api + path, data=data, method="POST" if data is not None else "GET", headers=headers)
    with urllib.request.urlopen(req, timeout=15) as response:
        return json.loads(response.read())["data"]


def quiet_sandbox(api):
    """No update dialog and no notice pop-ups over the page; answers the notice ids."""
    sandbox_call(api, "/__sandbox/scenario", {"name": "update-version", "params": {"hasUpdate": False}})
    sandbox_call(api, "/api/v1/client/notifications", {"all": True}, token=DEMO_TOKEN)
    return [n["id"] for n in sandbox_call(api, "/api/v1/client/notifications")["notifications"]]


def point_page_at(wd, api, notices_read=None, seconds=30):
    """Points the page at the sandbox cloud at `api` (and, given them, marks the notice ids read on this
    machine), reloads it and waits for the reloaded page's sign-in button."""
    # The marker tells the reloaded page from the old one, which may still answer for a moment.
    wd.execute("window.__e2eBeforeReload = true; localStorage.setItem('halvex_custom_api_base', arguments[0]);"
               "if (arguments[1] !== null) localStorage.setItem('halvex_local_notif_reads', arguments[1]);"
               "location.reload(); return 1;", api, None if notices_read is None else json.dumps(notices_read))
    wd.wait_for("return !window.__e2eBeforeReload && document.readyState === 'complete' &&"
                " !!document.querySelector('[data-testid=\"sign-in-button\"]');",
                seconds=seconds, what="the page after reload")


def open_quietly(wd, api, seconds=30):
    """The page on the sandbox cloud with nothing over it at start: no update offer, every notice read."""
    point_page_at(wd, api, quiet_sandbox(api), seconds)


def dismiss_start_up_dialogs(wd, seconds=10):
    """A moment after the page loads, the sandbox cloud's update offer (its start-up version check)
    and its notice pop-ups open over everything. Waits for them (until both were answered or
    `seconds` passed) and closes them as a person would: "later" for the update, close for the notices."""
    dialogs = {"update": '[data-testid="update-later"]', "notice": '[data-testid="popup-close"]'}
    answered = set()
    deadline = time.time() + seconds
    while time.time() < deadline and len(answered) < len(dialogs):
        for name, css in dialogs.items():  # the update dialog lies above the notices
            if wd.execute("return !!document.querySelector(arguments[0]);", css):
                try:
                    wd.click(css)
                    answered.add(name)
                except Failure:  # covered by the other one, which opened just now
                    pass
                break
        time.sleep(0.3)
    return answered


def sign_in(wd, api=None, signed_in=ACCOUNT_IS_VIP):
    """Signs in with the sandbox's demo account through the sign-in modal, as a person would, and
    answers what `signed_in` answers once true. With `api`, points the page at that sandbox cloud
    first and closes the start-up dialogs it opens."""
    if api is not None:
        point_page_at(wd, api)
        dismiss_start_up_dialogs(wd)
    wd.wait_for("return !!document.querySelector('[data-testid=\"sign-in-button\"]');", what="the sign-in button")
    wd.click('[data-testid="sign-in-button"]')
    wd.wait_for("return !!document.querySelector('input[name=\"email\"]');", what="the sign-in modal")
    wd.type('input[name="email"]', EMAIL)
    wd.type('input[name="password"]', PASSWORD)
    wd.click('form button[type="submit"]')
    return wd.wait_for(signed_in, what="the signed-in page")


def text_plan(wd):
    """The account's first text plan (else its first plan): {id, key}."""
    return wd.execute("const s = window.__appStore; const p = s.plans.find((x) => x.modality === 'text' ||"
                      " !String(x.id).includes('image')) || s.plans[0]; return { id: p.id, key: p.apiKey };")


def launch_from_plan(wd, client):
    """Clicks the launch button of `client`'s card in the launch modal; answers the toast it ends with."""
    wd.execute("document.querySelector(arguments[0]).click(); return 1;",
               '[data-client="%s"] [data-action=launch]' % client)
    wd.wait_for("const t = window.__appStore.toast; return t && (t.title === '⚡ 极速启动成功' || t.type === 'error') && t;",
                seconds=40, what="launch toast")
    return wd.execute("return window.__appStore.toast;")


def bound_plan(wd, client):
    return wd.execute("return window.__appStore.clients.find((c) => c.id === arguments[0]).boundPlanId;", client)


def wait_for_file(path, seconds=10):
    deadline = time.time() + seconds
    while not os.path.exists(path) and time.time() < deadline:
        time.sleep(0.2)
    return os.path.exists(path)


def stop(proc, seconds=5):
    proc.terminate()
    try:
        proc.wait(seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class DesktopRun:
    """One test's run: a throwaway work folder with a HOME in it, and everything started for it."""

    def __init__(self, prefix):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.work, "home")
        os.makedirs(self.home)
        self.logs = []  # files in the work folder whose ends are printed on a failure
        self.on_failure = []  # more to print on a failure
        self.cleanups = []
        self.display = self.env = self.wd = None

    def own(self, proc):
        """Stops `proc` at the end of the run."""
        self.cleanups.append(lambda: stop(proc))
        return proc

    def start_sandbox(self):
        """The sandbox cloud for this run; returns (process, API URL, gateway URL)."""
        proc, api, gateway = start_sandbox_with_gateway()
        self.own(proc)
        return proc, api, gateway

    def app_env(self, extra=None):
        """The app's environment: this run's display and HOME, no folder variables of the real user."""
        # A runtime folder of this run's own: the single-instance socket lives there, so another
        # running copy of the program (a parallel test, a person's own) never takes this start for
        # a second instance.
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ, DISPLAY=self.display, HOME=self.home, VORNIC_AUTOMATION="1", XDG_RUNTIME_DIR=runtime)
        env.update(extra or {})
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "APPDATA", "LOCALAPPDATA", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        return env

    def start_driver(self, extra_env=None):
        """Xvfb and WebKitWebDriver (with the app's environment); answers the driver, not yet in a session."""
        xvfb, self.display = start_xvfb()
        self.own(xvfb)
        self.env = self.app_env(extra_env)
        port = free_port()
        log = open(os.path.join(self.work, "driver.log"), "w")
        self.cleanups.append(log.close)
        self.logs.append("driver.log")
        self.own(subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=self.env, stdout=log,
                                  stderr=subprocess.STDOUT))
        self.wd = WebDriver(port)
        self.cleanups.append(self.wd.end_session)
        return self.wd

    def start_app(self, binary, extra_env=None):
        """The driver started and its session opened on `binary`: answers the driver."""
        wd = self.start_driver(extra_env)
        wd.wait_ready()
        wd.start(binary)
        return wd

    def shot(self, name, window=None):
        """Saves the main window (or `window`) as e2e/artifacts/<name>; answers the path or None."""
        if window is None:
            windows = visible_windows(self.display)
            if not windows:
                return None
            window = windows[0]
        return save_window(self.display, window, name)

    def report_failure(self, error):
        print("FAIL %s: %s" % (type(error).__name__, error))
        traceback.print_exc()
        for report in self.on_failure:
            report()
        for log in self.logs:
            path = os.path.join(self.work, log)
            if os.path.exists(path):
                print("---- %s" % log)
                with open(path, errors="replace") as f:
                    print(f.read()[-3000:])

    def close(self, failed):
        for cleanup in reversed(self.cleanups):
            try:
                cleanup()
            except Exception as error:
                print("  note clean-up: %s" % error)
        if not failed:
            shutil.rmtree(self.work, ignore_errors=True)


def run_test(label, doc, prefix, body, tools=("Xvfb", "WebKitWebDriver", "xdotool")):
    """A desktop test's main: `body(run, app)` with the app named on the command line, in a fresh
    DesktopRun. Prints "e2e <label>: passed / skipped / FAILED"; answers the exit code."""
    if len(sys.argv) != 2:
        print(doc)
        return 2
    app = os.path.abspath(sys.argv[1])
    for tool in tools:
        if shutil.which(tool) is None:
            print("e2e: %s is missing (scripts/install-deps.sh installs it)" % tool)
            return 1
    os.makedirs(ARTIFACTS, exist_ok=True)
    run = DesktopRun(prefix)
    failed, skipped = False, None
    try:
        body(run, app)
    except Skipped as reason:
        skipped = str(reason)
    except Exception as error:  # a failed check, a WebDriver error or a time-out
        failed = True
        run.report_failure(error)
    finally:
        run.close(failed)
    if skipped:
        print("  skip %s" % skipped)
    print("e2e %s: %s" % (label, "FAILED" if failed else "skipped" if skipped else "passed"))
    return 1 if failed else 0
