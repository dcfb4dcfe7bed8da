#!/usr/bin/env bash
# Command-line start-up: `vornic-ai invoke <command> '{}'` for a trivial command
# (load_codex_quick_config with an empty home) and for one detection pass
# (detect_installed_clients), against the floor of starting any program (/bin/true), measured
# the same way; plus the shared libraries each executable maps. Goal: a trivial command
# returns in at most 15 ms. Run by `make bench` (scripts/bench.sh); RUNS=n (default 41).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
cli="$build/vornic-ai"
if [[ ! -x "$cli" ]]; then
  echo "cli startup bench: $cli missing (make bench builds it)"
  exit 1
fi
for exe in "$cli" "$build/vornic-ai-desktop"; do
  [[ -x "$exe" ]] && printf '%-28s maps %3d shared libraries\n' "$(basename "$exe")" "$(ldd "$exe" | wc -l)"
done
python3 - "$cli" "${RUNS:-41}" <<'PY'
import os, statistics, subprocess, sys, tempfile, time
cli, runs = sys.argv[1], int(sys.argv[2])
home = tempfile.mkdtemp(prefix="vornic-cli-bench-")
env = dict(os.environ, HOME=home)
cases = [("/bin/true (floor)", ["/bin/true"]),
         ("invoke load_codex_quick_config", [cli, "invoke", "load_codex_quick_config", "{}"]),
         ("invoke detect_installed_clients", [cli, "invoke", "detect_installed_clients", "{}"])]
desktop = os.path.join(os.path.dirname(cli), "vornic-ai-desktop")
if os.access(desktop, os.X_OK):  # the same command in the window program, for comparison
    cases.append(("window program: load_codex_quick_config", [desktop, "invoke", "load_codex_quick_config", "{}"]))
def run(argv):
    """(wall ms, CPU ms of the process: user + system)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = (time.perf_counter() - start) * 1000
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("%s exited with %d" % (" ".join(argv), child.returncode))
    return wall, (usage.ru_utime + usage.ru_stime) * 1000
wall = {name: [] for name, _ in cases}
cpu = {name: [] for name, _ in cases}
for _ in range(3):  # warm the page cache
    for _, argv in cases:
        run(argv)
for _ in range(runs):  # interleaved, so that load on the machine hits every case alike
    for name, argv in cases:
        w, c = run(argv)
        wall[name].append(w)
        cpu[name].append(c)
def spread(values):
    t = sorted(values)
    return statistics.median(t), t[len(t) // 4], t[(3 * len(t)) // 4]
floor = statistics.median(wall[cases[0][0]])
for name, _ in cases:
    med, q1, q3 = spread(wall[name])
    cmed, _, _ = spread(cpu[name])
    extra = "" if name.startswith("/bin") else ", %.1f ms over the floor" % (med - floor)
    goal = ""
    if name.startswith("invoke load_codex_quick_config"):
        goal = "  goal <= 15 ms: %s" % ("ok" if med <= 15 else "OVER (see the floor: a loaded machine?)")
    print("%-40s wall median %6.2f ms (quartiles %.2f .. %.2f%s), CPU %5.2f ms, %d runs%s"
          % (name, med, q1, q3, extra, cmed, len(wall[name]), goal))
PY
