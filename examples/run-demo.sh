#!/bin/sh
# Runs every built program of the suite on the sample board and shows the bulletins.
#   run-demo.sh BINDIR BOARD_SOURCE_DIR WORK_DIR
set -eu
bin=$1 board=$2 work=$3

rm -rf "$work"
mkdir -p "$work"
"$bin/bbsboard" make "$board/board.txt" "$work"
cp "$board"/*.ban "$work"/

show() {
  printf '\n==== %s ====\n' "$1"
  # Bulletins are code page 437; the terminal is UTF-8.
  iconv -f CP437 -t UTF-8 "$work/$1" | tr -d '\001'
  printf '\033[0m\n'
  # A picture of it too, when ansilove is there to draw one.
  if command -v ansilove >/dev/null 2>&1; then
    ansilove -q -o "$work/$1.png" "$work/$1" >/dev/null 2>&1 && printf '(picture: %s)\n' "$work/$1.png"
  fi
}

cd "$work"
for entry in "ringlist 10 ringlist.ans" "noters 10 noters.ans" "grabnums 10 grabnums.ans" \
             "sendnums 10 sendnums.ans" "sendsize 10 sendsize.ans" "grabsize 10 grabsize.ans" \
             "xfers - xfers.ans" "best - best-pcb.ans"; do
  set -- $entry
  [ -x "$bin/$1" ] || continue
  printf '\n$ %s %s\n' "$1" "$( [ "$2" = - ] || echo "$2")"
  if [ "$2" = - ]; then "$bin/$1"; else "$bin/$1" "$2"; fi | iconv -f CP437 -t UTF-8 | tr -d "\r"
  show "$3"
done

# A period bulletin: the sample board a month earlier stands in for the snapshot taken on the
# first night of the month, and this month's callers go to their own directory, under a
# banner retitled for them.
if [ -x "$bin/bbsrank" ]; then
  mkdir -p snapshots/month month
  "$bin/bbsboard" make "$board/board-month-earlier.txt" snapshots/month
  LC_ALL=C sed "s/TOP CALLERS         /THIS MONTH'S CALLERS/" "$board/ringlist.ban" >month/ringlist.ban
  printf '\n$ bbsrank --since snapshots/month --into month 10 ringlist\n'
  "$bin/bbsrank" --since snapshots/month --into month 10 ringlist | iconv -f CP437 -t UTF-8 | tr -d "\r"
  show month/ringlist.ans
fi
# The bulletins as web pages, as a board's web site would show them: one page per bulletin
# and an index linking them, into web/, which holds no board file.
if [ -x "$bin/bbsrank" ]; then
  mkdir -p web
  printf '\n$ bbsrank --html web --board-name Halvorine 10\n'
  "$bin/bbsrank" --html web --board-name Halvorine 10 | iconv -f CP437 -t UTF-8 | tr -d "\r"
fi
printf '\nThe bulletins are in %s\n' "$work"
if [ -s web/index.html ]; then
  printf 'The web pages: open file://%s/web/index.html\n' "$(pwd -P)"
fi
