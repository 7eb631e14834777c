#!/usr/bin/env bash
# darvctl over a fleet: `darvctl info` on 64 simulated devices with 16
# workers, against 64 runs of `darvctl info` on one device each, summed and
# divided by 16; also against one run over the 64 devices one after another
# (--workers 1), divided by 16. The three alternate in one run. Builds build/bench-ctl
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
  # Milliseconds of one darvctl run over DEVICES; fails the benchmark when
  # a device fails.
  timed() {
    local devices=$1 t0 t1
    shift
    t0=$(date +%s%N)
    "$bin/darvctl" --timeout 1000 info "$@" "$devices" >"$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; exit 1; }
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000))
  }
  fleet() {
    local ms
    ms=$(timed "$list" --workers 16)
    grep -q '64 of 64 devices succeeded' "$work/out.txt" || { cat "$work/out.txt" >&2; exit 1; }
    echo "$ms" >>"$work/fleet"
  }
  # 64 x one device's info: one process per device, the times summed.
  singles() {
    local sum=0 i
    for i in $(seq 1 64); do sum=$((sum + $(timed "127.0.3.$i"))); done
    echo "$sum" >>"$work/singles"
  }
  serial() {
    timed "$list" --workers 1 >>"$work/serial"
    grep -q '64 of 64 devices succeeded' "$work/out.txt" || { cat "$work/out.txt" >&2; exit 1; }
  }
  median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  timed "$list" --workers 16 >/dev/null  # warm-up
  : >"$work/fleet" && : >"$work/singles" && : >"$work/serial"
  for i in $(seq 1 "$reps"); do
    # Rotate which side goes first, so a slow moment falls on each.
    case $((i % 3)) in
      1) fleet; singles; serial ;;
      2) singles; serial; fleet ;;
      0) serial; fleet; singles ;;
    esac
  done
  f=$(median <"$work/fleet")
  s=$(median <"$work/singles")
  q=$(median <"$work/serial")
  echo "repetitions                   $reps (device turnaround ${turnaround} us)"
  echo "fleet: 64 devices, 16 workers median ${f} ms   runs: $(tr '\n' ' ' <"$work/fleet")"
  echo "64 runs on one device, summed  median ${s} ms   runs: $(tr '\n' ' ' <"$work/singles")"
  echo "one run, 64 one by one        median ${q} ms   runs: $(tr '\n' ' ' <"$work/serial")"
  awk -v f="$f" -v s="$s" -v q="$q" 'BEGIN {
    printf "ratio to 64 x one device / 16   %.2f (goal <= 1.30; %.0f ms)\n", f / (s / 16), s / 16
    printf "ratio to one by one / 16        %.2f (%.0f ms)\n", f / (q / 16), q / 16 }'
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
