#!/bin/sh
# The demo workflow (the default configure preset, then the demo build preset) in a fresh
# clone, with GoogleTest hidden from CMake as on a machine without libgtest-dev: the configure
# step must say that the tests are off, and the demo must build and make the bulletins.
# usage: tests/install/check-fresh-demo.sh   (in a git checkout; its HEAD is cloned)
set -eu
cd "$(dirname "$0")/../.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

git clone -q . "$scratch/bbsrank"
cd "$scratch/bbsrank"
cmake --preset default -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; fail "configure without GoogleTest"; }
grep -q "the tests are off" "$scratch/configure.log" ||
  { cat "$scratch/configure.log"; fail "no word that the tests are off"; }
cmake --build --preset demo >"$scratch/demo.log" 2>&1 ||
  { cat "$scratch/demo.log"; fail "the demo without GoogleTest"; }
[ -s build/demo-board/ringlist.ans ] || fail "the demo made no ringlist.ans"
[ ! -e build/CTestTestfile.cmake ] || fail "tests were set up without GoogleTest"
echo "fresh clone: the demo runs without GoogleTest"
