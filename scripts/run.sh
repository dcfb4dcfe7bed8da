#!/usr/bin/env bash
# `make run`: starts the desktop app with a throwaway profile folder (HOME points into a fresh
# temporary folder, so a demo never touches your real client configurations) and, when it is
# present, the local sandbox cloud (API on 127.0.0.1:8787, gateway on 127.0.0.1:8788), which is
# stopped again when the app ends. Without a display the app ends at once with exit code 101.
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${BUILD:-build}/vornic-ai"
if [[ ! -x "$exe" ]]; then
  echo "run: $exe is missing (make run builds it)" >&2
  exit 1
fi

profile=$(mktemp -d /tmp/vornic-profile-XXXXXX)
echo "Throwaway profile (HOME for this run; client configurations are written here): $profile"

sandbox_pid=""
stop_sandbox() {
  if [[ -n "$sandbox_pid" ]]; then
    kill -TERM -- "-$sandbox_pid" 2>/dev/null || kill -TERM "$sandbox_pid" 2>/dev/null || true
    wait "$sandbox_pid" 2>/dev/null || true
    sandbox_pid=""
  fi
}
trap stop_sandbox EXIT
trap 'exit 130' INT TERM  # until the app runs

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -f tools/sandbox-cloud/package.json ]]; then
  if port_open 8787; then
    echo "Sandbox cloud: something already listens on 127.0.0.1:8787; using it"
  else
    # own process group, so that npm and the server it starts are stopped together
    setsid npm start --silent --prefix tools/sandbox-cloud >"$profile/sandbox-cloud.log" 2>&1 &
    sandbox_pid=$!
    for _ in $(seq 1 100); do
      port_open 8787 && break
      kill -0 "$sandbox_pid" 2>/dev/null || break
      sleep 0.2
    done
    if port_open 8787; then
      echo "Sandbox cloud: API http://127.0.0.1:8787, gateway http://127.0.0.1:8788 (log: $profile/sandbox-cloud.log)"
    else
      echo "Sandbox cloud did not start (log: $profile/sandbox-cloud.log); the app runs without it" >&2
      stop_sandbox
    fi
  fi
fi

# The display's credentials stay reachable although HOME moves.
if [[ -z "${XAUTHORITY:-}" && -f "$HOME/.Xauthority" ]]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi
set +e
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u APPDATA -u LOCALAPPDATA HOME="$profile" \
  "$exe" "$@" </dev/null &
app_pid=$!
# Ctrl-C or a stop request ends the app (and with it this script and the sandbox cloud)
trap 'kill -TERM "$app_pid" 2>/dev/null' INT TERM
wait "$app_pid"
status=$?
while kill -0 "$app_pid" 2>/dev/null; do
  wait "$app_pid"
  status=$?
done
set -e
echo "Vornic AI ended with exit code $status (profile kept at $profile)"
exit "$status"
