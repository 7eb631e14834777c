#!/bin/sh
# Builds the benchmarks (Release, no sanitizers, build/bench) and runs them in
# a private network namespace: loopback up, plus a veth link whose peer stays
# down, where a SYN to 203.0.113.2 is dropped without an answer. Arguments go
# to the benchmark binary (e.g. --benchmark_filter=Locate). JSON results end
# up in build/bench/results.json.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
generator=
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" $generator -DCMAKE_BUILD_TYPE=Release -DDARV_SANITIZE=OFF \
  -DDARV_TESTS=OFF -DDARV_TOOLS=OFF -DDARV_BENCH=ON >/dev/null
cmake --build "$build" --target darv_bench

if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
# Everything below runs in the namespace unshare made; nothing touches the
# machine's own links, routes or neighbour tables.
exec timeout 300 unshare $flags sh -c '
  set -e
  ip link set lo up
  target=
  if ip link add benchdead0 type veth peer name benchdead1 2>/dev/null &&
     ip addr add 203.0.113.1/24 dev benchdead0 &&
     ip link set benchdead0 up &&
     ip neigh replace 203.0.113.2 lladdr 02:00:00:00:00:02 dev benchdead0 nud permanent; then
    target=--silent_target=203.0.113.2
  else
    echo "no dead veth link in the namespace: SilentLogin/dead_link is skipped" >&2
  fi
  out=$1
  shift
  exec "$0" $target --benchmark_out="$out" --benchmark_out_format=json "$@"
' "$build/bin/darv_bench" "$build/results.json" "$@"
