#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs the installed program headless (its own
# files must be found in PREFIX/share/quintvale), reads its manual page, and builds the
# Debian package, which lintian must find no error in.
#   install_test.sh BUILD_DIR
set -euo pipefail
build="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$tmp/prefix with space"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quintvale bin/quintvale-sandbox share/quintvale/web/index.html \
         share/quintvale/README.md share/applications/quintvale.desktop \
         share/icons/hicolor/scalable/apps/quintvale.svg share/man/man1/quintvale.1.gz \
         share/doc/quintvale/copyright share/doc/quintvale/changelog.gz; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for size in 16 22 24 32 48 64 128 256 512; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/quintvale.png"
  [ -e "$png" ] || fail "no ${size}px icon"
  python3 - "$png" "$size" <<'PY' || fail "the ${size}px icon is not a ${size}x${size} PNG"
import struct, sys
head = open(sys.argv[1], "rb").read(24)
assert head[:8] == b"\x89PNG\r\n\x1a\n", head
assert struct.unpack(">II", head[16:24]) == (int(sys.argv[2]),) * 2
PY
done

# The manual page reads without a formatter's warning and covers the commands, the
# environment and the exit status.
if command -v man >/dev/null; then
  page=$(MANWIDTH=80 MANPAGER=cat man --warnings -l "$prefix/share/man/man1/quintvale.1.gz" 2>"$tmp/man.err") ||
    fail "man -l: $(cat "$tmp/man.err")"
  [ ! -s "$tmp/man.err" ] || fail "man -l warns: $(cat "$tmp/man.err")"
  for want in 'call METHOD' run-once preview 'schedule install' 'schedule remove' \
              ENVIRONMENT QUINT_SPEED FILES 'EXIT STATUS'; do
    grep -qF "$want" <<<"$page" || fail "the manual page lacks '$want'"
  done
else
  echo "install test: no man here, the manual page is not read"
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/quintvale.desktop" || fail "desktop entry"
fi

# The installed program, with no display, on a fresh data folder; the guide it opens is the
# installed guide page, as a file:/// address (an opener on PATH records what it was given).
mkdir -p "$tmp/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/opened"\n' "$tmp" >"$tmp/bin/xdg-open"
chmod +x "$tmp/bin/xdg-open"
export LOCALAPPDATA="$tmp/data" XDG_CONFIG_HOME="$tmp/xdg" QUINT_SPEED=1
export PATH="$tmp/bin:$PATH"
unset DISPLAY WAYLAND_DISPLAY
state=$("$prefix/bin/quintvale" call get_state) || fail "get_state: $state"
python3 -c 'import json,sys; assert json.loads(sys.argv[1])["version"]' "$state" ||
  fail "get_state: $state"
"$prefix/bin/quintvale" call open_guide >/dev/null || fail "open_guide"
# The window needs a desktop session: without one it says so instead of opening unseen.
if msg=$("$prefix/bin/quintvale" 2>&1); then fail "the window opened without a display"; fi
grep -q 'needs a desktop session' <<<"$msg" || fail "no-display message: $msg"
for _ in $(seq 1 50); do [ -s "$tmp/opened" ] && break; sleep 0.1; done
[ -f "$prefix/share/quintvale/guide.html" ] || fail "no guide.html installed"
want="file://${prefix// /%20}/share/quintvale/guide.html"
[ "$(cat "$tmp/opened" 2>/dev/null)" = "$want" ] ||
  fail "guide: got '$(cat "$tmp/opened" 2>/dev/null)', want '$want'"

# The Debian package names what the program needs at run time.
(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb" >/dev/null) ||
  fail "cpack"
deb=$(ls "$tmp"/deb/quintvale_*.deb)
info=$(dpkg-deb -I "$deb")
echo "$info"
depends=$(grep '^ Depends:' <<<"$info") || fail "no Depends: $info"
for need in chromium fonts-noto-color-emoji libcurl libre2 libc6; do
  grep -q "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/quintvale ./usr/share/quintvale/web/index.html \
         ./usr/share/applications/quintvale.desktop ./usr/share/man/man1/quintvale.1.gz \
         ./usr/share/icons/hicolor/48x48/apps/quintvale.png; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
# Optimised builds carry Debian's hardening: a read-only relocation table bound at start.
if command -v readelf >/dev/null && ! grep -q 'CMAKE_BUILD_TYPE:STRING=Debug' "$build/CMakeCache.txt"; then
  readelf -d "$build/quintvale" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "quintvale is not linked with -z now"
  readelf -l "$build/quintvale" | grep -q GNU_RELRO || fail "quintvale is not linked with -z relro"
fi
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$tmp/lintian.out" 2>&1 ||
    fail "lintian: $(cat "$tmp/lintian.out")"
  cat "$tmp/lintian.out"
else
  echo "install test: lintian is not installed (scripts/setup installs it), the package is not checked"
fi
echo "ok"
