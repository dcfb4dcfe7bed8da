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

# The executable's version resource and icon, then the installer built from it.
version=$(sed -n 's/^project(vornic_ai VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
company=$(sed -n 's/^VORNIC_COMPANY_NAME:STRING=//p' "$BUILD_WINDOWS/vornic/CMakeCache.txt")
start=$(date +%s)
python3 "$ROOT/tests/windows/check_exe_resources.py" "$BUILD_WINDOWS/vornic/vornic-ai.exe" \
  "$ROOT/assets/icons/icon.ico" "$version" "$company" || status=1
if VORNIC_SKIP_BUILD=1 "$ROOT/scripts/package-windows.sh"; then
  python3 "$ROOT/tests/windows/test_installer.py" "$BUILD_WINDOWS/package/Vornic-AI-Setup-$version.exe" \
    "$version" "$company" || status=1
else
  status=1
fi
printf '[test-windows] resources and installer checked in %s s\n' "$(( $(date +%s) - start ))" >&2
if command -v wineserver >/dev/null 2>&1; then
  WINEPREFIX="$BUILD_WINDOWS/wineprefix" wineserver -k >/dev/null 2>&1 || true
fi
exit "$status"
