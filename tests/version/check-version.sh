#!/usr/bin/env bash
# Every place that states the version agrees with darv_version.h, which the
# build makes from project(VERSION): darv.pc, the newest release in
# CHANGELOG.md, the shared object's file name and SONAME (Linux) or the DLL's
# version resource (Windows), and darvctl --version when it is built; for the
# release packages, every Debian package's version and changelog.Debian.gz,
# and the zip's name, folder and DLL.
#
#   check-version.sh so  HEADER PC CHANGELOG LIBRARY OBJDUMP [DARVCTL]
#   check-version.sh dll HEADER PC CHANGELOG DLL [DARVCTL]   (darvctl under wine)
#   check-version.sh deb HEADER PC CHANGELOG DEB...
#   check-version.sh zip HEADER PC CHANGELOG ZIP
set -uo pipefail
export LC_ALL=C

mode=$1 header=$2 pc=$3 changelog=$4 binary=$5
shift 5
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
same() {
  if [ "$2" = "$version" ]; then echo "$1: $2"; else fail "$1 says '$2', darv_version.h says '$version'"; fi
}

# The fixed and string version information of a DLL's version resource.
dll_resource() {
  local binary=$1 offset fms fls pms pls key
  # VS_FIXEDFILEINFO: after its signature 0xFEEF04BD come the structure
  # version, then the file and product versions as two 32-bit halves each.
  offset=$(grep -obUaP '\xbd\x04\xef\xfe' "$binary" | head -n 1 | cut -d: -f1)
  if [ -z "$offset" ]; then
    fail "no fixed version information in $(basename "$binary")"
  else
    read -r _ fms fls pms pls < <(od -An -tu4 -j "$((offset + 4))" -N 20 "$binary")
    same "DLL file version" "$((fms >> 16)).$((fms & 65535)).$((fls >> 16))"
    same "DLL product version" "$((pms >> 16)).$((pms & 65535)).$((pls >> 16))"
  fi
  for key in FileVersion ProductVersion; do
    same "DLL $key string" "$(tr -d '\000' <"$binary" | grep -a -o "${key}[0-9.]*" | head -n 1 | sed "s/^$key//")"
  done
}

define() { sed -n "s/^#define $1 \\(.*\\)\$/\\1/p" "$header"; }
version=$(define DARV_VERSION_STRING | tr -d '"')
major=$(define DARV_VERSION_MAJOR)
minor=$(define DARV_VERSION_MINOR)
patch=$(define DARV_VERSION_PATCH)
if ! printf '%s' "$version" | grep -qE '^[0-9]+\.[0-9]+\.[0-9]+$'; then
  echo "FAIL: no MAJOR.MINOR.PATCH version in $header" >&2
  exit 1
fi
echo "darv_version.h: $version"
same "DARV_VERSION_MAJOR.MINOR.PATCH" "$major.$minor.$patch"
same "darv.pc" "$(sed -n 's/^Version: *//p' "$pc")"
# The first release heading after [Unreleased].
same "CHANGELOG.md" "$(sed -n 's/^## \[\([0-9][0-9.]*\)\].*/\1/p' "$changelog" | head -n 1)"

case $mode in
so)
  objdump=$1
  shift
  real=$(basename "$(readlink -f "$binary")")
  same "shared object file" "${real#libdarv.so.}"
  soname=$("$objdump" -p "$binary" | awk '$1 == "SONAME" { print $2 }')
  if [ "$soname" = "libdarv.so.$major" ]; then echo "SONAME: $soname"; else
    fail "SONAME is '$soname', expected libdarv.so.$major"
  fi
  runner=()
  ;;
dll)
  dll_resource "$binary"
  runner=(wine)
  ;;
deb)
  # VERSION-REVISION, and the Debian changelog's top entry says the same.
  for deb in "$binary" "$@"; do
    name=$(dpkg-deb -f "$deb" Package)
    full=$(dpkg-deb -f "$deb" Version)
    same "$name package" "${full%-*}"
    [ "$(basename "$deb")" = "${name}_${full}_$(dpkg-deb -f "$deb" Architecture).deb" ] ||
      fail "$(basename "$deb") is not named after its package, version and architecture"
    entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/doc/$name/changelog.Debian.gz" | gzip -dc |
      head -n 1)
    if [ "$entry" = "darv ($full) unstable; urgency=medium" ]; then echo "$name changelog.Debian: $entry"; else
      fail "$name's changelog.Debian.gz begins '$entry', not darv ($full)"
    fi
  done
  set --
  runner=()
  ;;
zip)
  same "zip file name" "$(basename "$binary" | sed -n 's/^darv-\(.*\)-win32\.zip$/\1/p')"
  top=$(unzip -Z1 "$binary" | cut -d/ -f1 | sort -u)
  same "zip folder" "$(printf '%s' "$top" | sed -n 's/^darv-\(.*\)-win32$/\1/p')"
  unpacked=$(mktemp -d)
  unzip -q "$binary" "$top/bin/DARV.dll" -d "$unpacked" && dll_resource "$unpacked/$top/bin/DARV.dll"
  rm -rf "$unpacked"
  set --
  runner=()
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac

if [ $# -gt 0 ]; then
  out=$(timeout 60 "${runner[@]}" "$1" --version 2>&1 | tr -d '\r')
  if printf '%s\n' "$out" | grep -qw -- "$version"; then echo "darvctl --version: $out"; else
    fail "darvctl --version prints '$out', not $version"
  fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "every place says $version"
