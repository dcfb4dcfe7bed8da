#!/usr/bin/env bash
# Runs a Windows program under Wine in the project's own prefix (inside the Windows build
# folder), without a display and without Wine's debug chatter. Used by test-windows.sh and,
# as CMAKE_CROSSCOMPILING_EMULATOR, for build steps that run a freshly built tool.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_WINDOWS="${BUILD_WINDOWS:-$ROOT/build-windows}"

WINE=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$candidate" >/dev/null 2>&1; then WINE="$(command -v "$candidate")"; break; fi
done
if [ -z "$WINE" ]; then
  echo "wine-run: wine is not installed (run scripts/install-deps.sh)" >&2
  exit 127
fi

export WINEPREFIX="${VORNIC_WINEPREFIX:-$BUILD_WINDOWS/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko install prompts
export DISPLAY=
unset WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-run: creating the Wine prefix $WINEPREFIX (first run only)" >&2
  mkdir -p "$WINEPREFIX"
  (flock 9; [ -f "$WINEPREFIX/system.reg" ] || "$WINE" wineboot --init >/dev/null 2>&1 || true) 9>"$WINEPREFIX.lock"
fi

exec "$WINE" "$@"
