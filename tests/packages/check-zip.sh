#!/usr/bin/env bash
# The Windows zip as a user gets it: cpack -G ZIP from the Windows build,
# exactly the files it lists (nothing of the build's own), every program and DLL
# importing only system DLLs and the zip's own, the versions, then in a
# fresh wine prefix darvctl.exe --version and an example compiled by clang
# and linked by lld-link against the zip's DARV.lib, run against the zip's
# darv-sim.exe.
# Runs in the Windows run's loopback-only namespace (scripts/test.sh).
#
#   check-zip.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
export LC_ALL=C

build=$1 source=$2 version=$3
if ! awk 'NR > 2 { sub(/:.*/, ""); gsub(/ /, ""); if ($0 != "lo") other = 1 } END { exit other }' /proc/net/dev; then
  echo "refusing to run where a network interface other than loopback exists; run through the test command" >&2
  exit 2
fi
for tool in cpack unzip clang lld-link i686-w64-mingw32-objdump wine wineboot wineserver; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "SKIP: $tool is missing (bash scripts/setup.sh all)"
    exit 77
  }
done
work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  # The fresh prefix's own wineserver goes with it.
  [ -d "$work/prefix" ] && WINEPREFIX=$work/prefix timeout 30 wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { printf '\n== %s\n' "$*"; }

step "cpack -G ZIP"
if ! cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work/cpack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack failed" >&2
  exit 1
fi
zip=$work/cpack/darv-$version-win32.zip
[ -f "$zip" ] || {
  ls "$work/cpack" >&2
  echo "FAIL: no darv-$version-win32.zip" >&2
  exit 1
}
unzip -q "$zip" -d "$work/unpacked"
top=$work/unpacked/darv-$version-win32
(cd "$top" && find . -type f | sort)

step "contents"
# Exactly these: the library and its import libraries, the programs, the
# headers, the CMake package and darv.pc, the examples' sources and the
# three documents. Any other file (a component the zip should not take, a
# build file) fails.
expected=(bin/DARV.dll bin/darvctl.exe bin/darvctl-serve.exe bin/darv-sim.exe exporter/prometheus.yml exporter/alerts.yml lib/DARV.lib lib/libDARV.dll.a include/darv.h
  include/darv_version.h lib/cmake/darv/darvConfig.cmake lib/cmake/darv/darvConfigVersion.cmake
  lib/cmake/darv/darvTargets.cmake lib/pkgconfig/darv.pc LICENSE CHANGELOG.md README.txt)
for f in "$source"/examples/*.c "$source"/examples/*.h; do
  expected+=("examples/$(basename "$f")")
  cmp -s "$f" "$top/examples/$(basename "$f")" || fail "examples/$(basename "$f") is missing or differs"
done
unexpected=$(comm -13 <(printf '%s\n' "${expected[@]}" | sort) <(cd "$top" && find . -type f | sed 's|^\./||' | sort))
missing=$(comm -23 <(printf '%s\n' "${expected[@]}" | sort) <(cd "$top" && find . -type f | sed 's|^\./||' | sort))
[ -z "$missing" ] || fail "missing from the zip: $(printf "%s" "$missing" | tr "\n" " ")"
[ -z "$unexpected" ] || fail "in the zip but not of it: $(printf "%s" "$unexpected" | tr "\n" " ")"
[ "$(find "$work/unpacked" -mindepth 1 -maxdepth 1 | wc -l)" = 1 ] || fail "the zip has more than one top folder"
cmp -s "$source/LICENSE" "$top/LICENSE" || fail "LICENSE differs from the tree's"
cmp -s "$source/CHANGELOG.md" "$top/CHANGELOG.md" || fail "CHANGELOG.md differs from the tree's"
grep -q $'\r$' "$top/README.txt" || fail "README.txt does not have Windows line ends"
grep -q "darv $version" "$top/README.txt" || fail "README.txt does not name version $version"

step "imports: system DLLs and the zip's own only"
system_dlls=" kernel32.dll msvcrt.dll ws2_32.dll iphlpapi.dll advapi32.dll user32.dll shell32.dll bcrypt.dll "
ours=" $(cd "$top/bin" && find . -maxdepth 1 -iname '*.dll' -printf '%f ' | tr '[:upper:]' '[:lower:]')"
for f in "$top"/bin/*.exe "$top"/bin/*.dll; do
  imports=$(i686-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/ { print tolower($3) }' | sort -u | tr '\n' ' ')
  echo "$(basename "$f"): $imports"
  for dll in $imports; do
    case "$system_dlls$ours" in *" $dll "*) ;; *) fail "$(basename "$f") needs $dll, which is neither a system DLL nor in the zip" ;; esac
  done
done
# Only DLLs something in the zip loads.
for dll in $ours; do
  used=0
  for f in "$top"/bin/*.exe "$top"/bin/*.dll; do
    i686-w64-mingw32-objdump -p "$f" | awk -v dll="$dll" '/DLL Name:/ && tolower($3) == dll { found = 1 }
      END { exit !found }' && used=1
  done
  [ "$used" = 1 ] || fail "bin/$dll is imported by nothing in the zip"
done

step "versions"
bash "$source/tests/version/check-version.sh" zip "$top/include/darv_version.h" "$top/lib/pkgconfig/darv.pc" \
  "$top/CHANGELOG.md" "$zip" || fail "the zip's versions disagree"

step "an example linked against the zip's DARV.lib (clang, lld-link)"
# Compiled by clang against the zip's headers, linked by lld-link with the
# MSVC import library as the only way to the library. No MSVC C runtime
# here: MinGW's start files and msvcrt.dll's import library stand in, so
# lld-link takes MinGW's conventions for those objects (-lldmingw).
gcc=i686-w64-mingw32-gcc-posix
command -v "$gcc" >/dev/null 2>&1 || gcc=i686-w64-mingw32-gcc
runtime_lib() { "$gcc" -print-file-name="$1"; }
mkdir -p "$work/app"
if clang --target=i686-w64-mingw32 -std=c11 -O1 -Wall -Wextra -Werror -I "$top/include" -c "$top/examples/search.c" \
  -o "$work/app/search.o" 2>"$work/link.log" &&
  lld-link -lldmingw /nologo /machine:x86 /subsystem:console /out:"$work/app/search.exe" \
    -alternatename:__image_base__=___ImageBase "$(runtime_lib crt2.o)" "$(runtime_lib crtbegin.o)" \
    "$work/app/search.o" "$top/lib/DARV.lib" "$(runtime_lib libmingw32.a)" "$(runtime_lib libgcc.a)" \
    "$(runtime_lib libgcc_eh.a)" "$(runtime_lib libmoldname.a)" "$(runtime_lib libmingwex.a)" \
    "$(runtime_lib libmsvcrt.a)" "$(runtime_lib libkernel32.a)" "$(runtime_lib crtend.o)" >>"$work/link.log" 2>&1; then
  echo "built examples/search.c against lib/DARV.lib"
else
  cat "$work/link.log" >&2
  fail "examples/search.c does not build against lib/DARV.lib"
fi
# (awk reads to the end: an early exit would cut objdump off, a failure under
# pipefail.)
i686-w64-mingw32-objdump -p "$work/app/search.exe" 2>/dev/null |
  awk '/DLL Name:/ && tolower($3) == "darv.dll" { found = 1 } END { exit !found }' ||
  fail "search.exe does not import DARV.dll"

step "a fresh wine prefix"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if ! timeout 300 wineboot -i </dev/null >"$work/wineboot.log" 2>&1; then
  tail -n 20 "$work/wineboot.log" >&2
  echo "FAIL: wineboot failed" >&2
  exit 1
fi
# The user's copy: the unpacked folder inside the prefix's drive C.
install_dir=$WINEPREFIX/drive_c/darv
cp -r "$top" "$install_dir"
cp "$work/app/search.exe" "$install_dir/bin/"

step "darvctl.exe --version"
out=$(cd "$install_dir/bin" && timeout 60 wine ./darvctl.exe --version 2>&1 | tr -d '\r')
echo "$out"
printf '%s\n' "$out" | grep -qw -- "$version" || fail "darvctl.exe --version prints '$out', not $version"

step "the example against the zip's darv-sim.exe"
(cd "$install_dir/bin" && exec wine ./darv-sim.exe --count 1 --base 127.0.0.2 --seconds 120) >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 600); do
  tr -d '\r' <"$work/sim.log" | grep -q '^ready' && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if ! tr -d '\r' <"$work/sim.log" | grep -q '^ready'; then
  cat "$work/sim.log" >&2
  fail "darv-sim.exe did not start"
else
  out=$(cd "$install_dir/bin" && timeout 60 wine ./search.exe 127.0.0.2 2>&1 | tr -d '\r')
  status=$?
  echo "$out"
  printf '%s\n' "$out" | grep -qE '^1 device\(s\) found' || fail "search.exe did not find the device (status $status)"
  printf '%s\n' "$out" | grep -qE ' 127\.0\.0\.2 +127\.0\.0\.2 .* direct$' || fail "search.exe's line of the device is wrong"
fi

echo
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the zip works as unpacked"
