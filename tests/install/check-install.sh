#!/bin/sh
# Installs the build into a scratch prefix with `cmake --install --strip` and packs it as a
# .deb: every command (the nightly job's among them) must arrive stripped with its gzip'd
# manual page, naming the nightly job where it was installed, the pages must format without a
# warning, the licence, the changelog, the README, the nightly job's systemd units (naming its
# installed place) and the sample board must come along and nothing else, the prerm script must disable the boards' timers and
# path units on removal, and lintian must find nothing to warn about (no hardening tag either). The
# units must pass `systemd-analyze verify` and rate an exposure of 2.0 or lower, offline.
# Exit status 77: a tool this needs is not installed.
# usage: check-install.sh <source dir> <build dir> <cmake> <cpack> <command;command;...>
set -eu
source=$1 build=$2 cmake=$3 cpack=$4
commands=$(printf '%s' "$5" | tr ';' ' ')

for tool in groff gzip dpkg-deb file lintian systemd-analyze; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# What both the install and the package hold, below the prefix.
expected="share/doc/bbsrank/copyright share/doc/bbsrank/changelog.Debian.gz"
expected="$expected share/lintian/overrides/bbsrank share/doc/bbsrank/README.md.gz"
expected="$expected lib/systemd/system/bbsrank-nightly@.service lib/systemd/system/bbsrank-nightly@.timer"
expected="$expected lib/systemd/system/bbsrank-nightly@.path"
for sample in "$source"/examples/board/*.txt "$source"/examples/board/*.ban; do
  expected="$expected share/doc/bbsrank/examples/${sample##*/}"
done
# section_of <command>: its manual page's section, 1, or 8 for the nightly job.
section_of() {
  if [ -f "$source/docs/man/$1.1" ]; then echo 1; else echo 8; fi
}
for command in $commands; do
  expected="$expected bin/$command share/man/man$(section_of "$command")/$command.$(section_of "$command").gz"
done
expected=$(printf '%s\n' $expected | sort)

# check_tree <dir>: <dir> is the prefix of an installed suite.
check_tree() {
  installed=$(cd "$1" && find . -type f | sed 's|^\./||' | sort)
  [ "$installed" = "$expected" ] || fail "$1 holds:
$installed
expected:
$expected"
  for command in $commands; do
    case $(file -b "$1/bin/$command") in
      *", stripped"*) ;;
      *) fail "$1/bin/$command is not stripped: $(file -b "$1/bin/$command")" ;;
    esac
  done
  cmp "$source/LICENSE" "$1/share/doc/bbsrank/copyright" || fail "copyright is not LICENSE"
  gzip -dc "$1/share/doc/bbsrank/README.md.gz" | cmp - "$source/README.md" ||
    fail "README.md.gz is not the README"
  for sample in "$source"/examples/board/*.txt "$source"/examples/board/*.ban; do
    cmp "$sample" "$1/share/doc/bbsrank/examples/${sample##*/}" ||
      fail "share/doc/bbsrank/examples/${sample##*/} is not the sample's"
  done
  check_nightly "$1" "$2"
}

# check_nightly <dir> <prefix>: the nightly job below <dir>, installed for <prefix>, and its
# units, which run it from <prefix>/bin.
check_nightly() {
  units=$1/lib/systemd/system
  [ -x "$1/bin/bbsrank-nightly" ] || fail "$1/bin/bbsrank-nightly is not executable"
  grep -qx "ExecStart=$2/bin/bbsrank-nightly %f" "$units/bbsrank-nightly@.service" ||
    fail "bbsrank-nightly@.service does not run $2/bin/bbsrank-nightly"
  ! grep -q /usr/local "$units"/* || [ "$2" = /usr/local ] ||
    fail "the nightly job's units still name /usr/local"
  for command in $commands; do
    section=$(section_of "$command")
    page="$scratch/$command.$section"
    gzip -dc "$1/share/man/man$section/$command.$section.gz" >"$page"
    # Each page names the nightly job where it was installed.
    sed "s|/usr/local/bin|$2/bin|g" "$source/docs/man/$command.$section" | cmp - "$page" ||
      fail "$command.$section.gz is not docs/man's, naming $2/bin"
    ! grep -q /usr/local/bin "$page" || [ "$2" = /usr/local ] ||
      fail "$command.$section.gz still names /usr/local/bin"
  done
}

# check_units <prefix>: the units installed in <prefix> (whose script is there to be run) for
# the board /srv/bbs, offline: they load cleanly, and the service is hardened.
check_units() {
  units=$1/lib/systemd/system
  (cd "$units" && systemd-analyze verify --man=no ./bbsrank-nightly@srv-bbs.service \
    ./bbsrank-nightly@srv-bbs.timer ./bbsrank-nightly@srv-bbs.path) >"$scratch/verify" 2>&1 || fail "systemd-analyze verify:
$(cat "$scratch/verify")"
  [ ! -s "$scratch/verify" ] || fail "systemd-analyze verify: $(cat "$scratch/verify")"
  (cd "$units" && systemd-analyze security --offline=true --threshold=20 \
    ./bbsrank-nightly@srv-bbs.service) >"$scratch/security" 2>&1 ||
    fail "the service's exposure is above 2.0: $(grep Overall "$scratch/security")"
  grep -q "Overall exposure level for bbsrank-nightly@srv-bbs.service: [0-9.]* " \
    "$scratch/security" || fail "no exposure level: $(cat "$scratch/security")"
  # A change of the board's user file starts that board's service, a burst of them once.
  grep -qx "PathChanged=%f/USERS.DAT" "$units/bbsrank-nightly@.path" ||
    fail "bbsrank-nightly@.path does not watch the board's USERS.DAT"
  grep -qx "Unit=bbsrank-nightly@%i.service" "$units/bbsrank-nightly@.path" ||
    fail "bbsrank-nightly@.path does not start the board's service"
  grep -q "^TriggerLimitBurst=[1-9]" "$units/bbsrank-nightly@.path" &&
    grep -q "^TriggerLimitIntervalSec=[1-9]" "$units/bbsrank-nightly@.path" ||
    fail "bbsrank-nightly@.path has no trigger limit"
  grep -qx "ReadWritePaths=%f" "$units/bbsrank-nightly@.service" ||
    fail "the board directory is not the service's writable path"
  [ "$(grep -c '^ReadWritePaths=' "$units/bbsrank-nightly@.service")" = 1 ] ||
    fail "the service has more than one writable path"
}

"$cmake" --install "$build" --prefix "$scratch/prefix" --strip >/dev/null
check_tree "$scratch/prefix" "$scratch/prefix"
check_units "$scratch/prefix"

grep -qx "MIT License" "$source/LICENSE" || fail "LICENSE is not the MIT licence"
grep -q "^Copyright (c) [0-9]* the bbsrank authors$" "$source/LICENSE" || fail "LICENSE's holder"

for command in $commands; do
  section=$(section_of "$command")
  gzip -t "$scratch/prefix/share/man/man$section/$command.$section.gz" ||
    fail "$command.$section.gz is no gzip file"
  page="$scratch/$command.$section"
  gzip -dc "$scratch/prefix/share/man/man$section/$command.$section.gz" >"$page"
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$command.$section: $warnings"
  head -n 3 "$page" | grep -q "^\.TH $(echo "$command" | tr a-z A-Z) $section " ||
    fail "$command.$section has no section $section title"
  for heading in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
    grep -q "^\.SH $heading\$" "$page" || fail "$command.$section lacks $heading"
  done
done

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/bbsrank_*.deb) || fail "no .deb made"
[ "$(dpkg-deb -f "$deb" Package)" = bbsrank ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "package section"
dpkg-deb -x "$deb" "$scratch/unpacked"
check_tree "$scratch/unpacked/usr" /usr

# The changelog's latest entry is the package's version.
version=$(dpkg-deb -f "$deb" Version)
top=$(gzip -dc "$scratch/unpacked/usr/share/doc/bbsrank/changelog.Debian.gz" | head -n 1)
case $top in
  "bbsrank ($version) "*) ;;
  *) fail "the changelog starts with \"$top\", the package is $version" ;;
esac

# The prerm script, on a root with two boards' timers enabled and another package's: removing
# the package takes the boards' away and leaves the other; an upgrade leaves them all.
dpkg-deb -e "$deb" "$scratch/control"
prerm=$scratch/control/prerm
[ -x "$prerm" ] || fail "the package has no executable prerm script"
root=$scratch/root
wants=$root/etc/systemd/system/timers.target.wants
paths=$root/etc/systemd/system/paths.target.wants
mkdir -p "$wants" "$paths"
for unit in bbsrank-nightly@srv-bbs.timer 'bbsrank-nightly@srv-bbs\x2dtwo.timer' other.timer; do
  ln -s /usr/lib/systemd/system/x "$wants/$unit"
done
for unit in 'bbsrank-nightly@srv-bbs\x2dtwo.path' bbsrank-nightly@srv-bbs.path other.path; do
  ln -s /usr/lib/systemd/system/x "$paths/$unit"
done
DPKG_ROOT=$root sh "$prerm" upgrade 1.0.0-1 || fail "prerm upgrade failed"
[ "$(ls "$wants" | wc -l)" = 3 ] || fail "prerm upgrade disabled a timer: $(ls "$wants")"
[ "$(ls "$paths" | wc -l)" = 3 ] || fail "prerm upgrade disabled a path unit: $(ls "$paths")"
DPKG_ROOT=$root sh "$prerm" remove || fail "prerm remove failed"
[ "$(ls "$wants")" = other.timer ] || fail "prerm remove left: $(ls "$wants")"
[ "$(ls "$paths")" = other.path ] || fail "prerm remove left: $(ls "$paths")"

# Run as root, lintian says so on stderr; only its findings are kept.
findings=$(lintian --display-info --fail-on none "$deb" 2>/dev/null)
problems=$(printf '%s\n' "$findings" | grep -E '^[EW]: |hardening' || true)
[ -z "$problems" ] || fail "lintian on $deb:
$problems"
echo "installed and packed: $commands"
if [ -n "$findings" ]; then
  printf 'lintian, for information:\n%s\n' "$findings"
fi
