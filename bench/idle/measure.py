#!/usr/bin/env python3
"""Idle CPU of the desktop program: the window shown and idle, then hidden to the tray.

Under its own Xvfb, with a throwaway HOME, WebKitWebDriver starts the window program; the page is
pointed at the sandbox cloud and signed in with its demo account through the modal (so the
store's timers run). Then, for each state, nothing is asked of the page for the whole window: the
CPU time (user + system) of the program and every descendant (WebKit's WebProcess and
NetworkProcess), read from /proc/<pid>/stat, over <seconds> of wall time, as % of one core;
IDLE_ROUNDS (default 3) windows per state after IDLE_SETTLE seconds (default 30); their mean counts.
This machine is a virtual one that reports no steal time: time the host takes the CPU away from a
running thread counts as that thread's, hence the rounds.

    (a) shown: the window on screen, signed in, idle        goal <= 1 %
    (b) hidden: after the close_window command (tray)        goal <= 0.2 %
    (c) floor (with IDLE_FLOOR=<bench/startup floor program>): a bare WebKitGTK window showing one
        line of text that changes every second, the reference for (a)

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
from harness import Failure, WebDriver, dismiss_start_up_dialogs, free_port, sign_in, start_sandbox, start_xvfb, visible_windows  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
# Seconds after each change of state before measuring: idle is the state a program spends hours in,
# not the work a change of state sets off (the first loads after sign-in, the JIT, the collection of
# the garbage they leave, the window's fade and the release of its frames when hidden).
SETTLE = float(os.environ.get("IDLE_SETTLE", "30"))
ROUNDS = int(os.environ.get("IDLE_ROUNDS", "3"))  # windows of <seconds> per state; their mean counts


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


def report(name, goal, results, seconds):
    """One line per state: the mean over the rounds (the CPU time of all of them over their whole
    time, so a 10 ms clock tick weighs less), then every round with its processes."""
    mean = sum(r[0] for r in results) / len(results)
    rounds = "; ".join("%.2f [%s]" % (percent, ", ".join("%s %.2f" % (comm, p) for comm, p in per_process))
                       for percent, per_process in results)
    verdict = "reference" if goal is None else "goal <= %g %%: %s" % (goal, "ok" if mean <= goal else "OVER")
    load = os.getloadavg()
    print("%-7s %6.2f %% of one core over %d x %g s (%s)  rounds: %s  load average %.2f %.2f %.2f"
          % (name, mean, len(results), seconds, verdict, rounds, *load))


def measure_rounds(app_pid, seconds):
    return [measure(app_pid, seconds) for _ in range(ROUNDS)]


# One line of text that changes every second, the shape of the plan card's countdown line (a box
# of fixed height with contained layout, the text positioned inside it).
FLOOR_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:24px;font:14px sans-serif">
<p style="position:relative;height:1.5em;contain:strict;font-size:11px"><span id="t" style="position:absolute;left:16px"></span></p>
<script>
const box = document.getElementById('t');
let left = 4 * 3600 + 12 * 60;
const two = (n) => String(n).padStart(2, '0');
setInterval(() => { left--; box.textContent = 'next reset: ' + Math.floor(left / 3600) + 'h ' + two(Math.floor(left / 60) % 60) + 'm ' + two(left % 60) + 's'; }, 1000);
</script></body></html>
"""


def measure_floor(floor, env, work, seconds):
    """The bare GTK + WebKitGTK floor program showing FLOOR_PAGE, shown, under the same display."""
    page = os.path.join(work, "floor-page")
    os.makedirs(page)
    with open(os.path.join(page, "index.html"), "w") as f:
        f.write(FLOOR_PAGE)
    # the program's own setting for WebKit's memory-pressure monitor, so that the floor does not
    # pay for a thread the program turned off
    proc = subprocess.Popen([floor, page], env=dict(env, WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR="1"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE)
        if proc.poll() is not None:
            raise Failure("the floor program ended")
        return measure_rounds(proc.pid, seconds)
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()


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
        print("idle bench: signed in to the sandbox cloud; %s, pid %d, %d x %g s per state after %g s to settle,"
              " CPU clock tick %g ms" % (os.path.basename(app), app_pid, ROUNDS, seconds, SETTLE, 1000.0 / TICK))

        time.sleep(SETTLE)
        report("shown", 1.0, measure_rounds(app_pid, seconds), seconds)

        ok, value = wd.invoke("close_window")
        if not ok:
            raise Failure("close_window failed: %s" % value)
        time.sleep(SETTLE)
        if visible_windows(display):
            raise Failure("the window did not hide")
        report("hidden", 0.2, measure_rounds(app_pid, seconds), seconds)
        # The page stops rendering only when the web view tells it that it is hidden.
        print("page visibility while hidden: %s" % wd.execute("return document.visibilityState;"))

        try:  # the process may end before the driver's answer comes back
            wd.execute("setTimeout(() => window.__VORNIC__.invoke('exit_app'), 0); return 1;")
        except Failure:
            pass

        floor = os.environ.get("IDLE_FLOOR")
        if floor:
            report("floor", None, measure_floor(floor, env, work, seconds), seconds)
            print("        (floor: a bare GTK + WebKitGTK window, same size and display, showing one line of text that"
                  " changes every second: the least a shown countdown with seconds costs in this web engine)")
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
