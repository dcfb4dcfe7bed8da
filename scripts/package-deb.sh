#!/usr/bin/env bash
# `make package`: builds vornic-ai_<version>_<arch>.deb from the native build in $BUILD (with the
# page that build embedded: `make package RELEASE=1` builds it from ui/.env.production) and
# checks it with lintian: any error fails. Output: $BUILD/package/ (VORNIC_PACKAGE_DIR).
#
# Settings: VORNIC_DEB_MAINTAINER ("Name <address>") for the Maintainer field.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-build}"
[[ "$BUILD" = /* ]] || BUILD="$ROOT/$BUILD"
OUT="${VORNIC_PACKAGE_DIR:-$BUILD/package}"
log() { printf '[package-deb] %s\n' "$*" >&2; }

for tool in dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || { log "missing $tool (run scripts/install-deps.sh)"; exit 1; }
done
[[ -x "$BUILD/vornic-ai" && -x "$BUILD/vornic-ai-desktop" ]] \
  || { log "$BUILD has no vornic-ai and vornic-ai-desktop (run make build; GTK/WebKitGTK dev packages needed)"; exit 1; }

version=$(sed -n 's/^project(vornic_ai VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
company=$(sed -n 's/^VORNIC_COMPANY_NAME:STRING=//p' "$BUILD/CMakeCache.txt")
maintainer="${VORNIC_DEB_MAINTAINER:-$company <support@vornic.ai>}"
arch=$(dpkg --print-architecture)
deb="$OUT/vornic-ai_${version}_${arch}.deb"

stage=$(mktemp -d "${TMPDIR:-/tmp}/vornic-deb-XXXXXX")
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
umask 022
DESTDIR="$root" cmake --install "$BUILD" --prefix /usr --component app --strip >/dev/null

# documentation that Debian expects beside every package
doc="$root/usr/share/doc/vornic-ai"
mkdir -p "$doc"
sed -e "s|@MAINTAINER@|$maintainer|" -e "s|@COMPANY@|$company|" "$ROOT/packaging/linux/copyright" >"$doc/copyright"
{
  printf 'vornic-ai (%s) stable; urgency=medium\n\n  * Release %s.\n\n' "$version" "$version"
  printf ' -- %s  %s\n' "$maintainer" "$(date -R -d "@${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || date +%s)}")"
} | gzip -9n >"$doc/changelog.gz"
gzip -9n "$root/usr/share/man/man1/vornic-ai.1"
find "$root" -type d -exec chmod 0755 {} +

# dependencies: the shared libraries the two programs link (dpkg-shlibdeps), plus a CJK font
# for the page's Chinese texts
mkdir -p "$stage/src/debian"
printf 'Source: vornic-ai\n\nPackage: vornic-ai\nArchitecture: any\n' >"$stage/src/debian/control"
shlibs=$(cd "$stage/src" && dpkg-shlibdeps -O "$root/usr/bin/vornic-ai" "$root/usr/lib/vornic-ai/vornic-ai-desktop" 2>/dev/null \
         | sed -n 's/^shlibs:Depends=//p')
[[ -n "$shlibs" ]] || { log "dpkg-shlibdeps found no dependencies"; exit 1; }
depends="$shlibs, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei"

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: vornic-ai
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: xdg-utils
Section: net
Priority: optional
Description: Vornic AI Desktop - 极简 AI 订阅资源中转与桌面客户端协同平台
 The desktop client of the Vornic AI subscription service. It points the AI
 coding tools installed on this computer (OpenAI Codex, Claude, OpenCode,
 Hermes Agent, OpenClaw) at the service's gateway with the API key and the
 models of a plan, starts and stops them, and manages the account: plans and
 quotas, renewals, wallet, ledger and usage.
 .
 It lives in the tray; \`vornic-ai invoke <command> '<json>'\` runs one of its
 native commands from a terminal.
CONTROL
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$OUT"
rm -f "$OUT"/vornic-ai_*.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
log "built $deb"

# lintian: errors fail the build; warnings are printed (see README, "Linux package")
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
[[ -n "$lintian_out" ]] && printf '%s\n' "$lintian_out" | sed 's/^/[lintian] /' >&2
if grep -q '^E:' <<<"$lintian_out"; then
  log "lintian reported errors"
  exit 1
fi
log "lintian: no errors"
