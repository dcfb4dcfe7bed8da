#!/usr/bin/env bash
# Start-up benchmark of the desktop app against a bare GTK + WebKitGTK floor program, and the
# size of the stripped executable with the embedded page. Run by `make bench` (scripts/bench.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build-bench}
app="$build/vornic-ai"
if [[ ! -x "$app" ]]; then
  echo "startup bench: $app missing (make bench builds it)"
  exit 1
fi
floor=$(BENCH_BUILD="$build" bash bench/floor.sh)
# The floor shows the same page the app embeds.
page=src/app/placeholder
[[ -f ui/dist/index.html ]] && page=ui/dist

stripped=$(mktemp)
window_exe="$app"  # on Linux the window program is vornic-ai-desktop; vornic-ai is the command line
[[ -x "$build/vornic-ai-desktop" ]] && window_exe="$build/vornic-ai-desktop"
strip -o "$stripped" "$window_exe"
size=$(stat -c %s "$stripped")
rm -f "$stripped"
limit=$((4 * 1024 * 1024))
printf 'stripped executable with the embedded page: %d bytes (%.2f MiB, goal <= 4 MiB) %s\n' \
  "$size" "$(awk -v s="$size" 'BEGIN { print s / 1048576 }')" "$([[ $size -le $limit ]] && echo ok || echo OVER)"
python3 bench/startup/measure.py "$floor" "$page" "$app" "${STARTUP_PAIRS:-20}"
