#!/bin/sh
# Runs a test in a network namespace of its own, with only loopback up, so
# nothing a test sends can reach a real network. Non-root users get a user
# namespace too.
set -e
if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
exec unshare $flags sh -c '
  ip link set lo up
  ip route add broadcast 255.255.255.255 dev lo table local 2>/dev/null || true
  exec "$@"' isolated "$@"
