#!/usr/bin/env bash
# Installs everything the build, the tests and `make run` need on Debian 12.
# Idempotent and quiet when everything is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  nlohmann-json3-dev libtomlplusplus-dev libsqlite3-dev sqlite3
  libboost-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  g++-mingw-w64-x86-64-posix wine64 wine
  zlib1g-dev libz-mingw-w64-dev
  xvfb xauth webkit2gtk-driver xdotool imagemagick
  python3 python3-yaml python3-gi gir1.2-glib-2.0 dbus-daemon fonts-noto-color-emoji
  nodejs npm chromium
  fonts-noto-cjk
  dpkg-dev lintian desktop-file-utils nsis
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# Debian's nodejs/npm may be replaced by a newer node already on PATH; only install them when absent.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for pkg in "${missing[@]}"; do
    [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg")
  done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node packages of the page and the tools (npm ci only when the lock file changed).
# tools/test-peers: outside AI clients (the Codex and Claude Code CLIs) the tests drive as peers.
for dir in ui tools/sandbox-cloud e2e tools/test-peers; do
  [[ -f "$dir/package-lock.json" ]] || continue
  stamp="$dir/node_modules/.install-stamp"
  if [[ ! -f "$stamp" || "$dir/package-lock.json" -nt "$stamp" ]]; then
    echo "install-deps: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    touch "$stamp"
  fi
done

# The Claude Code peer is a native program that its package's postinstall step copies from the
# platform package npm ci fetched; where install scripts did not run, run that step (no network).
claude_pkg=tools/test-peers/node_modules/@anthropic-ai/claude-code
if [[ -f "$claude_pkg/install.cjs" ]] && ! DISABLE_AUTOUPDATER=1 "$claude_pkg/bin/claude.exe" --version >/dev/null 2>&1; then
  echo "install-deps: placing the Claude Code peer's native program"
  (cd "$claude_pkg" && node install.cjs >/dev/null)
fi
