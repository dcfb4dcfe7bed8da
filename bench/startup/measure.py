#!/usr/bin/env python3
"""Start-up benchmark: the floor program and the app, side by side under Xvfb.

For each program, alternated pairs of runs (at least 20) with a fresh HOME each time: the time from spawning the
process to the page's first paint (two animation frames after the page finished loading, the
same signal in both programs), and the peak memory: the sum of VmHWM over the process and all
its descendants (WebKit's WebProcess and NetworkProcess), read one second after the first paint.

The ratios app/floor are taken per pair and reported as a median with their quartiles and range.

Usage: measure.py <floor executable> <page folder for the floor> <vornic-ai> [pairs, default 20]
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "e2e", "desktop"))
from harness import start_xvfb  # noqa: E402


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            pass
    out, todo = [], [pid]
    while todo:
        current = todo.pop()
        out.append(current)
        todo.extend(children.get(current, []))
    return out


def hwm_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_once(command, display):
    home = tempfile.mkdtemp(prefix="vornic-bench-")
    env = dict(os.environ, DISPLAY=display, HOME=home, VORNIC_REPORT_FIRST_PAINT="1")
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    start = time.monotonic() * 1000.0
    process = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    first_paint = None
    deadline = time.time() + 60
    while time.time() < deadline:
        line = process.stderr.readline()
        if not line:
            break
        if line.startswith("vornic-first-paint "):
            first_paint = float(line.split()[1]) - start
            break
    time.sleep(1.0)
    tree = descendants(process.pid)
    peak = sum(hwm_kib(pid) for pid in tree)
    for pid in reversed(tree):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    process.wait()
    subprocess.run(["rm", "-rf", home])
    return first_paint, peak, len(tree)


def spread(values):
    """(lowest, lower quartile, upper quartile, highest) of a sample."""
    ordered = sorted(values)
    quartiles = statistics.quantiles(ordered, n=4) if len(ordered) >= 2 else [ordered[0]] * 3
    return ordered[0], quartiles[0], quartiles[2], ordered[-1]


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    floor, page, app = sys.argv[1], sys.argv[2], sys.argv[3]
    pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    if pairs < 20:
        print("note: %d pairs requested; fewer than 20 cannot settle a 15 %% goal on a shared machine" % pairs)
    xvfb, display = start_xvfb()
    results = {"floor": [], "app": []}
    try:
        run_once([floor, page], display)  # warm the file cache for both
        run_once([app], display)
        # Alternated pairs: floor first in even pairs, app first in odd ones, so that a drift of
        # the machine's load hits both programs alike. Each pair gives one ratio.
        for index in range(pairs):
            order = ("floor", "app") if index % 2 == 0 else ("app", "floor")
            for name in order:
                command = [floor, page] if name == "floor" else [app]
                results[name].append(run_once(command, display))
    finally:
        xvfb.terminate()
        xvfb.wait()
    for name, samples in results.items():
        missing = sum(1 for s in samples if s[0] is None)
        if missing:
            print("%s: %d of %d runs never painted" % (name, missing, len(samples)))
            return 1
        paints = [s[0] for s in samples]
        print("%-5s first paint median %7.1f ms (min %.1f, max %.1f); peak memory median %7.1f MiB over %d processes"
              % (name, statistics.median(paints), min(paints), max(paints),
                 statistics.median(s[1] for s in samples) / 1024.0, samples[0][2]))
    time_ratios = [a[0] / f[0] for a, f in zip(results["app"], results["floor"])]
    memory_ratios = [a[1] / f[1] for a, f in zip(results["app"], results["floor"])]
    for label, ratios, goal in (("start-up", time_ratios, 1.15), ("peak memory", memory_ratios, 1.20)):
        median = statistics.median(ratios)
        low, q1, q3, high = spread(ratios)
        print("%s ratio app/floor over %d alternated pairs: median %.3f (quartiles %.3f-%.3f, range %.3f-%.3f)"
              " goal <= %.2f %s" % (label, len(ratios), median, q1, q3, low, high, goal,
                                    "ok" if median <= goal else "OVER"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
