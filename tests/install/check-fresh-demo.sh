#!/bin/sh
# The demo workflow (the default configure preset, then the demo build preset) in a fresh
# clone, with GoogleTest hidden from CMake as on a machine without libgtest-dev: the configure
# step must say that the tests are off, the demo must build and make the bulletins, and
# `cmake --install build` must work right after it, as the README has them.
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
[ -s build/demo-board/web/index.html ] || fail "the demo made no web pages"
[ ! -e build/CTestTestfile.cmake ] || fail "tests were set up without GoogleTest"
cmake --install build --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install build after the demo"; }
for command in ringlist bbsrank bbsboard bbsrank-nightly; do
  [ -x "$scratch/prefix/bin/$command" ] || fail "the install after the demo has no $command"
done
echo "fresh clone: the demo runs without GoogleTest, and installs right after it"
