#!/usr/bin/env python3
"""Idle CPU of the desktop program: the window shown and idle, then hidden to the tray.

Under its own Xvfb, with a throwaway HOME, WebKitWebDriver starts the window program; the page is
pointed at the sandbox cloud and signed in with its demo account through the modal (so the
store's timers run). Then, for each state, nothing is asked of the page for the whole window: the
CPU time (user + system) of the program and every descendant (WebKit's WebProcess and
NetworkProcess), read from /proc/<pid>/stat, over <seconds> of wall time, as % of one core.

    (a) shown: the window on screen, signed in, idle        goal <= 1 %
    (b) hidden: after the close_window command (tray)        goal <= 0.2 %

A benchmark: it exits non-zero only when it could not measure, never for a missed goal.

Usage: measure.py <vornic-ai-desktop> [seconds, default 30]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "e2e", "desktop"))
from test_desktop import Failure, WebDriver, dismiss_start_up_dialogs, free_port, sign_in, start_sandbox, start_xvfb, visible_windows  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
SETTLE = 5.0  # seconds after each change of state before measuring (loads, the window's fade)


def process_table():
    """{pid: (ppid, comm, CPU ticks)}; CPU ticks = utime + stime + cutime + cstime, so the time of
    a descendant that ended and was reaped during a measurement stays counted in its parent."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
        except OSError:
            continue
        comm = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()  # fields[0] is field 3 (state)
        table[int(entry)] = (int(fields[1]), comm, sum(int(v) for v in fields[11:15]))
    return table


def tree(table, root):
    children = {}
    for pid, (ppid, _, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in table:
            out.append(pid)
            todo.extend(children.get(pid, []))
    return out


def find_app(driver_pid, exe):
    """The window program among WebKitWebDriver's descendants."""
    target = os.path.realpath(exe)
    for pid in tree(process_table(), driver_pid):
        try:
            if os.path.realpath("/proc/%d/exe" % pid) == target:
                return pid
        except OSError:
            pass
    return None


def measure(app_pid, seconds):
    """(% of one core for the whole tree, [(comm, % of one core)] per process)."""
    before = process_table()
    start = time.monotonic()
    time.sleep(seconds)
    after = process_table()
    wall = time.monotonic() - start
    if app_pid not in after:
        raise Failure("the program ended during the measurement")
    per_process = []
    total = 0
    for pid in tree(after, app_pid):
        ticks = after[pid][2] - (before[pid][2] if pid in before and before[pid][1] == after[pid][1] else 0)
        total += ticks
        per_process.append((after[pid][1], 100.0 * ticks / TICK / wall))
    return 100.0 * total / TICK / wall, per_process


def report(name, goal, result, seconds):
    percent, per_process = result
    parts = ", ".join("%s %.2f" % (comm, p) for comm, p in per_process)
    load = os.getloadavg()
    print("%-7s %6.2f %% of one core over %g s (goal <= %g %%: %s)  [%s]  load average %.2f %.2f %.2f"
          % (name, percent, seconds, goal, "ok" if percent <= goal else "OVER", parts, *load))


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    app = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 30.0
    for tool in ("Xvfb", "WebKitWebDriver", "xdotool"):
        if shutil.which(tool) is None:
            print("idle bench: %s is missing (scripts/install-deps.sh installs it)" % tool)
            return 1
    work = tempfile.mkdtemp(prefix="vornic-idle-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, HOME=home)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    port = free_port()
    driver_log = open(os.path.join(work, "driver.log"), "w")
    driver = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env, stdout=driver_log,
                              stderr=subprocess.STDOUT)
    wd = WebDriver(port)
    sandbox = None
    failed = False
    try:
        sandbox, api = start_sandbox()
        wd.wait_ready()
        wd.start(app)
        wd.wait_for("return document.readyState === 'complete' && typeof window.__VORNIC__ === 'object';",
                    what="the page")
        app_pid = find_app(driver.pid, app)
        if app_pid is None:
            raise Failure("the window program's process was not found under WebKitWebDriver")
        sign_in(wd, api)
        wd.wait_for("const b = document.querySelector('[data-testid=\"plan-count\"]'); return b && b.textContent;",
                    what="the account's plans")
        dismiss_start_up_dialogs(wd, seconds=5)  # the account's own notices
        shot = os.environ.get("IDLE_SHOT")  # a picture of the shown state, for a person to check
        if shot:
            subprocess.run(["import", "-window", "root", shot], env=env, check=False)
        if len(visible_windows(display)) != 1:
            raise Failure("the window is not on screen")
        print("idle bench: signed in to the sandbox cloud; %s, pid %d, %g s per state, CPU clock tick %g ms"
              % (os.path.basename(app), app_pid, seconds, 1000.0 / TICK))

        time.sleep(SETTLE)
        report("shown", 1.0, measure(app_pid, seconds), seconds)

        ok, value = wd.invoke("close_window")
        if not ok:
            raise Failure("close_window failed: %s" % value)
        time.sleep(SETTLE)
        if visible_windows(display):
            raise Failure("the window did not hide")
        report("hidden", 0.2, measure(app_pid, seconds), seconds)
        # The page stops rendering only when the web view tells it that it is hidden.
        print("page visibility while hidden: %s" % wd.execute("return document.visibilityState;"))

        try:  # the process may end before the driver's answer comes back
            wd.execute("setTimeout(() => window.__VORNIC__.invoke('exit_app'), 0); return 1;")
        except Failure:
            pass
    except Exception as error:  # a WebDriver error, a time-out, the program gone
        failed = True
        print("idle bench: could not measure: %s: %s" % (type(error).__name__, error))
        path = os.path.join(work, "driver.log")
        with open(path, errors="replace") as f:
            print("---- driver.log (the program's output)\n" + f.read()[-3000:])
    finally:
        try:
            if wd.session:
                wd.request("DELETE", wd.s(""), timeout=5)
        except Exception:
            pass
        for proc in (driver, sandbox):
            if proc is None:
                continue
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
        xvfb.terminate()
        xvfb.wait()
        driver_log.close()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
