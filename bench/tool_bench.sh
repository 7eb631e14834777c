#!/usr/bin/env bash
# darvctl as a user runs it, each measure beside a hand-written baseline in
# the same run (bench/README.md, "darvctl against hand-written clients"):
#
#   info     queries of `darvctl info` on devices of 1, 4 and 16 ports (the
#            simulator's own count, darv-sim --tally), against the fewest
#            the protocol allows (darv_bench_clients info); and the time of
#            one whole `darvctl info` process against that C client's
#   startup  `darvctl get ADDRESS name`, whole process, against a C program
#            linked to the library doing the same exchanges (darv_bench_get)
#   export   peak memory of `darvctl export` over 1,000 devices against the
#            size of the fleet file it writes
#   check    `darvctl import` checking that 1,000-device fleet file (its last
#            section refused, so no device is touched) against the JSON
#            library's own parse of the file (darv_bench_json)
#
# Builds build/bench-tools (Release, no sanitizers) and runs in a private
# network namespace with loopback only; the devices wait TURNAROUND_US
# (default 300) before each reply, as a LAN would. DARVCTL=PATH measures
# another darvctl against the same baselines and simulator, for a before
# and after.
#
#   bash bench/tool_bench.sh [REPETITIONS]      (default 5)
set -euo pipefail

if [ "${1:-}" = --run ]; then
  bin=$2 ctl=$3 reps=$4 turnaround=$5
  sim=$bin/darv-sim
  ip link set lo up
  work=$(mktemp -d)
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"' EXIT
  start() {  # NAME darv-sim options...
    local name=$1
    shift
    "$sim" --turnaround-us "$turnaround" --seconds 1800 --tally "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
    eval "pid_$name=$!"
  }
  ready() {
    local name=$1
    for _ in $(seq 1 600); do grep -q '^ready' "$work/$name.log" && return 0; sleep 0.1; done
    cat "$work/$name.log" >&2
    exit 1
  }
  median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  # Microseconds of one run of a command (output to $work/out.txt); fails
  # the benchmark when it fails.
  timed() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >"$work/out.txt" 2>&1 || { tail -5 "$work/out.txt" >&2; exit 1; }
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
  }
  ms() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1000 }'; }

  # ---- info: queries and time ----
  # Devices of 1, 4 and 16 ports that see one darvctl info each (their
  # tallies are its queries), one for the baseline's count, and two for the
  # timed runs.
  start p1 --base 127.0.4.1 --ports 1
  start p4 --base 127.0.4.4 --ports 4
  start p16 --base 127.0.4.16 --ports 16
  start floor --base 127.0.4.20 --ports 4
  start timing --count 2 --base 127.0.5.1 --ports 4
  start fleet --count 1000 --base 127.1.0.1
  for n in p1 p4 p16 floor timing fleet; do ready "$n"; done
  for n in 1 4 16; do "$ctl" info "127.0.4.$n" >"$work/out.txt" || { cat "$work/out.txt" >&2; exit 1; }; done
  "$bin/darv_bench_clients" info 127.0.4.20 >/dev/null
  : >"$work/info.ctl" && : >"$work/info.base" && : >"$work/get.ctl" && : >"$work/get.base"
  for i in $(seq 1 "$reps"); do
    if ((i % 2)); then
      timed "$ctl" info 127.0.5.1 >>"$work/info.ctl"
      timed "$bin/darv_bench_clients" info 127.0.5.1 >>"$work/info.base"
    else
      timed "$bin/darv_bench_clients" info 127.0.5.1 >>"$work/info.base"
      timed "$ctl" info 127.0.5.1 >>"$work/info.ctl"
    fi
  done
  # ---- start-up: 3 x REPETITIONS runs of each, alternating ----
  for i in $(seq 1 $((3 * reps))); do
    if ((i % 2)); then
      timed "$ctl" get 127.0.5.2 name >>"$work/get.ctl"
      timed "$bin/darv_bench_get" 127.0.5.2 >>"$work/get.base"
    else
      timed "$bin/darv_bench_get" 127.0.5.2 >>"$work/get.base"
      timed "$ctl" get 127.0.5.2 name >>"$work/get.ctl"
    fi
  done
  # ---- export of 1,000 devices: peak memory and the file's size ----
  list=$(awk '$2 ~ /^127\./ { print $2 }' "$work/fleet.log" | paste -sd,)
  [ "$(tr ',' '\n' <<<"$list" | wc -l)" = 1000 ] || { echo "darv-sim did not list 1000 devices" >&2; exit 1; }
  : >"$work/export.rss"
  for i in $(seq 1 "$reps"); do
    python3 - "$ctl" "$list" "$work/fleet.json" >>"$work/export.rss" <<'PY'
import resource, subprocess, sys
ctl, devices, path = sys.argv[1:4]
with open(path, "wb") as out:
    run = subprocess.run([ctl, "-q", "export", devices], stdout=out, stderr=subprocess.PIPE)
if run.returncode != 0:
    sys.exit("darvctl export failed: " + run.stderr.decode(errors="replace")[-2000:])
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)  # KiB
PY
  done
  size=$(stat -c %s "$work/fleet.json")
  # ---- checking the fleet file: its last section refused ----
  python3 - "$work/fleet.json" "$work/check.json" >"$work/refused.txt" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
last = sorted(doc["devices"])[-1]
doc["devices"][last]["settings"]["name"] = 12345  # a number where a text belongs
json.dump(doc, open(sys.argv[2], "w"), indent=2)
print(last)
PY
  : >"$work/check.ctl" && : >"$work/check.base"
  for i in $(seq 1 "$reps"); do
    t0=$(date +%s%N)
    if "$ctl" import --dry-run "$work/check.json" >"$work/out.txt" 2>&1; then
      echo "the refused fleet file was taken" >&2
      exit 1
    fi
    t1=$(date +%s%N)
    grep -q "$(cat "$work/refused.txt")" "$work/out.txt" || { cat "$work/out.txt" >&2; exit 1; }
    echo $(((t1 - t0) / 1000)) >>"$work/check.ctl"
    timed "$bin/darv_bench_json" "$work/check.json" >>"$work/check.base"
  done

  kill -TERM "${pids[@]}"
  wait || true
  pids=()
  queries() { awk -v a="$1" '$1 == a && $2 == "queries" { print $3 }' "$work/$2.log"; }
  q1=$(queries 127.0.4.1 p1)
  q4=$(queries 127.0.4.4 p4)
  q16=$(queries 127.0.4.16 p16)
  # The tallies hold every run: the first info, then the timed ones (and
  # on 127.0.4.1 the start-up runs: 2 queries each, both sides).
  floor=$(queries 127.0.4.20 floor)
  ic=$(median <"$work/info.ctl") ib=$(median <"$work/info.base")
  gc=$(median <"$work/get.ctl") gb=$(median <"$work/get.base")
  er=$(median <"$work/export.rss")
  cc=$(median <"$work/check.ctl") cb=$(median <"$work/check.base")
  echo "darvctl                       $ctl ($(ldd "$ctl" | grep -c '=>') shared libraries)"
  echo "repetitions                   $reps (device turnaround ${turnaround} us)"
  echo "info queries, 1 / 4 / 16 ports $q1 / $q4 / $q16 (fewest the protocol allows for 4 ports: $floor)"
  awk -v c="$ic" -v b="$ib" 'BEGIN { printf "info of 4 ports, darvctl / C   %.2f ms / %.2f ms = %.2f\n", c / 1000, b / 1000, c / b }'
  awk -v c="$gc" -v b="$gb" 'BEGIN { printf "get name, darvctl / C          %.2f ms / %.2f ms = %.2f (goal <= 2)\n", c / 1000, b / 1000, c / b }'
  awk -v r="$er" -v s="$size" 'BEGIN { printf "export 1,000: peak / file      %.1f MB / %.1f MB = %.2f (goal <= 3)\n", r * 1024 / 1e6, s / 1e6, r * 1024 / s }'
  awk -v c="$cc" -v b="$cb" 'BEGIN { printf "fleet check / JSON parse       %.1f ms / %.1f ms = %.2f (goal <= 1.5)\n", c / 1000, b / 1000, c / b }'
  for f in info.ctl info.base get.ctl get.base check.ctl check.base; do
    echo "runs $f (ms): $(awk '{ printf "%.1f ", $1 / 1000 }' "$work/$f")"
  done
  echo "runs export peak (KiB): $(tr '\n' ' ' <"$work/export.rss")"
  exit 0
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/bench-tools
reps=${1:-5}
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DDARV_SANITIZE=OFF -DDARV_TESTS=OFF \
  -DDARV_TOOLS=ON -DDARV_BENCH=ON >/dev/null
cmake --build "$build" --parallel "${BENCH_JOBS:-$(nproc)}" --target darvctl darv-sim darv_bench_get darv_bench_clients \
  darv_bench_json >/dev/null
ctl=${DARVCTL:-$build/bin/darvctl}
if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
exec timeout 1800 unshare "$flags" bash "$root/bench/tool_bench.sh" --run "$build/bin" "$ctl" "$reps" "${TURNAROUND_US:-300}"
