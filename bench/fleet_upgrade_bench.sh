#!/usr/bin/env bash
# A fleet upgrade: `darvctl upgrade` of one 64 KiB file to 1,000 simulated
# devices (one darv-sim --count 1000 on 127.1.0.1 to 127.1.3.232, instant
# processing) with --workers 256, timed REPETITIONS times (median printed).
# Runs in a private network namespace with loopback only.
#
#   bash bench/fleet_upgrade_bench.sh BIN_DIR [REPETITIONS]   (BIN_DIR holds darvctl and darv-sim)
set -euo pipefail

if [ "${1:-}" = --run ]; then
  bin=$2 reps=$3
  ip link set lo up
  work=$(mktemp -d)
  "$bin/darv-sim" --count 1000 --base 127.1.0.1 --password bench --seconds 900 >"$work/sim.log" 2>&1 &
  sim=$!
  trap 'kill '"$sim"' 2>/dev/null; wait 2>/dev/null || true; rm -rf '"$work" EXIT
  for _ in $(seq 1 600); do grep -q '^ready' "$work/sim.log" && break; sleep 0.1; done
  grep -q '^ready' "$work/sim.log" || { cat "$work/sim.log" >&2; exit 1; }
  list=$(awk '$2 ~ /^127\./ { print $2 }' "$work/sim.log" | paste -sd,)
  head -c 65536 /dev/urandom >"$work/firmware.bin"
  times=()
  for _ in $(seq 1 "$reps"); do
    t0=$(date +%s%N)
    DARV_PASSWORD=bench "$bin/darvctl" -q --workers 256 upgrade --yes "$list" "$work/firmware.bin" >"$work/out.txt" 2>&1 ||
      { tail -5 "$work/out.txt" >&2; exit 1; }
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "fleet upgrade of 64 KiB to 1000 devices: median %d ms (%d runs: %s)\n", a[int((NR + 1) / 2)], NR, "'"${times[*]}"'" }'
  exit 0
fi

bin=$(cd "${1:?BIN_DIR}" && pwd)
reps=${2:-3}
if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
exec timeout 900 unshare $flags bash "$0" --run "$bin" "$reps"
