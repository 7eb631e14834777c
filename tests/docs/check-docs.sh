#!/bin/sh
# Builds the reference with warnings as errors: fails on any undocumented
# export, parameter, result, record field, callback or macro, and says how
# many warnings fall in each section of darv.h.
#   check-docs.sh DOXYGEN DOXYFILE DOCS_DIR HEADER
set -u
doxygen=$1 doxyfile=$2 docs=$3 header=$4
if [ -z "$doxygen" ] || ! command -v "$doxygen" >/dev/null 2>&1; then
  echo "SKIP: doxygen is not installed (the test command installs it)"
  exit 77
fi
rm -f "$docs/warnings.log"
(cd "$docs" && "$doxygen" "$doxyfile")
rc=$?
if [ "$rc" -eq 0 ] && [ ! -s "$docs/warnings.log" ]; then
  if [ -f "$docs/html/darv_8h.html" ]; then
    echo "reference without warnings: $docs/html/index.html"
    exit 0
  fi
  echo "FAIL: doxygen made no page for darv.h"
  exit 1
fi
echo "FAIL: doxygen exited with $rc; every warning is an error:"
cat "$docs/warnings.log"
echo
echo "warnings by section of $(basename "$header"):"
awk -v name="$(basename "$header")" '
  NR == FNR {
    if (match($0, /\(section: [a-z0-9_]+\)/)) { s = substr($0, RSTART + 10, RLENGTH - 11); from[s] = FNR }
    if (match($0, /end of section: [a-z0-9_]+/)) { s = substr($0, RSTART + 16, RLENGTH - 16); to[s] = FNR }
    next
  }
  /: (error|warning):/ {
    where = "other files"
    if (index($0, name ":") > 0) {
      split(substr($0, index($0, name ":") + length(name) + 1), p, ":")
      where = "outside the sections"
      for (s in from) if (p[1] + 0 >= from[s] && p[1] + 0 <= to[s]) where = "section " s
    }
    count[where]++
  }
  END { for (w in count) printf "  %-22s %d\n", w, count[w] }' "$header" "$docs/warnings.log"
exit 1
