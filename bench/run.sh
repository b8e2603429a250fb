#!/bin/sh
# Makes the benchmark boards and times every built program on them against cat.
#   run.sh BINDIR WORKDIR
# BENCH_RUNS sets the timed runs per program and board (default 21). The table goes to the
# terminal and to WORKDIR/results.md.
set -eu
bin=$1 work=$2
runs=${BENCH_RUNS:-21}
banners="$(cd "$(dirname "$0")/../examples/board" && pwd)"

if [ ! -x /usr/bin/time ]; then
  echo "bench: /usr/bin/time is missing (Debian package: time)" >&2
  exit 1
fi

mkdir -p "$work"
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

"$bin/benchtime" --runs "$runs" "$bin" $boards | tee "$work/results.md"
