#!/usr/bin/env bash
# The Wireshark dissector against real traffic: captures on lo while darvctl
# and the session helper talk to darv-sim, then checks with tshark what the
# dissector names in the capture, and runs the fuzz variants of it. Expects
# a network namespace of its own (tests/support/isolated.sh).
#
#   run.sh SOURCE_DIR WORK_DIR DARVCTL DARV_SIM SESSION [--update-sample]
#
# Each run works in a fresh directory under WORK_DIR, removed when every
# check passed.
# --update-sample also writes the capture to tests/wireshark/sample.pcap.
# Exit status 77 (skipped) when tshark or dumpcap is not installed.
set -uo pipefail

src=$1 work=$2 darvctl=$3 sim=$4 session=$5 update=${6:-}
lua=$src/tools/wireshark/darv.lua
here=$src/tests/wireshark
device=127.0.0.2
report_port=4806

for tool in tshark dumpcap python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (bash scripts/setup.sh installs it, with tshark)"
    exit 77
  fi
done
if ip -o link show | grep -qv ': lo:'; then
  echo "FAIL: run this in a network namespace of its own (tests/support/isolated.sh)" >&2
  exit 1
fi

# A directory of this run's own under WORK_DIR, left behind when a check
# fails so that its captures can be looked at.
mkdir -p "$work" || exit 1
work=$(mktemp -d "$work/run.XXXXXX") || exit 1
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# wait_for FILE PATTERN PID WHAT: until FILE has a line matching PATTERN
# (at most 30 s), or fails when the process has ended.
wait_for() {
  local i
  for i in $(seq 1 300); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || break
    sleep 0.1
  done
  cat "$1" >&2
  fail "$4"
}

python3 "$here/check.py" docs "$src/tools/wireshark/README.md" "$lua" || fail "the dissector's README"

printf 'capture-pw-77\n' >"$work/password"
# dumpcap rather than tcpdump: tcpdump started as root changes to a user of
# its own, which the user namespace of a non-root run does not map.
dumpcap -i lo -P -q -w "$work/capture.pcap" \
  -f "udp port 4800 or tcp port 4900 or udp port $report_port or udp port 9" 2>"$work/dumpcap.log" &
pids+=($!)
capture_pid=${pids[-1]}
wait_for "$work/dumpcap.log" 'Capturing on' "$capture_pid" "dumpcap did not start"

# marker TEXT: sends TEXT to port 9 until the capture file holds it (at most
# 10 s), so that the capture is known to run (start) or to hold everything
# sent before (end).
marker() {
  local i
  for i in $(seq 1 100); do
    python3 -c 'import socket, sys
socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(sys.argv[1].encode(), ("127.0.0.1", 9))' "$1"
    sleep 0.1
    tshark -r "$work/capture.pcap" -Y "udp.dstport == 9 && frame contains \"$1\"" 2>/dev/null | grep -q . && return 0
    kill -0 "$capture_pid" 2>/dev/null || break
  done
  cat "$work/dumpcap.log" >&2
  fail "the capture does not show the marker $1"
}
marker start

# A device log of 700 bytes, so that the log's data has something to show.
python3 -c 'import json, sys
log = "".join(f"{i:04d} event {i % 7} on port {i % 4 + 1}\n" for i in range(40))[:700].encode().hex()
json.dump({"devices": [{"address": sys.argv[1], "state": {"transfer": {"log": log}}}]}, open(sys.argv[2], "w"))' \
  "$device" "$work/state.json"
"$sim" --count 1 --base "$device" --password-file "$work/password" --state "$work/state.json" >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" '^ready' "${pids[-1]}" "darv-sim did not start"

head -c 1000 /dev/urandom >"$work/upgrade.bin"
ctl() {
  echo "+ darvctl $*"
  timeout 60 "$darvctl" --password-file "$work/password" "$@" || fail "darvctl $* failed"
}
ctl search --to "$device" --passes 1
ctl info "$device" >/dev/null
ctl set "$device" name "capture test"
ctl upgrade "$device" "$work/upgrade.bin" --kind file
ctl log "$device" >/dev/null
echo "+ session"
timeout 60 "$session" "$device" "$work/password" "$report_port" || fail "the session helper failed"

marker end
kill -INT "$capture_pid"
wait "$capture_pid"
cleanup
pids=()

if [ "$update" = --update-sample ]; then
  # Without the marker; the sample is what the README's excerpt shows.
  tshark -r "$work/capture.pcap" -Y 'not udp.port == 9' -w "$here/sample.pcap" 2>/dev/null ||
    fail "cannot write the sample"
fi

echo "+ checking the capture"
python3 "$here/check.py" capture "$work/capture.pcap" "$lua" || fail "the capture's dissection"
echo "+ checking the committed sample"
python3 "$here/check.py" capture "$here/sample.pcap" "$lua" || fail "the sample's dissection"
echo "+ checking the reassembly"
python3 "$here/check.py" split "$work/capture.pcap" "$lua" "$work/split" || fail "the split capture"
echo "+ fuzzing"
python3 "$here/check.py" fuzz "$work/capture.pcap" "$lua" "$work/fuzz" || fail "the fuzz variants"
rm -rf "$work"
echo "PASS"
