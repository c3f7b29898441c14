#!/usr/bin/env bash
# The guided first run: scripts/with-sandbox prepares its own data folder (a practice
# account logged in, a page with sample files); a second shell that sources the printed
# environment file posts through `run-once`; the site's record is kept after it stops.
#   first_run_test.sh SOURCE_DIR
set -euo pipefail
src="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QUINT_SANDBOX_DATA="$tmp/practice" XDG_CONFIG_HOME="$tmp/xdg"
root="$QUINT_SANDBOX_DATA"

# The "second shell" starts from a clean environment and takes the addresses from the file.
second_shell='env -i PATH="$PATH" HOME="$HOME" DISPLAY="${DISPLAY:-}" XAUTHORITY="${XAUTHORITY:-}" \
  XDG_CONFIG_HOME="$XDG_CONFIG_HOME" QUINT_SPEED="$QUINT_SPEED" \
  bash -c ". \"$QUINT_SANDBOX_DATA/practice-site.env\" && echo \"update manifest: \$QUINT_UPDATE_URL\" \
    && build/quintvale run-once && build/quintvale call check_updates"'
out=$("$src/scripts/with-sandbox" bash -c "$second_shell" 2>&1) || fail "with-sandbox: $out"
echo "$out"

grep -q 'Prepared the practice data folder: account Ayesha Khan' <<<"$out" || fail "not prepared"
grep -q 'What the app publishes: http://127.0.0.1:[0-9]*/__control/published' <<<"$out" ||
  fail "no address to look at"
grep -q '■ Done.  Summary: 2 posted, 0 failed.' <<<"$out" || fail "run-once did not post"
# The update check stays on the computer: the site answers it, and finds nothing newer.
grep -q '^update manifest: http://127.0.0.1:[0-9]*/drive/file/d/qvPracticeVersionJson/view$' <<<"$out" ||
  fail "the update check is not pointed at the practice site"
grep -q '  You are up to date (v' <<<"$out" || fail "the practice site did not answer the update check"
grep -q "record (2 publications this time) is kept in $root/practice-site-published.json" \
  <<<"$out" || fail "record line"
[ ! -e "$root/practice-site.env" ] || fail "the environment file outlived the site"
python3 - "$root" <<'PY' || fail "record or data folder"
import json, os, sys
root = sys.argv[1]
rec = json.load(open(os.path.join(root, "practice-site-published.json")))
assert [r["file"] for r in rec] == ["practice clip 1.mp4", "practice clip 2.mp4"], rec
assert all(r["user"] == "100001" and r["kind"] == "reel" for r in rec), rec
assert os.path.exists(os.path.join(root, "sample-reels", "_uploaded", "practice clip 1.mp4"))
cfg = json.load(open(os.path.join(root, "Quintvale", "config.json")))
assert cfg["accounts"] == [{"id": "100001", "name": "Ayesha Khan"}], cfg["accounts"]
PY

# A later session finds the folder prepared and adds to the same record.
out=$("$src/scripts/with-sandbox" true 2>&1) || fail "second session: $out"
grep -q 'Prepared' <<<"$out" && fail "prepared twice: $out"
grep -q 'record (0 publications this time)' <<<"$out" || fail "second record line: $out"
python3 -c 'import json,sys; assert len(json.load(open(sys.argv[1]))) == 2' \
  "$root/practice-site-published.json" || fail "the earlier record was not kept"
echo ok
