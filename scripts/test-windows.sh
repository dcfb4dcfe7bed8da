#!/usr/bin/env bash
# Builds (when needed) and runs the Windows test suite vornic_tests.exe under Wine, in a Wine
# prefix of its own inside the build folder, without a display.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_WINDOWS="${BUILD_WINDOWS:-$ROOT/build-windows}"
EXE="$BUILD_WINDOWS/vornic/tests/vornic_tests.exe"

"$ROOT/scripts/build-windows.sh"

start=$(date +%s)
status=0
"$ROOT/scripts/wine-run.sh" "$EXE" --gtest_brief=1 "$@" || status=$?
printf '[test-windows] vornic_tests.exe finished with status %s in %s s\n' "$status" "$(( $(date +%s) - start ))" >&2
if command -v wineserver >/dev/null 2>&1; then
  WINEPREFIX="$BUILD_WINDOWS/wineprefix" wineserver -k >/dev/null 2>&1 || true
fi
exit "$status"
