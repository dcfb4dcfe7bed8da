#!/usr/bin/env bash
# Starts the sandbox cloud in the background for `make run` and end-to-end scripts, waits until it
# answers, and prints its process id on standard output (nothing when one was already running on
# that port). Stop it later with: kill <pid>
#
# Usage: tools/sandbox-cloud/bin/start-detached.sh [log-file]
# Ports and the rest come from SANDBOX_PORT, SANDBOX_GATEWAY_PORT, SANDBOX_HOST, SANDBOX_FIXTURE.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
log="${1:-${TMPDIR:-/tmp}/vornic-sandbox-cloud.log}"
host="${SANDBOX_HOST:-127.0.0.1}"
port="${SANDBOX_PORT:-8787}"

answers() {
  node -e "fetch('http://$host:$port/__sandbox/state').then(r => process.exit(r.ok ? 0 : 1), () => process.exit(1))"
}

if [[ "$port" != 0 ]] && answers; then
  echo "sandbox-cloud: already running on $host:$port" >&2
  exit 0
fi
if [[ ! -d "$here/node_modules/tsx" ]]; then
  echo "sandbox-cloud: dependencies missing; run scripts/install-deps.sh (or npm ci in $here)" >&2
  exit 1
fi

cd "$here"
nohup node --import tsx src/main.ts >"$log" 2>&1 </dev/null &
pid=$!
for _ in $(seq 1 100); do
  if grep -q "sandbox-cloud ready" "$log" 2>/dev/null; then
    echo "$pid"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "sandbox-cloud: failed to start (log: $log)" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.2
done
echo "sandbox-cloud: not ready after 20 s (log: $log)" >&2
kill "$pid" 2>/dev/null || true
exit 1
