#!/usr/bin/env bash
# Idle CPU of the window program, shown and idle (goal <= 1.2 x the floor measured in the same run) and hidden to the tray
# (goal <= 0.1 % of one core), signed in to the sandbox cloud: bench/idle/measure.py. Run by `make bench`
# (scripts/bench.sh); IDLE_SECONDS=n (default 30) per window, IDLE_ROUNDS windows per state (default 3)
# after IDLE_SETTLE seconds (default 30); IDLE_COUNT_SECONDS (default 60) of counted page activity per
# state after its rounds (0: none); IDLE_SHOT=<file.png> saves a picture of
# the shown state.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
app="$build/vornic-ai-desktop"
if [[ ! -x "$app" ]]; then
  echo "idle bench: $app missing (make bench builds it)"
  exit 1
fi
if [[ ! -x tools/sandbox-cloud/node_modules/.bin/tsx ]]; then
  echo "idle bench: the sandbox cloud's packages are missing (scripts/install-deps.sh installs them)"
  exit 1
fi
# The reference: the bare floor program showing one line of text that changes every second, as the
# plan card's 5-hour countdown does.
IDLE_FLOOR=$(BENCH_BUILD="$build" bash bench/floor.sh) python3 bench/idle/measure.py "$app" "${IDLE_SECONDS:-30}"
