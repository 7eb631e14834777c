#!/bin/sh
# Runs a test in a network namespace of its own, with only loopback up, so
# nothing a test sends can reach a real network. Non-root users get a user
# namespace too.
#   isolated.sh [--lo-down] [--address CIDR]... COMMAND...
# --lo-down leaves loopback down (a host with no IPv4 address); --address
# adds an address to loopback (a host on several networks).
set -e
if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
exec unshare $flags sh -c '
  lo=up
  while [ $# -gt 0 ]; do
    case "$1" in
      --lo-down) lo=down; shift ;;
      --address) addresses="$addresses $2"; shift 2 ;;
      *) break ;;
    esac
  done
  if [ "$lo" = up ]; then
    ip link set lo up
    for a in $addresses; do ip addr add "$a" dev lo; done
    ip route add broadcast 255.255.255.255 dev lo table local 2>/dev/null || true
  fi
  exec "$@"' isolated "$@"
