#!/usr/bin/env bash
# Builds the Windows installer Vornic-AI-Setup-<version>.exe from the cross-built vornic-ai.exe
# with Debian's makensis. Output: $BUILD_WINDOWS/package/ (override with VORNIC_PACKAGE_DIR).
#
# Release signing (Authenticode; the self-update only starts installers that carry the expected
# publisher's signature). Set both to sign the program, the uninstaller and the installer with
# osslsigncode (Debian package "osslsigncode"):
#   VORNIC_SIGN_PKCS12         the code-signing certificate and its key (.p12/.pfx)
#   VORNIC_SIGN_PASSWORD_FILE  a file holding its password (never given on the command line)
#   VORNIC_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping service
# Without them the files are left unsigned (development builds).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_WINDOWS="${BUILD_WINDOWS:-$ROOT/build-windows}"
OUT="${VORNIC_PACKAGE_DIR:-$BUILD_WINDOWS/package}"
log() { printf '[package-windows] %s\n' "$*" >&2; }

command -v makensis >/dev/null || { log "missing makensis (run scripts/install-deps.sh)"; exit 1; }
[[ "${VORNIC_SKIP_BUILD:-0}" == 1 ]] || "$ROOT/scripts/build-windows.sh"

exe="$BUILD_WINDOWS/vornic/vornic-ai.exe"
[[ -f "$exe" ]] || { log "missing $exe"; exit 1; }
version=$(sed -n 's/^project(vornic_ai VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
company=$(sed -n 's/^VORNIC_COMPANY_NAME:STRING=//p' "$BUILD_WINDOWS/vornic/CMakeCache.txt")
[[ -n "$version" && -n "$company" ]] || { log "cannot read the version or the company setting"; exit 1; }

mkdir -p "$OUT"
stage="$OUT/stage"
rm -rf "$stage"
mkdir -p "$stage"
cp "$exe" "$stage/vornic-ai.exe"

signing=0
sign_args=()
if [[ -n "${VORNIC_SIGN_PKCS12:-}" || -n "${VORNIC_SIGN_PASSWORD_FILE:-}" ]]; then
  [[ -f "${VORNIC_SIGN_PKCS12:-}" && -f "${VORNIC_SIGN_PASSWORD_FILE:-}" ]] \
    || { log "VORNIC_SIGN_PKCS12 and VORNIC_SIGN_PASSWORD_FILE must both name existing files"; exit 1; }
  command -v osslsigncode >/dev/null || { log "signing needs osslsigncode (apt-get install osslsigncode)"; exit 1; }
  signing=1
  sign_args=(sign -pkcs12 "$VORNIC_SIGN_PKCS12" -readpass "$VORNIC_SIGN_PASSWORD_FILE" -n "Vornic AI" -h sha256)
  [[ -n "${VORNIC_SIGN_TIMESTAMP_URL:-}" ]] && sign_args+=(-ts "$VORNIC_SIGN_TIMESTAMP_URL")
fi
sign() {  # sign <file>: replaces the file by its signed copy
  osslsigncode "${sign_args[@]}" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}

defines=(-DVERSION="$version" -DEXE="$stage/vornic-ai.exe" -DICON="$ROOT/assets/icons/icon.ico"
         -DCOMPANY="$company" -DOUTFILE="$OUT/Vornic-AI-Setup-$version.exe")
if ((signing)); then
  sign "$stage/vornic-ai.exe"
  printf '#!/bin/sh\nexec osslsigncode %s -in "$1" -out "$1.signed" && mv "$1.signed" "$1"\n' \
    "$(printf '%q ' "${sign_args[@]}")" >"$stage/sign-uninstaller.sh"
  chmod +x "$stage/sign-uninstaller.sh"
  defines+=(-DSIGN_UNINSTALLER="$stage/sign-uninstaller.sh \"%1\"")
fi

chmod 0755 "$stage/vornic-ai.exe"
log "makensis: Vornic-AI-Setup-$version.exe"
makensis -V2 -INPUTCHARSET UTF8 "${defines[@]}" "$ROOT/packaging/windows/vornic-ai.nsi" >&2
((signing)) && sign "$OUT/Vornic-AI-Setup-$version.exe"
chmod 0755 "$OUT/Vornic-AI-Setup-$version.exe"
rm -rf "$stage"
log "done: $OUT/Vornic-AI-Setup-$version.exe$( ((signing)) && echo ' (signed)' || echo ' (unsigned)')"
