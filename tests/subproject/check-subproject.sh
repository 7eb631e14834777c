#!/usr/bin/env bash
# Configures and builds tests/subproject, a project that add_subdirectory()s
# the checkout and links darv::darv, then runs its program. Expects a
# network namespace of its own (the library reads the host's addresses).
#
#   check-subproject.sh CHECKOUT VERSION CMAKE GENERATOR
set -uo pipefail

checkout=$1 version=$2 cmake=$3 generator=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! "$cmake" -S "$checkout/tests/subproject" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DDARV_CHECKOUT="$checkout" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "FAIL: the project around the checkout did not configure" >&2
  exit 1
fi
if ! "$cmake" --build "$work/build" -j 4 >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  echo "FAIL: the project around the checkout did not build" >&2
  exit 1
fi
# The enclosing project's output directory holds its own program, and darv
# kept to its own binary directory.
program=$work/build/programs/user
[ -x "$program" ] || {
  echo "FAIL: the enclosing project's program is not where it put it" >&2
  exit 1
}
if [ -e "$work/build/bin" ] || [ -e "$work/build/lib" ]; then
  echo "FAIL: darv made output directories in the enclosing project's build tree" >&2
  exit 1
fi
"$program" "$version"
