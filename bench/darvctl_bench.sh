#!/usr/bin/env bash
# darvctl over a fleet: `darvctl info` on 64 simulated devices with 16
# workers, against the same 64 devices one after another (--workers 1)
# divided by 16, in the same run and interleaved. Builds build/bench-ctl
# (Release, no sanitizers) and runs in a private network namespace with
# loopback only; the devices are on 127.0.3.1 to 127.0.3.64 and wait
# TURNAROUND_US (default 300) before each reply, as a LAN would.
#
#   bash bench/darvctl_bench.sh [REPETITIONS]      (default 7)
set -euo pipefail

if [ "${1:-}" = --run ]; then
  bin=$2 reps=$3 turnaround=$4
  ip link set lo up
  work=$(mktemp -d)
  "$bin/darv-sim" --count 64 --base 127.0.3.1 --turnaround-us "$turnaround" --seconds 600 >"$work/sim.log" 2>&1 &
  sim=$!
  trap 'kill '"$sim"' 2>/dev/null; wait '"$sim"' 2>/dev/null || true; rm -rf '"$work" EXIT
  for _ in $(seq 1 300); do grep -q '^ready' "$work/sim.log" && break; sleep 0.1; done
  grep -q '^ready' "$work/sim.log" || { cat "$work/sim.log" >&2; exit 1; }
  list=$(seq -s, -f '127.0.3.%g' 1 64)
  # Milliseconds of one darvctl run; fails the benchmark when a device fails.
  timed() {
    local t0 t1
    t0=$(date +%s%N)
    "$bin/darvctl" --timeout 1000 info "$@" "$list" >"$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; exit 1; }
    t1=$(date +%s%N)
    grep -q '64 of 64 devices succeeded' "$work/out.txt" || { cat "$work/out.txt" >&2; exit 1; }
    echo $(((t1 - t0) / 1000000))
  }
  median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  timed --workers 16 >/dev/null  # warm-up
  : >"$work/fleet" && : >"$work/serial"
  for i in $(seq 1 "$reps"); do
    # Alternate which side goes first, so a slow moment falls on both.
    if [ $((i % 2)) = 1 ]; then
      timed --workers 16 >>"$work/fleet"
      timed --workers 1 >>"$work/serial"
    else
      timed --workers 1 >>"$work/serial"
      timed --workers 16 >>"$work/fleet"
    fi
  done
  fleet=$(median <"$work/fleet")
  serial=$(median <"$work/serial")
  echo "repetitions           $reps (device turnaround ${turnaround} us)"
  echo "fleet, 16 workers     median ${fleet} ms   runs: $(tr '\n' ' ' <"$work/fleet")"
  echo "one by one            median ${serial} ms   runs: $(tr '\n' ' ' <"$work/serial")"
  awk -v f="$fleet" -v s="$serial" 'BEGIN {
    ideal = s / 16
    printf "64 x one device / 16  %.0f ms\nratio                 %.2f (goal <= 1.30)\n", ideal, f / ideal }'
  exit 0
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench-ctl
reps=${1:-7}
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DDARV_SANITIZE=OFF -DDARV_TESTS=OFF \
  -DDARV_TOOLS=ON >/dev/null
cmake --build "$build" --target darvctl darv-sim >/dev/null
if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
exec timeout 900 unshare "$flags" bash "$root/bench/darvctl_bench.sh" --run "$build/bin" "$reps" "${TURNAROUND_US:-300}"
