#!/usr/bin/env bash
# darvctl over a thousand devices: `darvctl info` on 1,000 simulated devices
# (one darv-sim --count 1000, 127.1.0.1 to 127.1.3.232) with darvctl's default
# workers, against the floor that the library's 13 concurrent queries per
# process set: 1000 / 13 x one device's `info` time, measured in the same run
# and interleaved with the fleet runs. Also measures the simulator: its CPU
# time while idle and while serving the fleet, and one device's `info` time
# against a simulator of one device, so a slow simulator would show.
# Builds build/bench-ctl (Release, no sanitizers) and runs in a private network
# namespace with loopback only.
#
# Every device waits TURNAROUND_US (default 300) before each reply, as a LAN
# would.
#
#   bash bench/fleet_bench.sh [REPETITIONS]      (default 5)
set -euo pipefail

if [ "${1:-}" = --run ]; then
  bin=$2 reps=$3 turnaround=$4
  ip link set lo up
  work=$(mktemp -d)
  "$bin/darv-sim" --count 1000 --base 127.1.0.1 --turnaround-us "$turnaround" --seconds 900 >"$work/sim.log" 2>&1 &
  sim=$!
  "$bin/darv-sim" --count 1 --base 127.2.0.1 --turnaround-us "$turnaround" --seconds 900 >"$work/one.log" 2>&1 &
  one=$!
  trap 'kill '"$sim $one"' 2>/dev/null; wait 2>/dev/null || true; rm -rf '"$work" EXIT
  for log in sim one; do
    for _ in $(seq 1 600); do grep -q '^ready' "$work/$log.log" && break; sleep 0.1; done
    grep -q '^ready' "$work/$log.log" || { cat "$work/$log.log" >&2; exit 1; }
  done
  list=$(awk '$2 ~ /^127\./ { print $2 }' "$work/sim.log" | paste -sd,)
  [ "$(tr ',' '\n' <<<"$list" | wc -l)" = 1000 ] || { echo "darv-sim did not list 1000 devices" >&2; exit 1; }
  ticks() { awk '{ print $14 + $15 }' "/proc/$sim/stat"; }
  hz=$(getconf CLK_TCK)
  # Milliseconds of one darvctl run; fails the benchmark when a device fails.
  timed() {
    local t0 t1
    t0=$(date +%s%N)
    "$bin/darvctl" info "$@" >"$work/out.txt" 2>&1 || { tail -5 "$work/out.txt" >&2; exit 1; }
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000))
  }
  # One device's info, the median of 15 runs on devices spread over the fleet.
  single() {
    local i
    for i in $(seq 1 15); do timed "127.1.$((i % 4)).$((10 + i * 13))"; done | median
  }
  median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  c0=$(ticks); sleep 2; c1=$(ticks)
  idle=$(awk -v t=$((c1 - c0)) -v hz="$hz" 'BEGIN { printf "%.1f", 100 * t / hz / 2 }')
  timed "$list" >/dev/null  # warm-up
  : >"$work/fleet" && : >"$work/single" && : >"$work/alone" && : >"$work/simcpu"
  for i in $(seq 1 "$reps"); do
    if [ $((i % 2)) = 1 ]; then single >>"$work/single"; fi
    c0=$(ticks)
    ms=$(timed "$list")
    c1=$(ticks)
    grep -q '1000 of 1000 devices succeeded' "$work/out.txt" || { tail -5 "$work/out.txt" >&2; exit 1; }
    echo "$ms" >>"$work/fleet"
    awk -v t=$((c1 - c0)) -v hz="$hz" -v ms="$ms" 'BEGIN { printf "%.0f\n", 100 * t / hz / (ms / 1000) }' >>"$work/simcpu"
    if [ $((i % 2)) = 0 ]; then single >>"$work/single"; fi
    for _ in 1 2 3; do timed 127.2.0.1; done >>"$work/alone"
  done
  f=$(median <"$work/fleet")
  s=$(median <"$work/single")
  a=$(median <"$work/alone")
  c=$(median <"$work/simcpu")
  echo "repetitions                        $reps (device turnaround ${turnaround} us)"
  echo "fleet: info on 1000 devices        median ${f} ms   runs: $(tr '\n' ' ' <"$work/fleet")"
  echo "one device's info (1000-device sim) median ${s} ms   runs: $(tr '\n' ' ' <"$work/single")"
  echo "one device's info (1-device sim)    median ${a} ms"
  echo "darv-sim CPU while serving the fleet median ${c} % of one core; idle ${idle} %"
  awk -v f="$f" -v s="$s" 'BEGIN {
    floor = 1000 / 13 * s
    printf "floor 1000 / 13 x one device      %.0f ms\n", floor
    printf "ratio to the floor                %.2f (goal <= 1.30)\n", f / floor }'
  exit 0
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench-ctl
reps=${1:-5}
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DDARV_SANITIZE=OFF -DDARV_TESTS=OFF \
  -DDARV_TOOLS=ON >/dev/null
cmake --build "$build" --target darvctl darv-sim -j4 >/dev/null
unshare_args=(-n)
[ "$(id -u)" = 0 ] || unshare_args=(-rn)
exec timeout 600 unshare "${unshare_args[@]}" bash "${BASH_SOURCE[0]}" --run "$build/bin" "$reps" "${TURNAROUND_US:-300}"
