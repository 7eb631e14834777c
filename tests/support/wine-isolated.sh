#!/bin/sh
# Runs a Windows test program under wine, but only inside a network
# namespace that has nothing but loopback (the test command makes one for
# the whole Windows run): the suites broadcast.
if awk 'NR > 2 { sub(/:.*/, ""); gsub(/ /, ""); if ($0 != "lo") other = 1 } END { exit other }' /proc/net/dev; then
  exec wine "$@"
fi
echo "refusing to run $1 outside a loopback-only network namespace; use the test command" >&2
exit 2
