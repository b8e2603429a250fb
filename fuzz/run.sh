#!/bin/sh
# Runs every fuzz target for a bounded time, starting from its seed corpus in fuzz/corpus/.
# New inputs go to a scratch directory; a finding is kept in BINDIR/../fuzz-findings/ and
# fails the run.
#   fuzz/run.sh BINDIR [SECONDS_EACH]
set -eu
bin=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
findings="$bin/../fuzz-findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$findings"

failed=""
for target in user_scan banner_copy place_count columns board_text leave_out screen_page period_pairing; do
  mkdir -p "$work/$target"
  printf '== fuzz_%s for %s s\n' "$target" "$seconds"
  if "$bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$findings/$target-" "$work/$target" "$here/corpus/$target" \
       >"$work/$target.log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+.*DONE' "$work/$target.log" || true
  else
    tail -n 60 "$work/$target.log"
    failed="$failed $target"
  fi
done
if [ -n "$failed" ]; then
  printf 'fuzzing found faults in:%s (inputs in %s)\n' "$failed" "$findings"
  exit 1
fi
