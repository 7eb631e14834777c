#!/usr/bin/env bash
# Installs a build into a fresh prefix (cmake --install) and uses it the way a
# caller would: an out-of-tree C program found through find_package(darv)
# and one built with pkg-config, both linked and run against a simulated
# device. Expects a network namespace of its own.
#
#   check-install.sh BUILD_DIR CONSUMER_DIR DEVICE VERSION CC [CFLAG...]
set -uo pipefail

build=$1 consumer=$2 device_bin=$3 version=$4 cc=$5
shift 5
cflags=("$@")
major=${version%%.*}
work=$(mktemp -d)
prefix=$work/prefix
device_pid=""
cleanup() {
  if [ -n "$device_pid" ]; then
    kill "$device_pid" 2>/dev/null
    wait "$device_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { printf '\n== %s\n' "$*"; }

step "cmake --install into a fresh prefix"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
fi
pc=$(find "$prefix" -name darv.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || {
  echo "FAIL: no darv.pc installed" >&2
  exit 1
}
libdir=$(dirname "$(dirname "$pc")")
(cd "$prefix" && find . -type f -o -type l | sort)
for f in include/darv.h include/darv_version.h lib/wireshark/plugins/darv.lua; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for f in cmake/darv/darvConfig.cmake cmake/darv/darvConfigVersion.cmake cmake/darv/darvTargets.cmake \
  "libdarv.so.$version"; do
  [ -f "$libdir/$f" ] || fail "${libdir#"$prefix"/}/$f is not installed"
done
# The development link and the SONAME link point at the real file.
for f in libdarv.so "libdarv.so.$major"; do
  [ "$(readlink -f "$libdir/$f")" = "$(readlink -f "$libdir/libdarv.so.$version")" ] ||
    fail "${libdir#"$prefix"/}/$f does not lead to libdarv.so.$version"
done

step "find_package(darv $version)"
if cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="${cflags[*]}" -DDARV_WANT_VERSION="$version" >"$work/configure.log" 2>&1 &&
  cmake --build "$work/cmake-build" >"$work/build.log" 2>&1; then
  echo "built consumer through darv::darv"
else
  cat "$work/configure.log" "$work/build.log" >&2 2>/dev/null
  fail "the CMake consumer did not configure or build"
fi
# A caller asking for the next major version must not be given this one.
if cmake -S "$consumer" -B "$work/cmake-next" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DDARV_WANT_VERSION="$((major + 1)).0" >"$work/next.log" 2>&1; then
  fail "find_package(darv $((major + 1)).0) accepted version $version"
else
  echo "find_package(darv $((major + 1)).0) refused, as it must"
fi

step "pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
got=$(pkg-config --modversion darv 2>&1) || fail "pkg-config cannot read darv.pc: $got"
[ "$got" = "$version" ] || fail "pkg-config --modversion darv says '$got', expected $version"
# The prefix is found from where darv.pc lies, so every path is inside it.
flags=$(pkg-config --cflags --libs darv)
echo "pkg-config --cflags --libs darv: $flags"
for f in $(pkg-config --cflags-only-I --libs-only-L darv); do
  path=$(readlink -f "${f:2}")
  case $path in
  "$(readlink -f "$prefix")"/*) ;;
  *) fail "darv.pc points outside the install prefix: $f" ;;
  esac
done
# shellcheck disable=SC2086
if "$cc" "${cflags[@]}" -std=c11 -Wall -Wextra -Werror "$consumer/consumer.c" $flags -o "$work/consumer-pc" \
  2>"$work/pc-build.log"; then
  echo "built consumer through pkg-config"
else
  cat "$work/pc-build.log" >&2
  fail "the pkg-config consumer did not build"
fi

step "run both against a simulated device"
"$device_bin" --address 127.0.0.2 --seconds 60 >"$work/device.log" 2>&1 &
device_pid=$!
for _ in $(seq 1 200); do
  grep -q '^ready' "$work/device.log" && break
  kill -0 "$device_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^ready' "$work/device.log" || {
  cat "$work/device.log" >&2
  echo "FAIL: the simulated device did not start" >&2
  exit 1
}
run_consumer() {
  local label=$1 program=$2
  shift 2
  [ -x "$program" ] || return 0
  # The library it runs with must be the installed one.
  local lib
  lib=$(env "$@" ldd "$program" | awk '$1 ~ /^libdarv\.so/ { print $3 }')
  [ "$(readlink -f "$lib")" = "$(readlink -f "$libdir/libdarv.so.$version")" ] ||
    fail "$label runs with '$lib', not the installed library"
  if env "$@" timeout 30 "$program" "$version" 127.0.0.2; then
    echo "$label: ran"
  else
    fail "$label failed against the device"
  fi
}
run_consumer "find_package consumer" "$work/cmake-build/consumer"
run_consumer "pkg-config consumer" "$work/consumer-pc" LD_LIBRARY_PATH="$libdir"

echo
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install tree usable through find_package and pkg-config"
