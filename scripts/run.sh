#!/usr/bin/env bash
# `make run`: the program's main job against the local sandbox cloud with a throwaway profile.
set -euo pipefail
cd "$(dirname "$0")/.."
profile=$(mktemp -d /tmp/vornic-profile-XXXXXX)
echo "Throwaway profile (client configurations are written here): $profile"
export HOME="$profile"
unset XDG_CONFIG_HOME XDG_DATA_HOME
# The Windows folder variables, as the Linux layer maps them (APPDATA -> config home,
# LOCALAPPDATA -> data home), set explicitly so the demo does not depend on that mapping.
export APPDATA="$profile/.config" LOCALAPPDATA="$profile/.local/share"
exe=build/vornic-ai
for client in codex claude opencode hermes clawbot; do
  echo "== inject $client"
  "$exe" invoke inject_client_configuration \
    "{\"clientId\":\"$client\",\"gatewayUrl\":\"http://127.0.0.1:8787/v1\",\"apiKey\":\"sk-vn-demo-key-0001\",\"brandId\":\"vornic-ai\",\"brandName\":\"Vornic AI\",\"models\":[{\"id\":\"gpt-6-sol\",\"name\":\"GPT-6 Sol\"},{\"id\":\"gpt-image-2\"}]}" || true
done
echo "== inject codex again (nothing changed, nothing rewritten)"
"$exe" invoke inject_client_configuration \
  "{\"clientId\":\"codex\",\"gatewayUrl\":\"http://127.0.0.1:8787/v1\",\"apiKey\":\"sk-vn-demo-key-0001\",\"brandId\":\"vornic-ai\",\"brandName\":\"Vornic AI\",\"models\":[{\"id\":\"gpt-6-sol\",\"name\":\"GPT-6 Sol\"},{\"id\":\"gpt-image-2\"}]}" || true
echo "== files written"
find "$profile" -type f | sort
