#!/usr/bin/env bash
# darvctl exporter as a program, against darv-sim devices on loopback, in
# the network namespace the caller made (tests/support/isolated.sh, or the
# Windows run's): /probe of a live, a silent and a hostile device, by
# address, Ethernet address and inventory name; /metrics; promtool's
# verdict on every page and on the example rules; a Prometheus server
# scraping through the README's relabelling example; with --fleet, 1,000
# devices probed within one 15 s scrape interval.
#
#   exporter.sh BIN_DIR SOURCE_DIR [--fleet] [wine]
set -uo pipefail

bin=$1 src=$2
shift 2
fleet=0 runner="" ext=""
for a in "$@"; do
  case $a in
  --fleet) fleet=1 ;;
  wine) runner=wine ext=.exe ;;
  esac
done
ip link set lo up 2>/dev/null || true
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
pass() { echo "ok: $*"; }
fail() {
  echo "FAILED: $*"
  failed=1
}

# Waits (at most $3 tenths of a second) for a line matching $1 in file $2.
wait_for() {
  local i
  for ((i = 0; i < $3; i++)); do
    grep -q "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

sim() {
  local name=$1
  shift
  $runner "$bin/darv-sim$ext" "$@" --seconds 900 >"$work/$name.log" 2>&1 &
  pids+=($!)
  wait_for '^ready' "$work/$name.log" 1200 || {
    echo "exporter.sh: darv-sim $* did not start:" >&2
    cat "$work/$name.log" >&2
    exit 1
  }
}

# Devices 127.0.0.2 and .3 answer, .4 is silent; one hostile device.
sim live --count 3 --base 127.0.0.2 --silent 3
sim hostile --count 1 --base 127.0.0.20 --hostile
mac=$(tr -d '\r' <"$work/live.log" | awk '$2 == "127.0.0.3" { print $3 }')
[ -n "$mac" ] || {
  echo "exporter.sh: no Ethernet address of 127.0.0.3 in the simulator's table" >&2
  exit 1
}
cat >"$work/inventory.toml" <<TOML
[[device]]
name = "pump-1"
address = "127.0.0.2"
TOML

# --timeout-offset 1: answers leave a second before the scraper's time-out.
$runner "$bin/darvctl$ext" --timeout 300 --retries 2 -i "$work/inventory.toml" --to 127.0.0.3 \
  exporter --listen 127.0.0.1:0 --timeout-offset 1 >"$work/exporter.out" 2>"$work/exporter.err" &
pids+=($!)
wait_for '^http://' "$work/exporter.out" 600 || {
  echo "exporter.sh: the exporter did not start:" >&2
  cat "$work/exporter.out" "$work/exporter.err" >&2
  exit 1
}
url=$(tr -d '\r' <"$work/exporter.out" | grep -m1 '^http://')
url=${url%/}
address=${url#http://}

# get PATH FILE [curl options]: the status code on stdout, the body in FILE.
get() {
  local path=$1 file=$2
  shift 2
  curl -s --max-time 20 -o "$file" -w '%{http_code}' "$@" "$url$path"
}

promtool_ok() {
  local what=$1 file=$2 out
  if out=$(promtool check metrics <"$file" 2>&1) && [ -z "$out" ]; then
    pass "promtool check metrics: $what"
  else
    fail "promtool check metrics: $what: $out"
  fi
}

up_is() {
  local what=$1 file=$2 want=$3
  if grep -qx "darv_up $want" "$file"; then pass "$what: darv_up $want"; else fail "$what: no 'darv_up $want' in: $(head -c 600 "$file")"; fi
}

for t in 127.0.0.2 pump-1 "$mac"; do
  code=$(get "/probe?target=$t" "$work/p")
  [ "$code" = 200 ] && pass "/probe?target=$t: 200" || fail "/probe?target=$t: $code"
  up_is "$t" "$work/p" 1
  promtool_ok "$t" "$work/p"
done
get "/probe?target=pump-1" "$work/p" >/dev/null
grep -q '^darv_device_info{address="127.0.0.2",' "$work/p" && pass "pump-1 is 127.0.0.2" || fail "pump-1: $(grep device_info "$work/p")"

# A silent device: darv_up 0, HTTP 200, within the scraper's time-out
# (exporter_test shows the time-out cutting longer waits short).
start=$(date +%s%N)
code=$(get "/probe?target=127.0.0.4" "$work/p" -H 'X-Prometheus-Scrape-Timeout-Seconds: 3' --retry 0)
ms=$((($(date +%s%N) - start) / 1000000))
[ "$code" = 200 ] && pass "silent: 200" || fail "silent: $code"
up_is "silent" "$work/p" 0
[ "$ms" -lt 3000 ] && pass "silent: answered in $ms ms (time-out 3 s)" || fail "silent: $ms ms (time-out 3 s)"
promtool_ok "silent" "$work/p"

# A hostile device: its texts never break the output.
code=$(get "/probe?target=127.0.0.20" "$work/p")
[ "$code" = 200 ] && pass "hostile: 200" || fail "hostile: $code"
up_is "hostile" "$work/p" 1
promtool_ok "hostile" "$work/p"
iconv -f UTF-8 -t UTF-8 "$work/p" >/dev/null 2>&1 && pass "hostile: valid UTF-8" || fail "hostile: not UTF-8"
if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/p"; then fail "hostile: a control character"; else pass "hostile: no control character"; fi

code=$(get "/probe" "$work/p")
[ "$code" = 400 ] && pass "/probe without target: 400" || fail "/probe without target: $code"
code=$(get "/probe?target=no-such-thing" "$work/p")
[ "$code" = 400 ] && pass "/probe of no device: 400" || fail "/probe of no device: $code"

code=$(get "/metrics" "$work/m")
[ "$code" = 200 ] && pass "/metrics: 200" || fail "/metrics: $code"
promtool_ok "/metrics" "$work/m"
grep -q '^darv_exporter_probes_total{result="success"} [1-9]' "$work/m" && pass "/metrics counts probes" ||
  fail "/metrics: $(head -c 600 "$work/m")"

out=$(promtool check rules "$src/tools/darvctl/exporter/alerts.yml" 2>&1) && pass "promtool check rules" ||
  fail "promtool check rules: $out"

# The README's scrape configuration is the example file's.
out=$(python3 - "$src/README.md" "$src/tools/darvctl/exporter/prometheus.yml" <<'PY'
import re, sys, yaml
readme, example = sys.argv[1:]
section = open(readme).read().split("## Prometheus exporter", 1)[1]
block = re.search(r"```yaml\n(.*?)```", section, re.S).group(1)
if yaml.safe_load(block)["scrape_configs"] != yaml.safe_load(open(example))["scrape_configs"]:
    print("the README's scrape_configs differ from prometheus.yml's")
PY
)
[ -z "$out" ] && pass "README's scrape configuration is prometheus.yml's" || fail "$out"

# A Prometheus server through the example's relabelling: live devices up,
# the silent one down.
if command -v prometheus >/dev/null; then
  pport=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 - "$src/tools/darvctl/exporter/prometheus.yml" "$work/prometheus.yml" "$address" "$mac" \
    "$src/tools/darvctl/exporter/alerts.yml" <<'PY'
import sys, yaml
src, out, address, mac, rules = sys.argv[1:]
c = yaml.safe_load(open(src))
c["global"] = {"scrape_interval": "2s", "scrape_timeout": "2s", "evaluation_interval": "2s"}
c["rule_files"] = [rules]
for job in c["scrape_configs"]:
    if job["job_name"] == "darv":
        job["static_configs"] = [{"targets": ["127.0.0.2", mac, "127.0.0.4", "pump-1"]}]
        for r in job["relabel_configs"]:
            if r.get("target_label") == "__address__":
                r["replacement"] = address
    else:
        job["static_configs"] = [{"targets": [address]}]
yaml.safe_dump(c, open(out, "w"))
PY
  prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="127.0.0.1:$pport" >"$work/prometheus.log" 2>&1 &
  pids+=($!)
  got=""
  for ((i = 0; i < 60; i++)); do
    sleep 0.5
    got=$(curl -s --max-time 5 "http://127.0.0.1:$pport/api/v1/query?query=darv_up" | python3 -c '
import json, sys
try:
    r = json.load(sys.stdin)["data"]["result"]
except Exception:
    sys.exit(0)
print(" ".join(sorted("%s=%s" % (s["metric"]["instance"], s["value"][1]) for s in r)))')
    [ "$(wc -w <<<"$got")" -ge 4 ] && break
  done
  want=$(printf '%s\n' "$mac=1" 127.0.0.2=1 127.0.0.4=0 pump-1=1 | sort | tr '\n' ' ')
  [ "$got " = "$want" ] && pass "prometheus: darv_up $got" || {
    fail "prometheus: darv_up '$got', wanted '$want'"
    tail -20 "$work/prometheus.log"
  }
  rules=$(curl -s --max-time 5 "http://127.0.0.1:$pport/api/v1/rules" | python3 -c '
import json, sys
print(len([r for g in json.load(sys.stdin)["data"]["groups"] for r in g["rules"]]))')
  [ "$rules" = 4 ] && pass "prometheus: the 4 example rules loaded" || fail "prometheus: rules $rules"
else
  echo "skipped: the Prometheus server test (no prometheus; Debian's package prometheus)"
fi

# 1,000 devices, every one probed within one 15 s scrape interval.
if [ "$fleet" = 1 ]; then
  sim fleet --count 1000 --base 127.0.4.1 --ports 4
  mkdir -p "$work/fleet"
  python3 - "$url" "$work/fleet" >"$work/fleet.curl" <<'PY'
import ipaddress, sys
url, out = sys.argv[1:]
first = int(ipaddress.IPv4Address("127.0.4.1"))
for i in range(1000):
    a = ipaddress.IPv4Address(first + i)
    print('url = "%s/probe?target=%s"\noutput = "%s/%d"' % (url, a, out, i))
PY
  start=$(date +%s%N)
  curl -s --no-progress-meter --parallel --parallel-max 200 --max-time 15 -H 'X-Prometheus-Scrape-Timeout-Seconds: 10' \
    -K "$work/fleet.curl"
  ms=$((($(date +%s%N) - start) / 1000000))
  ups=$(cat "$work/fleet"/* 2>/dev/null | grep -cx 'darv_up 1')
  [ "$ups" = 1000 ] && pass "fleet: 1000 devices up" || fail "fleet: $ups of 1000 up"
  [ "$ms" -lt 15000 ] && pass "fleet: 1000 probes in $ms ms" || fail "fleet: 1000 probes took $ms ms"
  get "/metrics" "$work/m" >/dev/null
  grep '^darv_exporter_probe_duration_seconds_\(sum\|count\)' "$work/m"
fi

exit $failed
