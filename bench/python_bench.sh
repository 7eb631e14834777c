#!/usr/bin/env bash
# The Python package against hand-written C clients (bench/python_bench.py):
# Device.get against the model's C read, darv.aio over 200 devices against
# 13 C threads, 100 aio upgrades 13 at a time against one alone. Builds
# build/bench-tools (Release, no sanitizers) and runs in a private network
# namespace with loopback only: darv-sim --count 214 on 127.0.6.1 upwards,
# each device waiting TURNAROUND_US (default 300) before each reply.
# PYTHON=... chooses the interpreter (default python3), DARV_PYTHON=DIR
# another package folder (default python/ of this checkout), DIR1:DIR2 two
# of them in one run (each against the C clients of its own turn).
#
#   bash bench/python_bench.sh [REPETITIONS]      (default 5)
set -euo pipefail

if [ "${1:-}" = --run ]; then
  bin=$2 reps=$3 turnaround=$4 package=$5
  ip link set lo up
  work=$(mktemp -d)
  "$bin/darv-sim" --count 214 --base 127.0.6.1 --password bench-pw --turnaround-us "$turnaround" --seconds 1800 \
    >"$work/sim.log" 2>&1 &
  sim=$!
  trap 'kill '"$sim"' 2>/dev/null; wait '"$sim"' 2>/dev/null || true; rm -rf '"$work" EXIT
  for _ in $(seq 1 300); do grep -q '^ready' "$work/sim.log" && break; sleep 0.1; done
  grep -q '^ready' "$work/sim.log" || { cat "$work/sim.log" >&2; exit 1; }
  # Several packages (a before and an after) one after another against the same devices.
  IFS=: read -ra packages <<<"$package"
  for p in "${packages[@]}"; do
    [ "${#packages[@]}" = 1 ] || echo "== package $p (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    PYTHONPATH=$p DARV_LIBRARY_PATH=$(dirname "$bin")/lib "${PYTHON:-python3}" \
      "$(dirname "${BASH_SOURCE[0]}")/python_bench.py" "$bin/darv_bench_clients" 127.0.6.1 200 bench-pw "$reps"
  done
  exit 0
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench-tools
reps=${1:-5}
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DDARV_SANITIZE=OFF -DDARV_TESTS=OFF \
  -DDARV_TOOLS=ON -DDARV_BENCH=ON >/dev/null
cmake --build "$build" --parallel "${BENCH_JOBS:-$(nproc)}" --target darv darv_model_shared darv-sim darv_bench_clients \
  >/dev/null
if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
exec timeout 1800 unshare "$flags" bash "$root/bench/python_bench.sh" --run "$build/bin" "$reps" \
  "${TURNAROUND_US:-300}" "${DARV_PYTHON:-$root/python}"
