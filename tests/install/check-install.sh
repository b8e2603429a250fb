#!/bin/sh
# Installs the build into a scratch prefix and packs it as a .deb: every built program must
# arrive with its manual page, the pages must format without a warning, and nothing else may
# come along. Exit status 77: a tool this needs is not installed.
# usage: check-install.sh <build dir> <cmake> <cpack> <program;program;...>
set -eu
build=$1 cmake=$2 cpack=$3
programs=$(printf '%s' "$4" | tr ';' ' ')

for tool in groff dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$scratch/prefix" >/dev/null
expected=""
for program in $programs; do
  expected="$expected bin/$program share/man/man1/$program.1"
done
expected=$(printf '%s\n' $expected | sort)
installed=$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:
$installed
expected:
$expected"

for program in $programs; do
  page="$scratch/prefix/share/man/man1/$program.1"
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  head -n 3 "$page" | grep -q "^\.TH $(echo "$program" | tr a-z A-Z) 1 " || fail "$program.1 has no section 1 title"
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
    grep -q "^\.SH $section\$" "$page" || fail "$program.1 lacks $section"
  done
done

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/bbsrank_*.deb) || fail "no .deb made"
[ "$(dpkg-deb -f "$deb" Package)" = bbsrank ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "package section"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for program in $programs; do
  printf '%s\n' "$contents" | grep -qx "./usr/bin/$program" || fail "$program missing from $deb"
  printf '%s\n' "$contents" | grep -qx "./usr/share/man/man1/$program.1" ||
    fail "$program.1 missing from $deb"
done
echo "installed and packed: $programs"
