#!/usr/bin/env bash
# `quintvale schedule` in a temporary home, with stand-ins for systemctl and crontab on PATH
# that record what they are asked. The program is copied into a folder whose name holds
# every character that could change a command line, and so is the data folder.
set -euo pipefail
qv_built="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

odd="$tmp/we ird \$HOME \"q\" 'a' %d \\% \\ ;&|\`x\`"
mkdir -p "$odd/bin" "$tmp/fake" "$tmp/home"
qv="$odd/bin/quintvale"
cp "$qv_built" "$qv"
export HOME="$tmp/home" LOCALAPPDATA="$odd/data" QUINT_SPEED=1
unset XDG_CONFIG_HOME XDG_DATA_HOME QUINT_CHROME
export PATH="$tmp/fake:$PATH"

cat >"$tmp/fake/systemctl" <<SH
#!/bin/sh
echo "\$*" >>"$tmp/systemctl.log"
[ "\$2" = show-environment ] && exit \$(cat "$tmp/systemd-status")
exit 0
SH
cat >"$tmp/fake/crontab" <<SH
#!/bin/sh
case "\$1" in
  -l) [ -f "$tmp/crontab" ] || { echo "no crontab for you" >&2; exit 1; }; cat "$tmp/crontab" ;;
  -) cat >"$tmp/crontab" ;;
esac
SH
chmod +x "$tmp/fake/systemctl" "$tmp/fake/crontab"

# Bad times are refused before anything is written.
echo 0 >"$tmp/systemd-status"
for bad in 24:00 9:5 12:60 noon ""; do
  if "$qv" schedule install "$bad" 2>/dev/null; then fail "accepted '$bad'"; fi
done
[ ! -e "$tmp/systemctl.log" ] || fail "systemctl was asked something for a bad time"

# --- A systemd user session: a timer and its service.
units="$HOME/.config/systemd/user"
"$qv" schedule install 18:30 09:00 09:00 >/dev/null || fail "install (systemd)"
timer="$units/quintvale-run-once.timer" service="$units/quintvale-run-once.service"
[ "$(grep '^OnCalendar=' "$timer")" = $'OnCalendar=*-*-* 09:00:00\nOnCalendar=*-*-* 18:30:00' ] ||
  fail "timer: $(cat "$timer")"
grep -q 'enable --now quintvale-run-once.timer' "$tmp/systemctl.log" || fail "timer not enabled"
# systemd's own reading of the unit gives back the program's path and the data folder.
python3 - "$service" "$qv" "$odd/data" <<'PY' || fail "service: $(cat "$service")"
import re, sys
text, exe, data = open(sys.argv[1]).read(), sys.argv[2], sys.argv[3]
def words(line, exec_line):
    # systemd: one double-quoted word with C escapes; %% is a literal %, $$ a literal $.
    m = re.fullmatch(r'"((?:[^"\\]|\\.)*)"(.*)', line)
    assert m, line
    word = re.sub(r'\\(.)', r'\1', m.group(1))
    assert "%" not in word.replace("%%", ""), word
    word = word.replace("%%", "%")
    if exec_line:
        assert "$" not in word.replace("$$", ""), word
        word = word.replace("$$", "$")
    return word, m.group(2)
ex = [l[len("ExecStart="):] for l in text.splitlines() if l.startswith("ExecStart=")]
en = [l[len("Environment="):] for l in text.splitlines() if l.startswith("Environment=")]
assert words(ex[0], True) == (exe, " run-once"), words(ex[0], True)
assert words(en[0], False) == ("LOCALAPPDATA=" + data, ""), words(en[0], False)
PY
shown=$("$qv" schedule show)
grep -q 'OnCalendar=\*-\*-\* 18:30:00' <<<"$shown" || fail "show: $shown"
grep -q '^ExecStart=' <<<"$shown" || fail "show (service): $shown"
"$qv" schedule remove >/dev/null || fail "remove (systemd)"
[ ! -e "$timer" ] && [ ! -e "$service" ] || fail "unit files left behind"
grep -q 'disable --now quintvale-run-once.timer' "$tmp/systemctl.log" || fail "timer not disabled"

# --- No systemd user session: a crontab block beside the user's own lines.
echo 1 >"$tmp/systemd-status"
printf '# my own\n5 4 * * * /usr/bin/true\n' >"$tmp/crontab"
"$qv" schedule install 07:05 >/dev/null || fail "install (cron)"
"$qv" schedule install 07:05 21:00 >/dev/null || fail "install again (cron)"
[ "$(grep -c '^# BEGIN quintvale schedule' "$tmp/crontab")" = 1 ] || fail "two blocks: $(cat "$tmp/crontab")"
grep -q '^5 4 \* \* \* /usr/bin/true$' "$tmp/crontab" || fail "the user's line was lost"
line=$(grep '^5 7 \* \* \* ' "$tmp/crontab") || fail "no 07:05 line: $(cat "$tmp/crontab")"
grep -q '^0 21 \* \* \* ' "$tmp/crontab" || fail "no 21:00 line"
"$qv" schedule show | grep -qF "$line" || fail "show (cron)"

# Run the line's command as cron does: everything after an unescaped % is its input and a
# backslash before % is dropped; then /bin/sh runs it.
command=$(python3 - "$line" <<'PY'
import sys
line = sys.argv[1].split(" ", 5)[5]
out, escaped = "", False
for ch in line:
    if escaped:
        if ch == "%": out = out[:-1]
        out += ch; escaped = False; continue
    if ch == "%": break
    escaped = ch == "\\"
    out += ch
print(out)
PY
)
(cd "$tmp" && env -u LOCALAPPDATA /bin/sh -c "$command") || fail "the cron command failed: $command"
# A run that fails keeps its exit status and says so where cron mails it.
failing=${command/run-once/call no_such_method}
set +e
said=$(cd "$tmp" && env -u LOCALAPPDATA /bin/sh -c "$failing")
status=$?
set -e
[ "$status" = 1 ] || fail "the cron line swallowed the exit status ($status): $failing"
grep -q 'exit status 1, see ' <<<"$said" || fail "a failed run says nothing for cron to mail: $said"
grep -q 'No enabled post type' "$odd/data/Quintvale/scheduled-runs.log" ||
  fail "the scheduled run did not run run-once on the data folder: $command"

"$qv" schedule remove >/dev/null || fail "remove (cron)"
[ "$(cat "$tmp/crontab")" = $'# my own\n5 4 * * * /usr/bin/true' ] || fail "after remove: $(cat "$tmp/crontab")"
[ "$("$qv" schedule remove)" = "No schedule was installed." ] || fail "second remove"
echo ok
