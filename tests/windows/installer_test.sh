#!/usr/bin/env bash
# The Windows installer under Wine, from a fresh prefix: a silent install puts the program
# and its two helpers into %LOCALAPPDATA%\Programs\Quintvale with its Start-menu entry and
# its "Apps & features" registration, the installed program answers, a schedule it makes
# runs the windowless runner, Pages' own time zones work from the zone data installed with it
# (zone_check.sh), a silent uninstall removes all of that (the schedule's tasks
# too: the stand-in schtasks logs the delete) and keeps the data folder, /REMOVEDATA removes
# the data folder too, and an update through the helper installs into a folder named in
# Urdu letters with an emoji, and the program comes back. With CA_FILE (the certificate of
# a signed build) every program the installer holds, and the installer, must verify.
#   installer_test.sh WINE SETUP_EXE [CA_FILE]
set -euo pipefail
wine=$1 setup=$2 ca=${3:-}
export LC_ALL=C.UTF-8  # Wine reads the command line's non-ASCII names as UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }
export WINEPREFIX
WINEPREFIX=$(mktemp -d)
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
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
  [ -f "$inst/tzdata/version" ] || fail "the zone data is not installed"
  [ -f "$inst/uninstall.exe" ] || fail "no uninstaller"
  for f in quintvale-update.exe quintvale-run.exe guide.html; do
    [ -f "$inst/$f" ] || fail "$f is not installed"
  done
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

# The stand-in schtasks comes first on the PATH of every program started here.
stand_ins=$(dirname "$setup")/stand-ins
[ -f "$stand_ins/schtasks.exe" ] || fail "no stand-in schtasks in $stand_ins"
WINEPATH=$("$wine" winepath -w "$stand_ins" 2>/dev/null | tr -d '\r')
export WINEPATH
schtasks_log=$WINEPREFIX/schtasks.log
export QUINT_SCHTASKS_LOG
QUINT_SCHTASKS_LOG=$("$wine" winepath -w "$schtasks_log" 2>/dev/null | tr -d '\r')
export WINEDEBUG=-all

install
if [ -n "$ca" ]; then
  for f in "$setup" "$inst/quintvale.exe" "$inst/quintvale-update.exe" "$inst/quintvale-run.exe" \
           "$inst/uninstall.exe"; do
    osslsigncode verify -CAfile "$ca" -in "$f" >/dev/null 2>&1 || fail "$f: the signature does not verify"
  done
  echo "installer: the installer, the program, its helpers and the uninstaller verify (osslsigncode)"
fi
version=$("$wine" "$inst/quintvale.exe" --version | tr -d '\r')
[ "$version" = "$(sed -n 's/.*quintvale-\(.*\)-setup.exe$/\1/p' <<<"$setup")" ] ||
  fail "the installed program says version '$version'"
# The program makes its data folder on first use.
"$wine" "$inst/quintvale.exe" call set_concurrency 3 >/dev/null || fail "installed program: call"
[ -f "$data/config.json" ] || fail "no data folder at $data"
# Pages' own time zones, from the zone data installed beside the program.
"$(dirname "$0")/zone_check.sh" "$wine" "$inst/quintvale.exe" || fail "Page time zones"

# A schedule runs the windowless runner; the uninstaller removes its task.
"$wine" "$inst/quintvale.exe" schedule install 09:00 >/dev/null || fail "schedule install failed"
grep -q '^/Create | /F | /TN | Quintvale run-once 09-00 | .* | /TR | "[^"]*\\quintvale-run\.exe" .*run-once$' \
  "$schtasks_log" || fail "the task does not run quintvale-run.exe: $(cat "$schtasks_log")"
uninstall
[ -f "$data/config.json" ] || fail "the uninstaller removed the data folder"
grep -q '^/Delete | /TN | Quintvale run-once 09-00 | /F$' "$schtasks_log" ||
  fail "the uninstaller left the task: $(cat "$schtasks_log")"
[ ! -s "$schtasks_log.tasks" ] || fail "tasks left: $(cat "$schtasks_log.tasks")"

install
uninstall /REMOVEDATA
[ ! -e "$data" ] || fail "/REMOVEDATA kept the data folder"

# An update in a folder named in Urdu letters with an emoji: the program is installed there
# (copied from a fresh install: Wine quotes an argument with a blank, and setup reads "/D="
# only unquoted), the setup build of the update waits beside it, and the helper (as the
# program starts it) runs it silently into that folder and starts the program again, which
# then takes its data folder.
win_local=$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
folder=$(printf '\u0639\u0627\u0626\u0634\u06c1 \U0001f680')
install
dest=$local_app/$folder/Quintvale
mkdir -p "$local_app/$folder"
cp -r "$inst" "$dest"
rm -rf "$dest/web" "$data"
cp "$setup" "$dest/_update_setup.exe"
cp "$dest/quintvale-update.exe" "$dest/_update_helper.exe"
"$wine" "$dest/_update_helper.exe" --wait 0 --target "$win_local\\$folder\\Quintvale\\quintvale.exe" \
  --new "$win_local\\$folder\\Quintvale\\_update_setup.exe" --setup || fail "the update helper exited $?"
[ -f "$dest/web/index.html" ] || fail "the update did not install into $dest"
[ ! -e "$dest/_update_setup.exe" ] || fail "the setup build was left behind"
for _ in $(seq 1 100); do [ -s "$data/owner.lock" ] && break; sleep 0.1; done
[ -s "$data/owner.lock" ] || fail "the program did not come back after the update"
echo "installer: /S installs, the program answers, its task runs the windowless runner, /S uninstalls (and deletes the task) and keeps the data, an update installs into '$folder' and the program comes back: OK"
