#!/usr/bin/env bash
# Installs the build into a temporary prefix, runs the installed program headless (its own
# files must be found in PREFIX/share/quintvale), and builds the Debian package.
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
         share/icons/hicolor/scalable/apps/quintvale.svg; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/quintvale.desktop" || fail "desktop entry"
fi

# The installed program, with no display, on a fresh data folder; the guide it opens is the
# installed README (an opener on PATH records what it was given).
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
want="file://$prefix/share/quintvale/README.md#user-guide"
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
         ./usr/share/applications/quintvale.desktop; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
echo "ok"
