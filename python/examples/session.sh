#!/usr/bin/env bash
# Runs quickstart.py against one simulated device, inside a private network
# namespace with only loopback: darv-sim on 127.0.0.2 (password "secret"),
# then the script, then the simulator is stopped.
#
#   bash python/examples/session.sh DARV_SIM PYTHON
#
# DARV_SIM is the darv-sim program, PYTHON the interpreter the package is
# installed for (a venv's python). The package finds the libraries as always:
# DARV_LIBRARY_PATH, its own folder, the system loader.
set -euo pipefail
if [ $# -ne 2 ]; then
  sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
sim_program=$1
python=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${DARV_SESSION_INSIDE:-}" != 1 ]; then
  flags=-n
  [ "$(id -u)" = 0 ] || flags=-rn
  exec env DARV_SESSION_INSIDE=1 unshare "$flags" bash "${BASH_SOURCE[0]}" "$@"
fi

ip link set lo up
log=$(mktemp)
"$sim_program" --count 1 --base 127.0.0.2 --password secret --seconds 120 >"$log" 2>&1 &
sim=$!
trap 'kill '"$sim"' 2>/dev/null; wait '"$sim"' 2>/dev/null || true; rm -f '"$log" EXIT
for _ in $(seq 1 200); do
  grep -q '^ready' "$log" && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^ready' "$log"; then
  echo "session: darv-sim did not start:" >&2
  cat "$log" >&2
  exit 1
fi
timeout 60 "$python" "$here/quickstart.py" 127.0.0.2
