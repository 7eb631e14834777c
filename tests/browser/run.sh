#!/bin/sh
# The dashboard in a real browser: headless chromium through chromium-driver
# and python3-selenium, against darv-sim, inside the namespace that
# tests/support/isolated.sh made for the test.
#   run.sh DARVCTL DARV_SIM LOG_DIR [AXE_SCRIPT]
# Exits 77 (skipped) with a message when the browser or its driver is missing.
set -e
for tool in chromium chromedriver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "browser test skipped: $tool is missing (bash scripts/setup.sh all installs chromium and chromium-driver)"
    exit 77
  fi
done
py=/usr/bin/python3  # Debian's, with python3-selenium
if ! "$py" -c 'import selenium' 2>/dev/null; then
  echo "browser test skipped: python3-selenium is missing (bash scripts/setup.sh all installs it)"
  exit 77
fi
DARV_AXE=${4:-}
export DARV_AXE
exec "$py" "$(dirname "$0")/dashboard_test.py" "$1" "$2" "$3"
