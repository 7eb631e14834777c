#!/usr/bin/env bash
# Runs one example program against a simulated device and checks its exit
# status and output. Expects a network namespace of its own (the native
# suites' isolated.sh, or the Windows run's namespace).
#
#   run-example.sh BIN_DIR native|wine CASE
#
# CASE names the example and the situation, e.g. search-broadcast or
# upgrade-interrupted; see the functions below.
set -uo pipefail

bin=$1 mode=$2 case=$3
runner=() ext=""
if [ "$mode" = wine ]; then
  runner=(wine)
  ext=.exe
fi
work=$(mktemp -d)
device_pid=""
cleanup() {
  if [ -n "$device_pid" ]; then
    kill "$device_pid" 2>/dev/null
    wait "$device_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/out" ]; then
    echo "--- example output" >&2
    cat "$work/out" >&2
  fi
  exit 1
}

# start_device ARGS...: one simulated device until the case ends.
start_device() {
  "${runner[@]}" "$bin/example_device$ext" "$@" --seconds 120 >"$work/device" 2>&1 &
  device_pid=$!
  local i
  for i in $(seq 1 300); do
    grep -q '^ready' "$work/device" && return 0
    kill -0 "$device_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/device" >&2
  fail "the simulated device did not start"
}

# run EXPECTED-STATUS EXAMPLE ARGS...: runs an example (at most 60 s); its
# output, without carriage returns, is left in $work/out.
run() {
  local expected=$1 name=$2 status=0
  shift 2
  timeout 60 "${runner[@]}" "$bin/example_$name$ext" "$@" >"$work/raw" 2>&1 || status=$?
  tr -d '\r' <"$work/raw" >"$work/out"
  cat "$work/out"
  [ "$status" -eq "$expected" ] || fail "example_$name $* exited with $status, expected $expected"
}

expect() {
  grep -q -E -- "$1" "$work/out" || fail "no line matching '$1'"
}

device=127.0.0.2
mac=02:00:5e:10:00:02

case $case in
search-broadcast)
  start_device --address "$device"
  run 0 search
  expect "^$mac +$device +$device +127\.0\.0\.1 +0x00011234 +0x0102\$"
  expect '^1 device\(s\) found'
  ;;
search-directed)
  start_device --address "$device"
  run 0 search "$device"
  expect "^$mac +$device +$device .* direct\$"
  ;;
search-nothing)
  # Nobody at the address: the directed search times out, the example says
  # so and fails.
  start_device --address "$device"
  run 1 search 127.0.0.9
  expect '^0 device\(s\) found'
  ;;
*)
  echo "unknown case $case" >&2
  exit 2
  ;;
esac
echo "PASS: $case"
