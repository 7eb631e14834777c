#!/bin/sh
# Checks the built library against src/core/exports.inc with the binary
# tools: exactly the listed exports and nothing else, only system DLLs
# imported, import libraries that callers of either toolchain can link.
#
#   check-exports.sh so     LIST LIBRARY SONAME NM OBJDUMP
#   check-exports.sh dll    LIST DLL VERSION OBJDUMP
#   check-exports.sh implib LIST MSVC_LIB MINGW_LIB NM
#   check-exports.sh header LIST HEADER
#   check-exports.sh seams  LIST LIBRARY STATIC_LIB NM
#     the shipped library holds none of the test switches (darv::testing)
#     that the tests' static library has
#   check-exports.sh msvc   LIST DLL MSVC_LIB HEADER_DIR CALLER_C GENERATED_DIR
#     links CALLER_C the way an MSVC program links (clang for
#     i686-pc-windows-msvc, lld-link, DARV.lib) and runs it under wine;
#     skips with 77 without clang and lld-link.
set -eu
export LC_ALL=C

mode=$1
list=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# One line per export: KIND NAME BYTES MANGLED GCCNAME (the last two "-" for
# plain C entries). Refuses a line it cannot read, so the check never passes
# on a list it misread.
entries() {
  grep -c '^DARV_EXPORT' "$list" >"$work/count"
  sed -n \
    -e 's/^DARV_EXPORT(\([A-Za-z_0-9]*\), \([0-9]*\))[[:space:]]*$/C \1 \2 - -/p' \
    -e 's/^DARV_EXPORT_CXX(\([A-Za-z_0-9]*\), \([0-9]*\), "\([^"]*\)", \([A-Za-z_0-9]*\))[[:space:]]*$/CXX \1 \2 \3 \4/p' \
    "$list" >"$work/entries"
  if [ "$(wc -l <"$work/entries")" -ne "$(cat "$work/count")" ]; then
    echo "FAIL: cannot read every DARV_EXPORT line of $list" >&2
    exit 1
  fi
  if [ "$(cat "$work/count")" -eq 0 ]; then
    echo "FAIL: no exports in $list" >&2
    exit 1
  fi
}

# Compares two name lists as sets; reports each difference.
same_set() {
  what=$1 expected=$2 actual=$3
  sort -u "$expected" >"$expected.s"
  sort -u "$actual" >"$actual.s"
  comm -23 "$expected.s" "$actual.s" | while read -r n; do echo "FAIL: $what: missing $n" >&2; done
  comm -13 "$expected.s" "$actual.s" | while read -r n; do echo "FAIL: $what: not in the list: $n" >&2; done
  if ! cmp -s "$expected.s" "$actual.s"; then
    failures=$((failures + 1))
  fi
  echo "$what: $(wc -l <"$actual.s") names, $(wc -l <"$expected.s") expected"
}

# The export table of a PE file (objdump -p), one name a line.
pe_exports() {
  "$1" -p "$2" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p'
}

entries

case $mode in
so)
  lib=$1 soname=$2 nm=$3 objdump=$4
  awk '$1 == "C" { print $2 } $1 == "CXX" { print $5 }' "$work/entries" >"$work/expected"
  "$nm" -D --defined-only "$lib" >"$work/nm"
  awk '{ sub(/@.*/, "", $3); print $3 }' "$work/nm" >"$work/actual"
  same_set "dynamic symbols of $(basename "$lib")" "$work/expected" "$work/actual"
  awk '$2 != "T" { print $3 " (type " $2 ")" }' "$work/nm" | while read -r n; do
    echo "FAIL: exported symbol is not a function: $n" >&2
  done
  if awk '$2 != "T" { bad = 1 } END { exit !bad }' "$work/nm"; then failures=$((failures + 1)); fi
  got=$("$objdump" -p "$lib" | awk '$1 == "SONAME" { print $2 }')
  if [ "$got" != "$soname" ]; then
    fail "SONAME is '$got', expected '$soname'"
  else
    echo "SONAME $got"
  fi
  ;;

dll)
  dll=$1 version=$2 objdump=$3
  "$objdump" -f "$dll" | grep -q 'file format pei-i386' || fail "$dll is not a 32-bit x86 PE file"
  awk '$1 == "C" { print "_" $2 "@" $3 } $1 == "CXX" { print $4 }' "$work/entries" >"$work/expected"
  pe_exports "$objdump" "$dll" >"$work/actual"
  same_set "export table of $(basename "$dll")" "$work/expected" "$work/actual"
  # Every type-encoded name must decode to a standard-call function of the
  # listed name and argument count.
  if command -v llvm-undname >/dev/null 2>&1; then
    awk '$1 == "CXX" { print $2, $3, $4 }' "$work/entries" | while read -r name bytes mangled; do
      decoded=$(llvm-undname "$mangled" 2>/dev/null | sed -n 2p)
      args=$(printf '%s\n' "$decoded" | sed -n "s/.*__stdcall $name(\(.*\))\$/\1/p")
      if [ -z "$args" ]; then
        echo "FAIL: $mangled decodes to '$decoded', not a __stdcall $name" >&2
        echo x >>"$work/undname-failures"
        continue
      fi
      if [ "$args" = void ]; then n=0; else n=$(printf '%s\n' "$args" | awk -F, '{ print NF }'); fi
      if [ $((n * 4)) -ne "$bytes" ]; then
        echo "FAIL: $mangled takes $n arguments, the list says $bytes bytes" >&2
        echo x >>"$work/undname-failures"
      fi
    done
    if [ -s "$work/undname-failures" ]; then failures=$((failures + 1)); fi
  fi
  "$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' >"$work/imports"
  echo "imports: $(tr '\n' ' ' <"$work/imports")"
  while read -r d; do
    case $(printf '%s' "$d" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | ws2_32.dll | wsock32.dll | iphlpapi.dll | advapi32.dll | user32.dll) ;;
    *) fail "imports a DLL that is not part of Windows: $d" ;;
    esac
  done <"$work/imports"
  # The version resource: type 16 in the resource directory, and its
  # strings carry the project version.
  "$objdump" -p "$dll" | grep -q '^0[0-9a-f]*   Entry: ID: 0x000010,' || fail "no version resource (type 16) in $dll"
  fv=$(tr -d '\000' <"$dll" | grep -a -o 'FileVersion[0-9.]*' | head -n 1 || true)
  if [ "$fv" != "FileVersion$version" ]; then
    fail "version resource FileVersion is '${fv#FileVersion}', expected '$version'"
  else
    echo "version resource: FileVersion $version"
  fi
  ;;

implib)
  msvc=$1 mingw=$2 nm=$3
  for f in "$msvc" "$mingw"; do
    [ -s "$f" ] || fail "import library $f is missing"
  done
  if [ "$failures" -eq 0 ]; then
    # What a caller's object file refers to. MSVC: the export name itself
    # (_dsc_Attach@8, ?dsc_GetWatchdog@@...). GCC: its own symbol, one
    # underscore in front of name@bytes (or of the C++ name@bytes).
    awk '$1 == "C" { s = "_" $2 "@" $3 } $1 == "CXX" { s = $4 } { print s; print "__imp_" s }' \
      "$work/entries" >"$work/msvc-expected"
    awk '$1 == "C" { s = "_" $2 "@" $3 } $1 == "CXX" { s = "_" $5 "@" $3 } { print s; print "__imp_" s }' \
      "$work/entries" >"$work/mingw-expected"
    "$nm" "$msvc" | awk '$2 == "T" || $2 == "I" { print $3 }' | grep -v -e '_iname$' -e '^_*head_' >"$work/msvc-actual"
    "$nm" "$mingw" | awk '$2 == "T" || $2 == "I" { print $3 }' | grep -v -e '_iname$' -e '^_*head_' >"$work/mingw-actual"
    same_set "symbols of $(basename "$msvc")" "$work/msvc-expected" "$work/msvc-actual"
    same_set "symbols of $(basename "$mingw")" "$work/mingw-expected" "$work/mingw-actual"
  fi
  ;;

header)
  header=$1
  awk '{ print $2 }' "$work/entries" >"$work/expected"
  sed -n 's/.*DARV_CALL[[:space:]]\{1,\}\(dsc_[A-Za-z_0-9]*\)[[:space:]]*(.*/\1/p' "$header" >"$work/actual"
  same_set "functions declared in $(basename "$header")" "$work/expected" "$work/actual"
  ;;

seams)
  lib=$1 static=$2 nm=$3
  # Both symbol tables must be readable, or the check would see nothing.
  "$nm" "$lib" >"$work/shipped" 2>/dev/null || true
  "$nm" "$static" >"$work/static" 2>/dev/null || true
  grep -q 'darv8IdleWait' "$work/shipped" || fail "no symbol table to check in $(basename "$lib")"
  for name in FailRecordAllocations SleepWhileWaiting SetRouteOps; do
    grep -q "ZN4darv7testing[0-9]*$name" "$work/static" || fail "$name missing from $(basename "$static")"
  done
  if grep 'ZN4darv7testing' "$work/shipped" >"$work/found"; then
    while read -r line; do echo "FAIL: test switch in $(basename "$lib"): $line" >&2; done <"$work/found"
    failures=$((failures + 1))
  else
    echo "no test switch in $(basename "$lib")"
  fi
  ;;

msvc)
  dll=$1 lib=$2 include=$3 caller=$4 generated=$5
  if ! command -v clang >/dev/null 2>&1 || ! command -v lld-link >/dev/null 2>&1; then
    echo "SKIP: clang and lld-link are needed for the MSVC-style link"
    exit 77
  fi
  # wine starts the library, which opens sockets: only in a namespace with
  # nothing but loopback, as the test command makes.
  if ! awk 'NR > 2 { sub(/:.*/, ""); gsub(/ /, ""); if ($0 != "lo") other = 1 } END { exit other }' /proc/net/dev; then
    echo "refusing to run where a network interface other than loopback exists; run through the test command" >&2
    exit 2
  fi
  clang -target i686-pc-windows-msvc -ffreestanding -O1 -Wall -Werror -I "$include" -I "$generated" -c "$caller" -o "$work/caller.obj"
  lld-link /nologo /safeseh:no /entry:main /subsystem:console /nodefaultlib \
    /out:"$work/caller.exe" "$work/caller.obj" "$lib"
  cp "$dll" "$work/"
  rc=0
  (cd "$work" && wine ./caller.exe) || rc=$?
  if [ "$rc" -ne 0 ]; then
    fail "a program linked MSVC-style against $(basename "$lib") failed: step $rc"
  else
    echo "MSVC-style caller linked against $(basename "$lib") and ran"
  fi
  ;;

*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
