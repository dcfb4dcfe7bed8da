#!/usr/bin/env bash
# End-to-end test of the real desktop app: Xvfb + WebKitWebDriver drive the window (no display
# needed; the test starts its own Xvfb). Screenshots land in e2e/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${BUILD:-build}/vornic-ai"
if [[ ! -x "$exe" ]]; then
  echo "test-e2e: $exe is missing (run make build first)" >&2
  exit 1
fi
python3 e2e/desktop/test_desktop.py "$exe"
python3 e2e/desktop/test_launch.py "$exe"
python3 e2e/desktop/test_proxy.py "$exe"
python3 e2e/desktop/test_quota.py "$exe"
python3 e2e/desktop/test_claude_code.py "$exe"
