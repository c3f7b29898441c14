#!/usr/bin/env bash
# The headless command line on a fresh data folder.
set -euo pipefail
qv="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LOCALAPPDATA="$tmp" QUINT_SPEED=1 XDG_CONFIG_HOME="$tmp/xdg"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$qv" --version | grep -qx '1.47' || fail "--version"

# --help names every command and the exit status, on stdout with status 0; a wrong command
# line gives the same text on stderr with status 1.
help=$("$qv" --help) || fail "--help exit status"
for want in 'call METHOD' run-once preview 'schedule install HH:MM' 'schedule show' \
            'schedule remove' --version 'Exit status' '2 when a posting run'; do
  grep -qF -- "$want" <<<"$help" || fail "--help lacks '$want'"
done
rc=0; "$qv" no-such-command 2>/dev/null || rc=$?
[ "$rc" -eq 1 ] || fail "a wrong command line exits $rc"

state=$("$qv" call get_state)
python3 - "$state" <<'PY' || fail "get_state: $state"
import json, sys
s = json.loads(sys.argv[1])
assert s["version"] == "1.47" and s["theme"] == "dark", s
assert s["kinds"] == ["reel", "video", "story", "image", "text"], s["kinds"]
for k in ["accounts", "show_browser", "rotate_ip", "browsers", "active_minutes", "health_check",
          "page_check", "retry_max", "desktop_notify", "auto_analytics", "auto_analytics_hours",
          "meta", "caption_modes", "hashtag_modes", "language"]:
    assert k in s, k
PY

[ "$("$qv" call set_concurrency 9)" = '{"ok":true,"value":6}' ] || fail "set_concurrency 9"
cfg="$tmp/Quintvale/config.json"
python3 - "$cfg" <<'PY' || fail "config.json after set_concurrency"
import json, sys
raw = open(sys.argv[1], "rb").read()
assert all(b < 128 for b in raw), "not pure ASCII"
assert raw.startswith(b'{\r\n  "pages"'), raw[:40]
assert json.loads(raw)["concurrency"] == 6
PY
[ "$("$qv" call set_concurrency '"abc"')" = '{"ok":true,"value":2}' ] || fail 'set_concurrency "abc"'

# Leading --env words set variables first: here another data folder (a scheduled task's
# command carries its installer's this way).
other="$tmp/other folder"
[ "$("$qv" --env "LOCALAPPDATA=$other" call set_concurrency 5)" = '{"ok":true,"value":5}' ] ||
  fail "--env call"
python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["concurrency"] == 5' \
  "$other/Quintvale/config.json" || fail "--env did not choose the data folder"
python3 -c 'import json,sys; assert json.load(open(sys.argv[1]))["concurrency"] == 2' "$cfg" ||
  fail "--env changed the shell's own data folder"
"$qv" --env NOEQUALS --version 2>/dev/null && fail "--env without NAME=value accepted"

status=0
out=$("$qv" call play) || status=$?
[ "$status" = 1 ] || fail "a refused call (ok false) exits $status, not 1"
[ "$(tail -n1 <<<"$out")" = '{"ok":false,"reason":"Set a folder / Drive link (or text file) for a page first."}' ] || fail "play: $out"

out=$("$qv" run-once) || fail "run-once exit status"
grep -q 'No enabled post type with a source. (tick a type & set its folder/file)' <<<"$out" || fail "run-once: $out"
[ "$(tail -n1 <<<"$out")" = '{"ok":true}' ] || fail "run-once result: $out"

if "$qv" call no_such_method >/dev/null; then fail "unknown method exits 0"; fi
if "$qv" call get_page '{"x":1}' >/dev/null; then fail "wrong argument type exits 0"; fi

# A page name with emoji survives a restart and is stored as \u escapes.
python3 - "$cfg" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))
c["pages"] = [{"page_id": "100", "name": "x", "account_id": "a1"}]
open(sys.argv[1], "w").write(json.dumps(c))
PY
"$qv" call rename_account a1 '"Caf\u00e9 🎬"' >/dev/null
grep -q '\\ud83c\\udfac' "$cfg" || fail "emoji not stored as \\u escapes"
name=$("$qv" call get_page 100 | python3 -c 'import json,sys; print(json.load(sys.stdin)["account"])')
[ "$name" = "Café 🎬" ] || fail "name after restart: $name"

# The log and the refusals in each language; app.log keeps the lines as they were shown.
out=$("$qv" call set_language fr) && fail "set_language fr exits 0"
[ "$(tail -n1 <<<"$out")" = '{"ok":false,"reason":"Choose a language: \"en\" (English) or \"ur\" (Roman Urdu)."}' ] || fail "set_language fr: $out"
"$qv" call set_language en >/dev/null
out=$("$qv" call retry_failed today)
grep -q '↻ No failed files today\.$' <<<"$out" || fail "English log: $out"
"$qv" call set_language ur >/dev/null
out=$("$qv" call retry_failed today)
grep -q '↻ Aaj koi failed nahi mili\.$' <<<"$out" || fail "Roman Urdu log: $out"
grep -q '↻ No failed files today\.' "$tmp/Quintvale/app.log" || fail "app.log lost the English line"

# An invalid file is set aside and the program starts empty.
printf '{not json' >"$cfg"
out=$("$qv" call get_state)
ls "$tmp/Quintvale" | grep -q '^config.json.corrupt-[0-9]\{8\}-[0-9]\{6\}$' || fail "corrupt file not set aside"
grep -q '"accounts":\[\]' <<<"$out" || fail "not started empty: $out"
# Only this user may read the data folder: modes after start.
"$qv" call set_theme '"light"' >/dev/null
modes=$(stat -c '%n %a' "$tmp/Quintvale" "$tmp/Quintvale/config.json" "$tmp/Quintvale/app.log" "$tmp/Quintvale/owner.lock")
[ "$(grep -c ' 700$\| 600$' <<<"$modes")" = 4 ] || fail "modes: $modes"
chmod 755 "$tmp/Quintvale"; chmod 644 "$tmp/Quintvale/config.json"
"$qv" call get_state >/dev/null
[ "$(stat -c '%a' "$tmp/Quintvale") $(stat -c '%a' "$tmp/Quintvale/config.json")" = "700 600" ] || fail "not tightened at start"

# A lock file that cannot be opened refuses the call instead of running it unlocked.
rm -f "$tmp/Quintvale/owner.lock"; mkdir "$tmp/Quintvale/owner.lock"
if out=$("$qv" call set_theme '"dark"' 2>/dev/null); then fail "ran without the lock: $out"; fi
grep -q '"reason":"Quintvale cannot take its data folder.s lock (cannot open .*owner.lock' <<<"$out" || fail "lock refusal: $out"
grep -q '"theme": "light"' "$cfg" || fail "the refused call changed the configuration"
rmdir "$tmp/Quintvale/owner.lock"

# A failed update check is a failed call: its reason as the last line, exit status 1.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
status=0
out=$(QUINT_UPDATE_URL="http://127.0.0.1:$port/version.json" "$qv" call check_updates) || status=$?
[ "$status" = 1 ] || fail "a failed update check exits $status, not 1: $out"
tail -n1 <<<"$out" | grep -q '^{"ok":false,"reason":"update check failed: ' || fail "check_updates: $out"

echo "cli smoke: ok"
