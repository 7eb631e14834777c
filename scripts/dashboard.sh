#!/usr/bin/env bash
# The web dashboard against three simulated devices: installs what the build
# needs (scripts/setup.sh build), builds darv-sim and darvctl into
# build/quickstart when needed, starts darv-sim with three devices on
# 127.0.0.2 to 127.0.0.4 and `darvctl serve` on 127.0.0.1, and prints the URL
# to open (it carries the session's access token). Runs until Ctrl-C.
#
#   bash scripts/dashboard.sh [--port PORT]     (default 8480)
#
# Everything stays on loopback, in the machine's own namespace so that the
# browser on this machine reaches the page: the devices listen on 127.0.0.x
# only, darvctl searches them directed (nothing is broadcast) and they send
# their IP location reports to 127.0.0.1. The devices' password is
# "dashboard"; type it into the page to change settings or upgrade.
set -euo pipefail

port=8480
while [ $# -gt 0 ]; do
  case $1 in
  --port)
    port=$2
    shift 2
    ;;
  -h | --help)
    sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "dashboard: unknown argument '$1' (expected --port PORT)" >&2
    exit 2
    ;;
  esac
done

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
dir=$root/build/quickstart
bash "$root/scripts/setup.sh" build
# shellcheck source=scripts/programs.sh
source "$root/scripts/programs.sh"
build_programs dashboard "$root" "$dir" || exit 1

work=$(mktemp -d)
sim="" serve=""
cleanup() {
  [ -z "$serve" ] || kill "$serve" 2>/dev/null || true
  [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

echo dashboard >"$work/password"
devices=(127.0.0.2 127.0.0.3 127.0.0.4)
report=127.0.0.1:4802
"$dir/bin/darv-sim" --count 3 --base "${devices[0]}" --password-file "$work/password" --processing-ms 3000 \
  --report "$report" --report-ms 2000 >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$work/sim.log" && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^ready' "$work/sim.log"; then
  echo "dashboard: the simulator did not start:" >&2
  cat "$work/sim.log" >&2
  exit 1
fi

to=()
for d in "${devices[@]}"; do to+=(--to "$d"); done
"$dir/bin/darvctl" "${to[@]}" --upgrade-timeout 5000 serve --listen "127.0.0.1:$port" --location "$report" \
  >"$work/url" 2>"$work/serve.log" &
serve=$!
for _ in $(seq 1 100); do
  [ -s "$work/url" ] && break
  kill -0 "$serve" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/url" ]; then
  echo "dashboard: darvctl serve did not start:" >&2
  cat "$work/serve.log" >&2
  exit 1
fi
echo "dashboard: three simulated devices (${devices[*]}, password \"dashboard\"); open this URL, Ctrl-C stops:"
head -n 1 "$work/url"
wait "$serve"
