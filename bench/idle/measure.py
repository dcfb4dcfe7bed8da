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

    (a) shown: the window on screen, signed in, idle        goal <= 1.2 x the floor (c)
    (b) hidden: after the close_window command (tray)        goal <= 0.1 %
    (c) floor (with IDLE_FLOOR=<bench/startup floor program>): a bare WebKitGTK window showing one
        line of text that changes every second, the reference for (a), measured in the same run
    (d) floor+: (c) and the requests the page must make whatever it shows (the plan reload with the
        balance every 30 s, the heartbeat every 45 s) to the same sandbox cloud: the floor of the same
        duties, measured because the reloads are part of (a)
    (e) floor-h: the floor program hidden, its page empty but for the requests the hidden program makes
        (the plan reload without the unseen balance, the heartbeat): the floor of (b); where it lies
        above the 0.1 % goal, the goal is below what the bare engine costs for those requests alone
    the ratios shown / floor (the goal's), shown / floor+ and hidden / floor-h are printed last.
    The floors run beside the program, each on a display of its own, and every round measures the
    program and its floors over the same window of time: the host's load, which changes from minute
    to minute on this virtual machine, weighs on both sides of a ratio alike.

After the measured rounds of (a) and of (b), a breakdown of what the page does over IDLE_COUNT_SECONDS
(default 60; 0 leaves it out), per minute: the native commands it sends, the cloud requests, the
items it writes to its local storage, the timer callbacks that ran, the animation frames asked for, and the changes to its document (the
5-hour countdown's text apart from the rest). The counters are wrapped around the page's globals
from the outside for that window only (they are not part of the program) and removed before the next
measurement.

A benchmark: it exits non-zero only when it could not measure, never for a missed goal.

Usage: measure.py <vornic-ai-desktop> [seconds, default 30]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "e2e", "desktop"))
from harness import DEMO_TOKEN, Failure, WebDriver, dismiss_start_up_dialogs, free_port, sign_in, start_sandbox, start_xvfb, visible_windows  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
# Seconds after each change of state before measuring: idle is the state a program spends hours in,
# not the work a change of state sets off (the first loads after sign-in, the JIT, the collection of
# the garbage they leave, the window's fade and the release of its frames when hidden).
SETTLE = float(os.environ.get("IDLE_SETTLE", "30"))
ROUNDS = int(os.environ.get("IDLE_ROUNDS", "3"))  # windows of <seconds> per state; their mean counts
COUNT_SECONDS = float(os.environ.get("IDLE_COUNT_SECONDS", "60"))  # the breakdown's window per state
SHOWN_GOAL_RATIO = 1.2  # shown, at most this many times the floor measured in the same run
HIDDEN_GOAL = 0.1  # hidden, % of one core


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


def measure_together(pids, seconds):
    """{name: (% of one core for the tree of pids[name], [(comm, % of one core)] per process)}, all
    over the same wall-clock window: the host's changing load (this machine is a virtual one) then
    weighs on the program and its floors alike."""
    before = process_table()
    start = time.monotonic()
    time.sleep(seconds)
    after = process_table()
    wall = time.monotonic() - start
    out = {}
    for name, root in pids.items():
        if root not in after:
            raise Failure("%s ended during the measurement" % name)
        per_process = []
        total = 0
        for pid in tree(after, root):
            ticks = after[pid][2] - (before[pid][2] if pid in before and before[pid][1] == after[pid][1] else 0)
            total += ticks
            per_process.append((after[pid][1], 100.0 * ticks / TICK / wall))
        out[name] = (100.0 * total / TICK / wall, per_process)
    return out


def measure_rounds_together(pids, seconds):
    """ROUNDS windows of `seconds`, each measuring every tree at once: {name: [round results]}."""
    rounds = [measure_together(pids, seconds) for _ in range(ROUNDS)]
    return {name: [r[name] for r in rounds] for name in pids}


def report(name, goal, results, seconds):
    """One line per state: the mean over the rounds (the CPU time of all of them over their whole
    time, so a 10 ms clock tick weighs less), then every round with its processes."""
    mean = mean_of(results)
    rounds = "; ".join("%.2f [%s]" % (percent, ", ".join("%s %.2f" % (comm, p) for comm, p in per_process))
                       for percent, per_process in results)
    verdict = "reference" if goal is None else goal if isinstance(goal, str) else "goal <= %g %%: %s" % (goal, "ok" if mean <= goal else "OVER")
    load = os.getloadavg()
    print("%-7s %6.2f %% of one core over %d x %g s (%s)  rounds: %s  load average %.2f %.2f %.2f"
          % (name, mean, len(results), seconds, verdict, rounds, *load))


# Counters wrapped around the page's globals from the outside (WebDriver runs this in the page's
# world): the native invoke core serialises each request with the global JSON.stringify, the cloud
# client calls the global fetch, timers and animation frames go through the global functions.
# Timers and frames already pending when the counters go in are counted when they run again only if
# they are set again (setInterval callbacks created before are not seen: the tick is counted through
# what it does).
COUNTERS_ON = r"""
if (window.__idleCounts) window.__idleCounts.stop();
const c = { native: {}, cloud: {}, stored: {}, timers: 0, frames: 0, countdown: 0, other: 0, started: performance.now() };
const add = (map, key) => { map[key] = (map[key] || 0) + 1; };
const saved = { stringify: JSON.stringify, fetch: window.fetch, setTimeout: window.setTimeout,
                setInterval: window.setInterval, raf: window.requestAnimationFrame, setItem: Storage.prototype.setItem };
JSON.stringify = function (value, ...rest) {
  if (value && typeof value === 'object' && typeof value.id === 'number' && typeof value.command === 'string' && 'args' in value)
    add(c.native, value.command);
  return saved.stringify.call(this, value, ...rest);
};
window.fetch = function (input, init) {
  try { add(c.cloud, new URL(typeof input === 'string' ? input : input.url, location.href).pathname); } catch (e) { add(c.cloud, '?'); }
  return saved.fetch.call(this, input, init);
};
const counted = (fn) => typeof fn === 'function' ? function (...a) { c.timers++; return fn.apply(this, a); } : fn;
window.setTimeout = function (fn, ...rest) { return saved.setTimeout.call(window, counted(fn), ...rest); };
window.setInterval = function (fn, ...rest) { return saved.setInterval.call(window, counted(fn), ...rest); };
window.requestAnimationFrame = function (fn) { c.frames++; return saved.raf.call(window, fn); };
Storage.prototype.setItem = function (key, value) { add(c.stored, key); return saved.setItem.call(this, key, value); };
const inCountdown = (node) => { const el = node && (node.nodeType === 1 ? node : node.parentElement); return !!(el && el.closest('[data-testid="quota-countdown"]')); };
const observer = new MutationObserver((records) => { for (const r of records) { if (inCountdown(r.target)) c.countdown++; else c.other++; } });
observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
c.stop = () => {
  observer.disconnect();
  JSON.stringify = saved.stringify; window.fetch = saved.fetch; window.setTimeout = saved.setTimeout;
  window.setInterval = saved.setInterval; window.requestAnimationFrame = saved.raf; Storage.prototype.setItem = saved.setItem;
  delete window.__idleCounts;
};
window.__idleCounts = c;
return 1;
"""

COUNTERS_OFF = r"""
const c = window.__idleCounts;
if (!c) return null;
c.stop();
return { native: c.native, cloud: c.cloud, stored: c.stored, timers: c.timers, frames: c.frames, countdown: c.countdown,
         other: c.other, ms: performance.now() - c.started };
"""


def breakdown(wd, name):
    """What the page does in COUNT_SECONDS of idle, per minute (see COUNTERS_ON)."""
    if COUNT_SECONDS <= 0:
        return
    wd.execute(COUNTERS_ON)
    time.sleep(COUNT_SECONDS)
    c = wd.execute(COUNTERS_OFF)
    if not c:
        print("%-7s breakdown: the page was loaded again during the count" % name)
        return
    per_minute = 60000.0 / c["ms"]
    spread = lambda m: ", ".join("%s %.1f" % (k, v * per_minute) for k, v in sorted(m.items())) or "none"
    print("%-7s per minute over %.0f s: native commands [%s]; cloud requests [%s]; stored items written [%s];"
          " timer callbacks %.1f; animation frames %.1f; document changes: countdown %.1f, other %.1f"
          % (name, c["ms"] / 1000.0, spread(c["native"]), spread(c["cloud"]), spread(c["stored"]), c["timers"] * per_minute,
             c["frames"] * per_minute, c["countdown"] * per_minute, c["other"] * per_minute))


def mean_of(results):
    return sum(r[0] for r in results) / len(results)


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


# The requests the page must make whatever it shows: the plan reload with the balance every 30 s and
# the heartbeat every 45 s, to the same sandbox cloud with a token of the same account. Added to
# FLOOR_PAGE, they make the floor of the same duties: the bare engine doing only what is prescribed.
FLOOR_REQUESTS = """<script>
const api = %(api)s, auth = { Authorization: 'Bearer ' + %(token)s };
let seen = {};
const get = (path) => fetch(api + path, { headers: auth }).then((r) => r.text()).then((t) => {
  if (seen[path] !== t) { seen[path] = t; JSON.parse(t); } }).catch(() => {});
const reload = () => { get('/api/v1/user/subscriptions'); if (%(balance)s) get('/api/v1/user/me'); };
const beat = () => fetch(api + '/api/v1/client/heartbeat', { method: 'POST',
  headers: Object.assign({ 'X-Client-Version': 'DesktopClient-v1.0' }, auth) }).catch(() => {});
reload(); beat(); setInterval(reload, 30000); setInterval(beat, 45000);
</script>"""


# The hidden floor's page shows nothing: the hidden program draws and ticks nothing either.
EMPTY_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body></body></html>
"""


def floor_page(api=None, token=None, shown=True):
    """FLOOR_PAGE, and with `api` the prescribed requests. Not `shown`: the empty page with the
    requests the hidden program makes (the plan reload without the balance nobody sees, the heartbeat)."""
    if api is None:
        return FLOOR_PAGE
    requests = FLOOR_REQUESTS % {"api": json.dumps(api), "token": json.dumps(token),
                                 "balance": "true" if shown else "false"}
    return (FLOOR_PAGE if shown else EMPTY_PAGE).replace("</body>", requests + "</body>")


class Floors:
    """The floor programs, each on a display of its own (an X server is no part of what is
    measured, and a window on top of the program's would hide it), measured beside the program."""

    def __init__(self, program, env, work):
        self.program, self.env, self.work = program, env, work
        self.running = {}  # name: (floor process, its Xvfb)

    def start(self, name, page_text, hidden=False):
        page = os.path.join(self.work, "floor-" + "".join(c if c.isalnum() else "-" for c in name))
        os.makedirs(page)
        with open(os.path.join(page, "index.html"), "w") as f:
            f.write(page_text)
        xvfb, display = start_xvfb()
        # the program's own setting for WebKit's memory-pressure monitor, so that the floor does not
        # pay for a thread the program turned off
        env = dict(self.env, DISPLAY=display, WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR="1")
        if hidden:
            env["FLOOR_HIDE_AFTER_LOAD"] = "1"
        proc = subprocess.Popen([self.program, page], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.running[name] = (proc, xvfb)

    def pids(self):
        for name, (proc, _) in self.running.items():
            if proc.poll() is not None:
                raise Failure("the floor program %s ended" % name)
        return {name: proc.pid for name, (proc, _) in self.running.items()}

    def stop(self):
        for proc, xvfb in self.running.values():
            for p in (proc, xvfb):
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        self.running = {}


def ratio_line(what, ours, floor, goal=None):
    ratio = mean_of(ours) / mean_of(floor) if mean_of(floor) > 0 else float("inf")
    verdict = "" if goal is None else " (goal <= %g x: %s)" % (goal, "ok" if ratio <= goal else "OVER")
    print("ratio   %s %.2f %% / %.2f %% = %.2f x%s" % (what, mean_of(ours), mean_of(floor), ratio, verdict))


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
    # A runtime folder of its own: the program runs one instance per runtime folder, and one already
    # running on this machine (a person's, another test's) would take the bench's start as a second one.
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=runtime)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    port = free_port()
    driver_log = open(os.path.join(work, "driver.log"), "w")
    driver = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env, stdout=driver_log,
                              stderr=subprocess.STDOUT)
    wd = WebDriver(port)
    floors = Floors(os.environ["IDLE_FLOOR"], env, work) if os.environ.get("IDLE_FLOOR") else None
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

        if floors:
            floors.start("floor", FLOOR_PAGE)
            floors.start("floor+", floor_page(api, DEMO_TOKEN))
        time.sleep(SETTLE)
        shown_all = measure_rounds_together(dict(shown=app_pid, **(floors.pids() if floors else {})), seconds)
        shown = shown_all["shown"]
        report("shown", "goal <= %g x the floor: see the ratio" % SHOWN_GOAL_RATIO, shown, seconds)
        if floors:
            report("floor", None, shown_all["floor"], seconds)
            print("        (floor: a bare GTK + WebKitGTK window, same size, on a display of its own, showing one line of"
                  " text that changes every second: the least a shown countdown with seconds costs in this web engine)")
            report("floor+", None, shown_all["floor+"], seconds)
            print("        (floor+: the same window and line, and the requests the page must make: the plan reload with"
                  " the balance every 30 s and the heartbeat every 45 s, to the same sandbox cloud)")
        breakdown(wd, "shown")
        if floors:
            floors.stop()

        ok, value = wd.invoke("close_window")
        if not ok:
            raise Failure("close_window failed: %s" % value)
        if floors:
            floors.start("floor-h", floor_page(api, DEMO_TOKEN, shown=False), hidden=True)
        time.sleep(SETTLE)
        if visible_windows(display):
            raise Failure("the window did not hide")
        hidden_all = measure_rounds_together(dict(hidden=app_pid, **(floors.pids() if floors else {})), seconds)
        hidden = hidden_all["hidden"]
        report("hidden", HIDDEN_GOAL, hidden, seconds)
        if floors:
            report("floor-h", None, hidden_all["floor-h"], seconds)
            print("        (floor-h: the same program with its window hidden, an empty page and the requests the hidden"
                  " program makes (the plan reload without the balance, the heartbeat): the least they cost in this"
                  " web engine; the hidden goal of %g %% is %s it)"
                  % (HIDDEN_GOAL, "below" if mean_of(hidden_all["floor-h"]) > HIDDEN_GOAL else "above"))
        # The page stops rendering only when the web view tells it that it is hidden.
        print("page visibility while hidden: %s" % wd.execute("return document.visibilityState;"))
        breakdown(wd, "hidden")
        if floors:
            floors.stop()

        try:  # the process may end before the driver's answer comes back
            wd.execute("setTimeout(() => window.__VORNIC__.invoke('exit_app'), 0); return 1;")
        except Failure:
            pass
        if floors:
            ratio_line("shown / floor   ", shown, shown_all["floor"], SHOWN_GOAL_RATIO)
            ratio_line("shown / floor+  ", shown, shown_all["floor+"])
            ratio_line("hidden / floor-h", hidden, hidden_all["floor-h"])
    except Exception as error:  # a WebDriver error, a time-out, the program gone
        failed = True
        print("idle bench: could not measure: %s: %s" % (type(error).__name__, error))
        path = os.path.join(work, "driver.log")
        with open(path, errors="replace") as f:
            print("---- driver.log (the program's output)\n" + f.read()[-3000:])
    finally:
        if floors:
            floors.stop()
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
