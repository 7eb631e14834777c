#!/bin/sh
# A program's man page from its own --help and --version (help2man), gzipped
# as Debian ships man pages, so the page says what the program says. The
# version is the last word of --version's first line, handed over as such:
# help2man would take "darvctl," of "darvctl, darv library 0.1.0" for the
# program's name. Neither option sends anything; the program still runs in a
# network namespace of its own where one can be made.
#
#   manpage.sh HELP2MAN PROGRAM SUMMARY OUT.1.gz [INCLUDE.h2m]
# INCLUDE: sections of the page beyond --help (help2man --include).
set -eu
help2man=$1 program=$2 summary=$3 out=$4 include=${5:-}
tmp=$out.tmp
if [ "$(id -u)" = 0 ]; then isolate="unshare -n"; else isolate="unshare -rn"; fi
# shellcheck disable=SC2086
$isolate true 2>/dev/null || isolate=""
# shellcheck disable=SC2086
version=$($isolate "$program" --version | head -n 1 | tr -d '\r' | awk '{ print $NF }')
[ -n "$version" ] || {
  echo "manpage.sh: $program --version printed nothing" >&2
  exit 1
}
# shellcheck disable=SC2086
$isolate "$help2man" --no-info --no-discard-stderr --version-string="$version" --name="$summary" \
  ${include:+--include="$include"} --output="$tmp" "$program"
gzip -9n <"$tmp" >"$out"
rm -f "$tmp"
