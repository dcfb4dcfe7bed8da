#!/usr/bin/env bash
# Builds the bare GTK + WebKitGTK floor program (bench/startup/floor.cpp) into the benchmark build
# folder when it is missing or older than its source, and prints its path. Used by the start-up
# and idle benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
floor="${BENCH_BUILD:-build-bench}/startup-floor"
if [[ ! -x "$floor" || bench/startup/floor.cpp -nt "$floor" ]]; then
  g++ -std=c++20 -O2 -Wall -Wextra bench/startup/floor.cpp -o "$floor" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0) >&2
fi
echo "$floor"
