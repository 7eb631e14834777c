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

# interrupt PATTERN EXAMPLE ARGS...: starts an example, sends it SIGINT as
# soon as its output shows PATTERN, and leaves its exit status in $status.
interrupt() {
  local pattern=$1 name=$2 pid i
  shift 2
  "${runner[@]}" "$bin/example_$name$ext" "$@" >"$work/raw" 2>&1 &
  pid=$!
  for i in $(seq 1 600); do
    tr -d '\r' <"$work/raw" | grep -q -E -- "$pattern" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  tr -d '\r' <"$work/raw" | grep -q -E -- "$pattern" || {
    kill "$pid" 2>/dev/null
    wait "$pid"
    tr -d '\r' <"$work/raw" >"$work/out"
    fail "example_$name never printed '$pattern'"
  }
  kill -INT "$pid"
  # The callback sees the flag within one progress period (500 ms).
  for i in $(seq 1 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid"
    tr -d '\r' <"$work/raw" >"$work/out"
    fail "example_$name still ran 10 s after SIGINT"
  fi
  status=0
  wait "$pid" || status=$?
  tr -d '\r' <"$work/raw" >"$work/out"
  cat "$work/out"
}

device=127.0.0.2
mac=02:00:5e:10:00:02
password=example-secret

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
read-settings)
  start_device --address "$device"
  run 0 read_settings "$device"
  expect '^name +bench device$'
  expect '^address +198\.51\.100\.20$'
  expect '^netmask +255\.255\.255\.128$'
  expect '^gateway +198\.51\.100\.1$'
  expect '^dns +198\.51\.100\.53 198\.51\.100\.54$'
  ;;
change-name)
  start_device --address "$device" --password "$password"
  DARV_PASSWORD=$password run 0 change_name "$device" "lab bench 7"
  expect '^name is now "lab bench 7"$'
  ;;
change-name-wrong-password)
  start_device --address "$device" --password "$password"
  DARV_PASSWORD=not-it run 1 change_name "$device" "lab bench 7"
  expect '^login: the device refused the password$'
  run 0 read_settings "$device"
  expect '^name +bench device$'
  ;;
change-name-too-long)
  start_device --address "$device" --password "$password"
  DARV_PASSWORD=$password run 1 change_name "$device" "$(printf 'n%.0s' $(seq 1 40))"
  expect 'longer than 39 characters; nothing was sent'
  run 0 read_settings "$device"
  expect '^name +bench device$'
  ;;
upgrade)
  start_device --address "$device" --password "$password"
  head -c 3000 /dev/zero | tr '\0' 'f' >"$work/firmware.bin"
  DARV_PASSWORD=$password run 0 upgrade "$device" "$work/firmware.bin"
  expect '^sending +0%$'
  expect '^sending +100%$'
  expect '^device processing +100%$'
  expect '^the device accepted '
  ;;
upgrade-missing-file)
  start_device --address "$device" --password "$password"
  DARV_PASSWORD=$password run 1 upgrade "$device" "$work/no-such-file.bin"
  expect '^cannot open '
  ;;
upgrade-interrupted)
  # The device takes a minute over the image: Ctrl-C while it processes.
  start_device --address "$device" --password "$password" --processing-ms 60000
  head -c 3000 /dev/zero >"$work/firmware.bin"
  DARV_PASSWORD=$password interrupt '^device processing' upgrade "$device" "$work/firmware.bin"
  [ "$status" -eq 130 ] || fail "example_upgrade exited with $status after SIGINT, expected 130"
  expect '^interrupted: the upgrade was aborted$'
  ;;
ip-location)
  port=47011
  start_device --address "$device" --report "$port" --report-count 200
  run 0 ip_location "$port" 3 20
  for n in 1 2 3; do
    expect "^report $n: $mac at $device, product 0x00011234, name \"example device\"\$"
  done
  ;;
*)
  echo "unknown case $case" >&2
  exit 2
  ;;
esac
echo "PASS: $case"
