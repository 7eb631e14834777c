#!/bin/sh
# The library's directories form no cycle: the two transports include
# nothing of the areas above them or of the command tables, and every
# settings command goes through the transports' one exchange each.
# Usage: check-layering.sh SOURCE_DIR
set -u
src=$1/src
status=0

upward=$(grep -rnE '#include "(settings|transfer|commands)/' "$src/query" "$src/config")
if [ -n "$upward" ]; then
  echo "FAIL: a transport includes an area above it:"
  echo "$upward"
  status=1
fi

own=$(grep -rnE '\b(QueryExchange|ConfigExchange)\(' "$src/settings" "$src/transfer/commands.cpp")
if [ -n "$own" ]; then
  echo "FAIL: a settings file runs an exchange of its own instead of QueryCall/ConfigCall:"
  echo "$own"
  status=1
fi

tables=$(grep -rlE 'k(Query|Config)CommandTable\[\] = ' "$src" | sort)
if [ "$tables" != "$(printf '%s\n%s' "$src/commands/config.cpp" "$src/commands/query.cpp")" ]; then
  echo "FAIL: the command tables are defined elsewhere than src/commands/:"
  echo "$tables"
  status=1
fi

[ $status -eq 0 ] && echo "layering ok"
exit $status
