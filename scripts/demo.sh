#!/usr/bin/env bash
# Quick start: builds the library, the device simulator and the demo program
# (build/demo, no sanitizers) when needed, then in a private network
# namespace with only loopback starts one simulated device on 127.0.0.2 and
# runs darv-demo against it: search, attach, locate, login, logout, detach.
# Nothing leaves the namespace.
#
#   bash scripts/demo.sh
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
dir=$root/build/demo
password=demo-secret
device=127.0.0.2,00011234,0102,00:90:e8:00:00:02

for tool in cmake unshare ip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "demo: $tool is missing; bash scripts/test.sh installs everything the project needs" >&2
    exit 1
  fi
done

mkdir -p "$dir"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  echo "demo: configuring $dir"
  cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDARV_TESTS=OFF \
    >"$dir/configure.log" 2>&1 || {
    tail -n 30 "$dir/configure.log" >&2
    exit 1
  }
fi
echo "demo: building darv, darv-sim and darv-demo"
if ! cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target darv darv-sim darv-demo \
  >"$dir/build.log" 2>&1; then
  grep -E -m 20 'FAILED:|error:|undefined reference' "$dir/build.log" >&2 || tail -n 30 "$dir/build.log" >&2
  echo "demo: build failed (full log: $dir/build.log)" >&2
  exit 1
fi

# In the namespace: loopback up, the limited broadcast routed to it (the
# search sends to 255.255.255.255), the simulator in the background until
# it says "ready", then the demo. The simulator ends with the namespace's
# shell on every path.
in_namespace() {
  set -uo pipefail
  ip link set lo up
  ip route add broadcast 255.255.255.255 dev lo table local
  local log sim rc i
  log=$(mktemp)
  "$DEMO_DIR/bin/darv-sim" --device "$DEMO_DEVICE" --password "$DEMO_PASSWORD" --seconds 120 >"$log" 2>&1 &
  sim=$!
  trap 'kill '"$sim"' 2>/dev/null; wait '"$sim"' 2>/dev/null; rm -f '"$log" EXIT
  for i in $(seq 1 100); do
    grep -q '^ready$' "$log" && break
    if ! kill -0 "$sim" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if ! grep -q '^ready$' "$log"; then
    echo "demo: the simulator did not start:" >&2
    cat "$log" >&2
    return 1
  fi
  sed 's/^/darv-sim: /' "$log"
  echo
  rc=0
  timeout 60 "$DEMO_DIR/bin/darv-demo" "$DEMO_PASSWORD" || rc=$?
  return "$rc"
}

flags=-n
[ "$(id -u)" = 0 ] || flags=-rn
rc=0
DEMO_DIR=$dir DEMO_DEVICE=$device DEMO_PASSWORD=$password \
  unshare "$flags" bash -c "$(declare -f in_namespace); in_namespace" || rc=$?
echo
if [ "$rc" -eq 0 ]; then echo "demo: every step succeeded"; else echo "demo: failed (exit $rc)"; fi
exit "$rc"
