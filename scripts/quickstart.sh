#!/usr/bin/env bash
# Quick start: installs what the build needs (scripts/setup.sh), builds the
# library, darv-sim and darvctl into build/quickstart when needed, then, in a
# private network namespace with nothing but loopback, starts three simulated
# devices and runs darvctl against them: a search directed to their
# addresses, info, a name set and read back, an upgrade of a generated
# firmware file with its progress, and an export of the settings. Nothing
# leaves the namespace.
#
#   bash scripts/quickstart.sh
#   bash scripts/quickstart.sh --run BIN_DIR [wine]
#       only the run, with the programs of BIN_DIR (under wine for the
#       Windows build), in the network namespace the caller made: the test
#       suites run it this way
set -euo pipefail

# The devices' password reaches darvctl through its environment, never its
# command line.
export DARV_PASSWORD=quick-start
devices=(127.0.0.2 127.0.0.3 127.0.0.4)

step() { printf '\n$ darvctl %s\n' "$*"; }

run_quickstart() {
  set -uo pipefail
  local bin=$1 runner=${2:-} ext="" work sim rc i
  [ -z "$runner" ] || ext=.exe
  ip link set lo up 2>/dev/null || true
  work=$(mktemp -d)
  printf '%s\n' "$DARV_PASSWORD" >"$work/password"
  $runner "$bin/darv-sim$ext" --count 3 --base "${devices[0]}" --password-file "$work/password" \
    --seconds 300 >"$work/sim.log" 2>&1 &
  sim=$!
  trap 'kill '"$sim"' 2>/dev/null; wait '"$sim"' 2>/dev/null || true; rm -rf '"$work" EXIT
  for i in $(seq 1 300); do
    grep -q '^ready' "$work/sim.log" && break
    kill -0 "$sim" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^ready' "$work/sim.log"; then
    echo "quickstart: the simulator did not start:" >&2
    cat "$work/sim.log" >&2
    return 1
  fi
  echo "$ darv-sim --count 3 --base ${devices[0]} --password-file password"
  tr -d '\r' <"$work/sim.log"

  ctl() { timeout 120 $runner "$bin/darvctl$ext" "$@"; }
  rc=0
  step search --to "${devices[0]}" --to "${devices[1]}" --to "${devices[2]}" --passes 1
  ctl search --to "${devices[0]}" --to "${devices[1]}" --to "${devices[2]}" --passes 1 || rc=1
  step info "${devices[0]}"
  ctl info "${devices[0]}" || rc=1
  step set "${devices[0]}" name "'quick start'"
  ctl set "${devices[0]}" name "quick start" || rc=1
  step get "${devices[0]}" name
  local name
  name=$(ctl get "${devices[0]}" name | tr -d '\r') || rc=1
  echo "$name"
  [ "$name" = "quick start" ] || { echo "quickstart: the name did not read back" >&2; rc=1; }
  # A firmware file of 64 KiB, sent in 256-byte chunks with progress.
  head -c 65536 /dev/urandom >"$work/firmware.bin"
  step upgrade "${devices[0]}" firmware.bin --kind firmware
  (cd "$work" && ctl upgrade "${devices[0]}" firmware.bin --kind firmware) || rc=1
  step export "${devices[0]}" "> settings.json"
  ctl export "${devices[0]}" >"$work/settings.json" || rc=1
  tr -d '\r' <"$work/settings.json" | head -n 24
  echo "  ... ($(wc -l <"$work/settings.json") lines)"
  return "$rc"
}

# True in a namespace that has no interface but loopback, as the ones made
# for the quick start and the tests; the machine's own always has more.
only_loopback() {
  awk 'NR > 2 { sub(/:.*/, ""); gsub(/ /, ""); if ($0 != "lo") other = 1 } END { exit other }' /proc/net/dev
}

if [ "${1:-}" = --run ]; then
  if ! only_loopback; then
    echo "quickstart: --run only inside a network namespace with nothing but loopback" >&2
    exit 2
  fi
  rc=0
  run_quickstart "$2" "${3:-}" || rc=$?
  exit "$rc"
fi

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
dir=$root/build/quickstart
start=$SECONDS

if [ -f "$root/scripts/setup.sh" ]; then
  bash "$root/scripts/setup.sh" build
else
  # The packages of the native build, installed as the test command does.
  packages=(cmake ninja-build g++ pkg-config libmnl-dev libssl-dev libcli11-dev nlohmann-json3-dev libfmt-dev
    libtomlplusplus-dev libboost-dev help2man iproute2 util-linux)
  missing=()
  for p in "${packages[@]}"; do
    if [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" != "ii " ]; then missing+=("$p"); fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" = 0 ] || sudo=(sudo -n)
    echo "quickstart: installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
fi

# shellcheck source=scripts/programs.sh
source "$root/scripts/programs.sh"
build_programs quickstart "$root" "$dir" || exit 1

flags=-n
[ "$(id -u)" = 0 ] || flags=-rn
rc=0
unshare "$flags" bash "$root/scripts/quickstart.sh" --run "$dir/bin" || rc=$?
echo
if [ "$rc" -eq 0 ]; then
  echo "quickstart: every step succeeded ($((SECONDS - start)) s)"
else
  echo "quickstart: failed (exit $rc)"
fi
exit "$rc"
