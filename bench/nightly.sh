#!/bin/sh
# The nightly job on a 10,000-user board (all-time, week, month, web pages, a leave-out file)
# against the floor of its durable replacements (../shared/bench/nightfloor.c): inputs read
# whole, the same outputs replaced with their own bytes (new file, fsync, rename), each
# directory synced once. Rows: a night within its periods (51 files), a week's first night
# (its closing standings and new snapshot too), and the first night of both periods.
#   nightly.sh BINDIR WORKDIR [RUNS]
set -eu
bin=$1 work=$2 runs=${3:-21}
here="$(cd "$(dirname "$0")" && pwd)"
# Beside the project, as run.sh finds floor.c; BENCH_NIGHTFLOOR names another.
floor_c=${BENCH_NIGHTFLOOR:-"$(cd "$here/.." && pwd)/../shared/bench/nightfloor.c"}
banners="$here/../examples/board"
if [ ! -f "$floor_c" ]; then
  echo "bench: no $floor_c: the nightly job's rows are left out" >&2
  exit 0
fi
cc -O2 -o "$work/nightfloor" "$floor_c"
board="$work/night-10000" web="$work/night-web"
rm -rf "$board" "$web" && mkdir -p "$board"
"$bin/randboard" 10000 "$board" >/dev/null
cp "$banners"/*.ban "$board"/
# Three names of the board's own, left out of every list.
"$bin/bbsboard" dump "$board" | awk -F'|' '/^\[USERS.DAT\]/ { users = 1; next }
  users && /^[A-Za-z]/ && n < 3 { sub(/ +$/, "", $1); print $1; ++n }' >"$board/leave-out.txt"
night="env BBSRANK_LOG=$work/night.log BBSRANK_WEB=$web $bin/bbsrank-nightly $board"
$night >/dev/null 2>&1 || true  # the first night: snapshots, directories
$night >/dev/null 2>&1
# What a night within its periods replaces: 24 bulletins, 27 pages.
outputs=$(cd "$board" && ls "$board"/*.ans "$board"/week/*.ans "$board"/month/*.ans)
outputs="$outputs $(ls "$web"/*.html "$web"/week/*.html "$web"/month/*.html)"
inputs="$board/USERS.DAT $board/snapshots/week/USERS.DAT $board/snapshots/month/USERS.DAT"
count=$(echo $outputs | wc -w)
printf '| night | files | job ms | floor ms | ratio to floor |\n|---|---:|---:|---:|---:|\n'
set -- $("$bin/nightbench" "$runs" "" "$night" "" "$work/nightfloor $inputs -- $outputs")
row() {
  awk -v name="$1" -v files="$2" -v job="$3" -v floor="$4" -v ratio="$5" \
    'BEGIN { printf "| %s | %s | %.1f | %.1f | %s |\n", name, files, job * 1000, floor * 1000, ratio }'
}
row "within its periods" "$count" "$@"
steady_floor=$2
# A period's first night: its stamp set back a period, its closing's own stamp gone; the
# week's (a Monday), then both (a Monday that is the 1st).
week=$(date -d '7 days ago' +%G-W%V) month=$(date -d "$(date +%Y-%m-15) 1 month ago" +%Y-%m)
back_week="printf '%s\n' $week >$board/snapshots/week/PERIOD && rm -f $board/last-week/PERIOD"
back_month="printf '%s\n' $month >$board/snapshots/month/PERIOD && rm -f $board/last-month/PERIOD"
sh -c "$back_week && $back_month" && $night >/dev/null 2>&1
closed_week="$(ls "$board"/last-week/* "$web"/last-week/*.html "$board"/snapshots/week/*)"
closed_month="$(ls "$board"/last-month/* "$web"/last-month/*.html "$board"/snapshots/month/*)"
first="$outputs $closed_week"
set -- $("$bin/nightbench" "$runs" "$back_week" "$night" "" "$work/nightfloor $inputs -- $first")
row "a week's first night (a Monday)" "$(echo $first | wc -w)" "$@"
first_week=$1
both="$outputs $closed_week $closed_month"
set -- $("$bin/nightbench" "$runs" "$back_week && $back_month" "$night" "" \
  "$work/nightfloor $inputs -- $both")
row "both periods' first night (a Monday that is the 1st)" "$(echo $both | wc -w)" "$@"
awk -v job="$first_week" -v floor="$steady_floor" 'BEGIN {
  printf "\na week'"'"'s first night to the floor of a night within its periods: %.2f\n", job / floor }'
