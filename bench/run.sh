#!/bin/sh
# Makes the benchmark boards and times every built program on them against cat.
#   run.sh BINDIR WORKDIR
# BENCH_RUNS sets the timed runs per program and board (default 21), BENCH_PAIR_RUNS those of
# bbsrank --since on the snapshots that pair badly (default 5). The floor is built from
# ../shared/bench/floor.c beside the project when it is there. The tables go to the terminal
# and to WORKDIR/results.md.
set -eu
bin=$1 work=$2
runs=${BENCH_RUNS:-21}
pair_runs=${BENCH_PAIR_RUNS:-5}
banners="$(cd "$(dirname "$0")/../examples/board" && pwd)"

if [ ! -x /usr/bin/time ]; then
  echo "bench: /usr/bin/time is missing (Debian package: time)" >&2
  exit 1
fi

mkdir -p "$work"
# The floor: the same durable replacements with nothing else, built from its source beside the
# project when it is there.
floor_c="$(cd "$(dirname "$0")/.." && pwd)/../shared/bench/floor.c"
floor_args=""
if [ ! -f "$floor_c" ]; then
  echo "bench: no $floor_c: the rows against the floor are left out" >&2
elif ! cc -O2 -o "$work/floor" "$floor_c"; then
  echo "bench: $floor_c does not build: the rows against the floor are left out" >&2
else
  floor_args="--floor $work/floor"
fi

boards=""
for board in random:10000 random:100000 random:1000000 worst:1000000; do
  kind=${board%%:*} users=${board#*:}
  dir="$work/$kind-$users"
  mkdir -p "$dir"
  if [ "$kind" = worst ]; then
    "$bin/randboard" --worst "$users" "$dir"
  else
    "$bin/randboard" "$users" "$dir"
    # The same board a month before, for bbsrank --since.
    mkdir -p "$dir/snapshot"
    "$bin/randboard" --earlier "$users" "$dir/snapshot"
  fi
  cp "$banners"/*.ban "$dir"/
  boards="$boards $dir"
done
# The new boards are written out now, not while the programs are timed.
sync

# benchtime ARGS...: its tables on the terminal and at the end of results.md; a benchtime that
# fails (a program that cannot be run, or fails) ends the bench with its status, which the pipe
# into tee would lose.
benchtime() {
  rm -f "$work/benchtime-status"
  {
    status=0
    "$bin/benchtime" "$@" || status=$?
    echo "$status" >"$work/benchtime-status"
  } | tee -a "$work/results.md"
  status=$(cat "$work/benchtime-status")
  [ "$status" = 0 ] || { echo "bench: benchtime failed (status $status)" >&2; exit "$status"; }
}

: >"$work/results.md"
# shellcheck disable=SC2086 # $floor_args is empty or two words
benchtime --runs "$runs" $floor_args "$bin" $boards

# bbsboard both ways on the 1,000,000-user boards: the text out and the files back, each
# timed once with its peak memory, which must stay below 32 MiB. The table is shown once it is
# whole, so that a round trip that fails ends the bench (a pipe would lose the exit).
limit_kib=32768
{
  printf '\n| users | board | bbsboard | s | peak RSS MiB | text MB |\n|---:|---|---|---:|---:|---:|\n'
  met=yes
  for dir in "$work/random-1000000" "$work/worst-1000000"; do
    name=$(basename "$dir") kind=${name%%-*} users=${name#*-}
    copy="$work/bbsboard-copy"
    rm -rf "$copy" && mkdir -p "$copy"
    /usr/bin/time -f '%e %M' -o "$work/time-dump" "$bin/bbsboard" dump "$dir" >"$work/board.txt"
    /usr/bin/time -f '%e %M' -o "$work/time-make" "$bin/bbsboard" make "$work/board.txt" "$copy"
    cmp -s "$dir/USERS.DAT" "$copy/USERS.DAT" && cmp -s "$dir/BBS.DAT" "$copy/BBS.DAT" || {
      echo "bench: bbsboard's round trip changed $name" >&2
      exit 1
    }
    text_mb=$(( $(wc -c <"$work/board.txt") / 1000000 ))
    for step in dump make; do
      read -r seconds kib <"$work/time-$step"
      [ "$kib" -lt "$limit_kib" ] || met=no
      printf '| %s | %s | %s | %s | %s | %s |\n' "$users" "$kind" "$step" "$seconds" \
        "$(awk "BEGIN { printf \"%.2f\", $kib / 1024 }")" "$text_mb"
    done
    rm -rf "$copy" "$work/board.txt"
  done
  printf '\nbbsboard peak RSS below 32 MiB both ways: %s\n' "$([ $met = yes ] && echo met || echo MISSED)"
} >"$work/bbsboard.md"
tee -a "$work/results.md" <"$work/bbsboard.md"

# bbsrank --since at 1,000,000 users against snapshots that pair badly or not at all: names
# unique on the rising board, so that nothing pairs by name by chance.
earlier="$work/worst-1000000-earlier"
mkdir -p "$earlier"
"$bin/randboard" --worst --earlier 1000000 "$earlier"
pairs=""
for kind in another cut drop shuffle onename; do
  dir="$work/pair-$kind"
  rm -rf "$dir" && mkdir -p "$dir/snapshot"
  if [ "$kind" = another ]; then
    # The random board against a snapshot of the rising one: no name in common. Symbolic
    # links, not hard ones: a run as root refuses an input with more than one hard link.
    ln -s "$work/random-1000000/USERS.DAT" "$dir/USERS.DAT"
  else
    "$bin/pairboard" "$kind" "$work/worst-1000000/USERS.DAT" "$dir/USERS.DAT"
  fi
  ln -s "$earlier/USERS.DAT" "$dir/snapshot/USERS.DAT"
  cp "$work/random-1000000/BBS.DAT" "$dir"/
  cp "$earlier/BBS.DAT" "$dir/snapshot"/
  cp "$banners"/*.ban "$dir"/
  pairs="$pairs $dir"
done
sync
printf '\n' | tee -a "$work/results.md"
benchtime --runs "$pair_runs" --pairs "$bin" $pairs

# The nightly job on a 10,000-user board against the floor of its durable replacements.
printf '\n' | tee -a "$work/results.md"
sh "$(dirname "$0")/nightly.sh" "$bin" "$work" "$runs" | tee -a "$work/results.md"
