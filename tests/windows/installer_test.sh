#!/usr/bin/env bash
# The Windows installer under Wine, from a fresh prefix: a silent install puts the program
# into %LOCALAPPDATA%\Programs\Quintvale with its Start-menu entry and its "Apps & features"
# registration, the installed program answers, a silent uninstall removes all of that and
# keeps the data folder, and /REMOVEDATA removes the data folder too.
#   installer_test.sh WINE SETUP_EXE
set -euo pipefail
wine=$1 setup=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
export WINEPREFIX
WINEPREFIX=$(mktemp -d)
trap 'rm -rf "$WINEPREFIX"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
"$wine" cmd /c exit >/dev/null 2>&1 || true

win_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
local_app=$(win_path "$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
start_menu=$(win_path "$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start\ Menu/Programs
inst=$local_app/Programs/Quintvale
data=$local_app/Quintvale
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quintvale'
[ -d "$local_app" ] || fail "no LOCALAPPDATA in the prefix ($local_app)"

install() {
  "$wine" "$setup" /S || fail "setup /S exited $?"
  [ -f "$inst/quintvale.exe" ] || fail "not installed into $inst"
  [ -f "$inst/web/index.html" ] || fail "the window's pages are not installed"
  [ -f "$inst/uninstall.exe" ] || fail "no uninstaller"
  [ -f "$start_menu/Quintvale.lnk" ] || fail "no Start-menu entry in $start_menu"
  reg=$("$wine" reg query "$key" 2>/dev/null | tr -d '\r') || fail "no uninstall key $key"
  for want in 'DisplayName.*Quintvale' 'DisplayVersion' 'UninstallString.*uninstall.exe' \
              'QuietUninstallString.*uninstall.exe" /S' 'DisplayIcon.*quintvale.exe'; do
    grep -q "$want" <<<"$reg" || fail "the uninstall key lacks $want: $reg"
  done
}

# The uninstaller copies itself aside and returns at once: wait for the program to go.
uninstall() {
  "$wine" "$inst/uninstall.exe" /S "$@" || fail "uninstall /S exited $?"
  for _ in $(seq 1 300); do [ -e "$inst" ] || break; sleep 0.1; done
  [ ! -e "$inst" ] || fail "the program folder is still there: $(ls -R "$inst")"
  [ ! -e "$start_menu/Quintvale.lnk" ] || fail "the Start-menu entry is still there"
  if "$wine" reg query "$key" >/dev/null 2>&1; then fail "the uninstall key is still there"; fi
}

install
version=$("$wine" "$inst/quintvale.exe" --version | tr -d '\r')
[ "$version" = "$(sed -n 's/.*quintvale-\(.*\)-setup.exe$/\1/p' <<<"$setup")" ] ||
  fail "the installed program says version '$version'"
# The program makes its data folder on first use.
"$wine" "$inst/quintvale.exe" call set_concurrency 3 >/dev/null || fail "installed program: call"
[ -f "$data/config.json" ] || fail "no data folder at $data"

uninstall
[ -f "$data/config.json" ] || fail "the uninstaller removed the data folder"

install
uninstall /REMOVEDATA
[ ! -e "$data" ] || fail "/REMOVEDATA kept the data folder"

# The updater's hand-over line: the setup program, silent, into the running program's
# folder given unquoted after /D= with cmd's operators escaped.
win_local=$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
cp "$setup" "$local_app/_update_setup.exe"
printf '"%s\\_update_setup.exe" /S /D=%s\\Q ^& V\\Quintvale\r\n' "$win_local" "$win_local" \
  >"$local_app/_update.bat"
"$wine" cmd /c "$win_local\\_update.bat" >/dev/null 2>&1 || fail "the hand-over batch file failed"
[ -f "$local_app/Q & V/Quintvale/quintvale.exe" ] || fail "/D= did not choose the folder"
echo "installer: /S installs, the program answers, /S uninstalls and keeps the data, /D= picks the folder: OK"
