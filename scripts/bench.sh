#!/usr/bin/env bash
# Runs every benchmark program built under $1/bench.
set -euo pipefail
dir=${1:-build-bench}
for exe in "$dir"/bench/*; do
  [[ -x "$exe" && -f "$exe" ]] || continue
  echo "== $(basename "$exe")"
  "$exe"
done
for script in bench/*.sh; do
  [[ -x "$script" ]] || continue
  echo "== $script"
  "$script"
done
