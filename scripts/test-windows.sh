#!/usr/bin/env bash
# Builds (when needed) and runs the Windows test suite vornic_tests.exe under Wine, in a Wine
# prefix of its own inside the build folder, without a display.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_WINDOWS="${BUILD_WINDOWS:-$ROOT/build-windows}"
EXE="$BUILD_WINDOWS/vornic/tests/vornic_tests.exe"

log() { printf '[test-windows] %s\n' "$*" >&2; }

"$ROOT/scripts/build-windows.sh"

WINE=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$candidate" >/dev/null 2>&1; then WINE="$(command -v "$candidate")"; break; fi
done
[ -n "$WINE" ] || { log "wine is not installed (run scripts/install-deps.sh)"; exit 1; }

export WINEPREFIX="$BUILD_WINDOWS/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko install prompts
export DISPLAY=
unset WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  log "creating the Wine prefix (first run only)"
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
fi

start=$(date +%s)
status=0
"$WINE" "$EXE" --gtest_brief=1 "$@" || status=$?
log "vornic_tests.exe finished with status $status in $(( $(date +%s) - start )) s"
command -v wineserver >/dev/null 2>&1 && WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
exit "$status"
