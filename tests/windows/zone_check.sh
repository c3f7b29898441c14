#!/usr/bin/env bash
# Pages in their own time zones in the Windows program, read from the zone data beside it,
# on a computer in UTC: `preview` gives a Tokyo Page's 10:00 slot as 01:00 (`at`, what the
# browser types) and 10:00 (`at_page`), and a New York Page's 10:00 on the days around its
# next spring change as 15:00 UTC before it and 14:00 after it.
#   zone_check.sh WINE EXE      (WINEPREFIX set; EXE has made its data folder already)
set -euo pipefail
wine=$1 exe=$2
fail() { echo "zones: FAIL: $*" >&2; exit 1; }
export TZ=UTC
win_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
data=$(win_path "$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")/Quintvale
[ -f "$data/config.json" ] || fail "no data folder at $data"
media=$(mktemp -d)
trap 'rm -rf "$media"' EXIT
# Text posts: their titles files need no media probe.
printf 'One\nTwo\nThree\n' | tee "$media/tokyo.txt" >"$media/new_york.txt"
tokyo=$("$wine" winepath -w "$media/tokyo.txt" 2>/dev/null | tr -d '\r')
new_york=$("$wine" winepath -w "$media/new_york.txt" 2>/dev/null | tr -d '\r')

# The New York Page's three days: the Saturday before the second Sunday of March (the
# change, at 02:00 that night), that Sunday and the Monday, in the first March ahead.
change=$(python3 - "$data/config.json" "$tokyo" "$new_york" <<'PY'
import datetime, json, sys
cfg_file, tokyo, new_york = sys.argv[1:]
today = datetime.date.today()
year = today.year if today < datetime.date(today.year, 3, 1) else today.year + 1
first = datetime.date(year, 3, 1)
change = first + datetime.timedelta(days=(6 - first.weekday()) % 7 + 7)
c = json.load(open(cfg_file, encoding="utf-8"))
def page(pid, zone, titles, extra):
    pg = {"page_id": pid, "name": zone, "account_id": "a1", "account_name": "A",
          "timezone": zone, "text_enabled": True, "text_titles_file": titles, "text_gap": 0,
          "text_mode": "schedule", "text_per_day": 1, "text_sched_time": "10:00"}
    pg.update(extra)
    return pg
c["pages"] = [
    page("1", "Asia/Tokyo", tokyo, {}),
    page("2", "America/New_York", new_york,
         {"text_sched_days": 3, "text_sched_date": str(change - datetime.timedelta(days=1))}),
]
json.dump(c, open(cfg_file, "w", encoding="utf-8"))
print(change)
PY
)

preview=$("$wine" "$exe" call preview | tr -d '\r')
python3 -c '
import datetime, json, sys
change = datetime.date.fromisoformat(sys.argv[1])
pv = json.loads(sys.argv[2])
items = {}
for p in pv["pages"]:
    for k in p["kinds"]:
        items[p["page_id"]] = [(i["at"], i["at_page"]) for i in k["items"]]
def stamp(d, t):
    return "%s %s" % (d, t)
at, at_page = items["1"][0]
a = datetime.datetime.fromisoformat(at)
b = datetime.datetime.fromisoformat(at_page)
assert at_page.endswith(" 10:00") and b - a == datetime.timedelta(hours=9), ("Tokyo", at, at_page)
day = datetime.timedelta(days=1)
want = [(stamp(change - day, "15:00"), stamp(change - day, "10:00")),
        (stamp(change, "14:00"), stamp(change, "10:00")),
        (stamp(change + day, "14:00"), stamp(change + day, "10:00"))]
assert items["2"][:3] == want, ("New York", items["2"], want)
print("zones: Tokyo %s is %s UTC; New York 10:00 around %s: %s" %
      (at_page, at, change, ", ".join(x for x, _ in items["2"][:3])))
' "$change" "$preview" || fail "preview with Page time zones: $preview"
