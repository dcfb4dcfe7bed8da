#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan). FUZZ_SECONDS>0 also runs each for that long.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNIC_BUILD_FUZZ=ON -DVORNIC_BUILD_TESTS=OFF -DVORNIC_BUILD_APP=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
seconds=${FUZZ_SECONDS:-0}
if (( seconds > 0 )); then
  for exe in build-fuzz/fuzz/fuzz_*; do
    [[ -x "$exe" ]] || continue
    name=$(basename "$exe")
    corpus="build-fuzz/corpus/$name"; mkdir -p "$corpus"
    [[ -d "fuzz/corpus/$name" ]] && cp -n fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
    echo "== $name for ${seconds}s"
    # A fault found by one target does not keep the others from running.
    "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build-fuzz/ "$corpus" 2>&1 | tail -n 12 || failed=1
  done
fi
exit "${failed:-0}"
