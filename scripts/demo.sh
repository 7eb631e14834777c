#!/usr/bin/env bash
# Quick start: installs what the build needs when it is missing
# (scripts/setup.sh), builds the library, the device simulator and the demo
# program (build/demo, no sanitizers) when needed, then in a private network
# namespace with only loopback starts one simulated device on 127.0.0.2 and
# runs darv-demo against it: search, attach, locate, login, logout, detach.
# Nothing leaves the namespace.
#
#   bash scripts/demo.sh
#   bash scripts/demo.sh --run BIN_DIR [wine]
#       only the run, with the programs of BIN_DIR (under wine for the
#       Windows build), in the network namespace the caller made: the test
#       suites run it this way
set -euo pipefail

password=demo-secret
device=127.0.0.2,00011234,0102,02:00:00:00:00:02

# Simulator in the background until it says "ready", then the demo; the
# simulator ends on every path. Expects to be in a namespace of its own.
run_demo() {
  set -uo pipefail
  local bin=$1 runner=${2:-} ext="" log sim rc i
  [ -z "$runner" ] || ext=.exe
  ip link set lo up 2>/dev/null || true
  # The search sends to 255.255.255.255: route the limited broadcast to lo.
  ip route add broadcast 255.255.255.255 dev lo table local 2>/dev/null || true
  log=$(mktemp)
  $runner "$bin/darv-sim$ext" --device "$device" --password "$password" --seconds 120 >"$log" 2>&1 &
  sim=$!
  trap 'kill '"$sim"' 2>/dev/null; wait '"$sim"' 2>/dev/null || true; rm -f '"$log" EXIT
  for i in $(seq 1 200); do
    grep -q '^ready' "$log" && break
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^ready' "$log"; then
    echo "demo: the simulator did not start:" >&2
    cat "$log" >&2
    return 1
  fi
  tr -d '\r' <"$log" | sed 's/^/darv-sim: /'
  echo
  rc=0
  timeout 60 $runner "$bin/darv-demo$ext" "$password" || rc=$?
  return "$rc"
}

# True in a namespace that has no interface but loopback, as the ones made
# for the demo and the tests; the machine's own always has more.
only_loopback() {
  awk 'NR > 2 { sub(/:.*/, ""); gsub(/ /, ""); if ($0 != "lo") other = 1 } END { exit other }' /proc/net/dev
}

if [ "${1:-}" = --run ]; then
  if ! only_loopback; then
    echo "demo: --run only inside a network namespace with nothing but loopback" >&2
    exit 2
  fi
  rc=0
  run_demo "$2" "${3:-}" || rc=$?
  exit "$rc"
fi

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
dir=$root/build/demo

# What the build and the run need, installed when missing (or the exact
# commands to run, when this user cannot install).
if ! bash "$root/scripts/setup.sh" build; then
  echo "demo: packages are missing; see above" >&2
  exit 1
fi

# Configured again unless the last configure finished: a first configure
# that failed or was interrupted leaves a cache but no usable build files.
# The stamp is written only after a configure that succeeded.
mkdir -p "$dir"
stamp=$dir/.configured
if [ ! -f "$stamp" ] || { [ ! -f "$dir/build.ninja" ] && [ ! -f "$dir/Makefile" ]; }; then
  rm -rf "$stamp" "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  echo "demo: configuring $dir"
  if ! cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDARV_TESTS=OFF \
    >"$dir/configure.log" 2>&1; then
    tail -n 30 "$dir/configure.log" >&2
    echo "demo: configure failed (full log: $dir/configure.log)" >&2
    exit 1
  fi
  : >"$stamp"
fi
echo "demo: building darv, darv-sim and darv-demo"
if ! cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target darv darv-sim darv-demo \
  >"$dir/build.log" 2>&1; then
  grep -E -m 20 'FAILED:|error:|undefined reference' "$dir/build.log" >&2 || tail -n 30 "$dir/build.log" >&2
  echo "demo: build failed (full log: $dir/build.log)" >&2
  exit 1
fi

flags=-n
[ "$(id -u)" = 0 ] || flags=-rn
rc=0
unshare "$flags" bash "$root/scripts/demo.sh" --run "$dir/bin" || rc=$?
echo
if [ "$rc" -eq 0 ]; then echo "demo: every step succeeded"; else echo "demo: failed (exit $rc)"; fi
exit "$rc"
