#!/usr/bin/env bash
# The Debian packages as a user gets them: made by scripts/package.sh,
# installed with dpkg -i into this machine's system (seen copy-on-write in a
# mount namespace of the test's own, see below), one example built against the
# installed files through pkg-config and through find_package(darv) and run
# against the installed darv-sim, darvctl --version and a search, man -w of
# both programs, the Python package under Debian's Python (a search and a
# read against the same darv-sim), the Wireshark dissector where tshark loads it, the
# completions (when the utility has them) where the shells read them, the
# versions; then dpkg -r, after which nothing of the packages may be left on
# disk, and dpkg -P, after which dpkg knows none of them (the library's
# package keeps its postrm until purged). The packages are purged on every
# way out. Needs root (dpkg) and a network namespace of its own
# (tests/support/isolated.sh).
#
#   check-deb.sh SOURCE_DIR VERSION
set -uo pipefail
export LC_ALL=C

source=$1 version=$2
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: installing packages with dpkg -i needs root"
  exit 77
fi
if ! awk 'NR > 2 { sub(/:.*/, ""); gsub(/ /, ""); if ($0 != "lo") other = 1 } END { exit other }' /proc/net/dev; then
  echo "refusing to run where a network interface other than loopback exists; run through ctest" >&2
  exit 2
fi
# The machine is shared: dpkg works on a copy-on-write view of /usr, /etc
# and /var in a mount namespace of the test's own, so nothing outside sees
# the packages (another run of the dissector's test, say) and they vanish
# with the namespace however the test ends. Where no overlay can be mounted
# the packages go onto the machine itself, and are purged on the way out.
if [ -z "${DARV_DEB_LAYERED:-}" ] && unshare -m --propagation private true 2>/dev/null; then
  exec unshare -m --propagation private env DARV_DEB_LAYERED=1 bash "${BASH_SOURCE[0]}" "$@"
fi
work=$(mktemp -d)
layered=()
if [ -n "${DARV_DEB_LAYERED:-}" ]; then
  for dir in /usr /etc /var; do
    mkdir -p "$work/layers$dir/upper" "$work/layers$dir/work"
    if mount -t overlay overlay -o "lowerdir=$dir,upperdir=$work/layers$dir/upper,workdir=$work/layers$dir/work" "$dir"; then
      layered+=("$dir")
    else
      echo "no overlay on $dir: the packages are installed on the machine itself" >&2
      for d in "${layered[@]}"; do umount "$d"; done
      layered=()
      break
    fi
  done
fi
[ ${#layered[@]} -eq 0 ] || echo "dpkg works on a copy-on-write view of ${layered[*]} (this test's mount namespace)"
sim_pid=""
names=()
installed=0
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { printf '\n== %s\n' "$*"; }

# dpkg waits for nobody: while another dpkg or apt holds its lock, try again
# (bounded).
dpkg_retry() {
  for _ in $(seq 1 60); do
    if dpkg "$@" >"$work/dpkg.log" 2>&1; then
      cat "$work/dpkg.log"
      return 0
    fi
    grep -q 'lock' "$work/dpkg.log" || break
    sleep 5
  done
  cat "$work/dpkg.log" >&2
  return 1
}
purge_packages() {
  [ "$installed" = 1 ] || return 0
  installed=0
  dpkg_retry -P "${names[@]}"
}
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  purge_packages >/dev/null 2>&1 || echo "FAIL: dpkg -P ${names[*]} failed; remove them by hand" >&2
  for d in "${layered[@]}"; do umount "$d" 2>/dev/null || umount -l "$d"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

step "bash scripts/package.sh --only deb"
if ! bash "$source/scripts/package.sh" --only deb --out "$work/packages" >"$work/package.log" 2>&1; then
  tail -n 60 "$work/package.log" >&2
  echo "FAIL: scripts/package.sh failed" >&2
  exit 1
fi
sed -n '/^package: lintian/,$p' "$work/package.log"
mapfile -t debs < <(find "$work/packages" -name '*.deb' | sort)
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
for want in libdarv0 libdarv-dev darvctl darv-sim python3-darv; do
  printf '%s\n' "${names[@]}" | grep -qx "$want" || fail "no $want package"
done
for name in "${names[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null)" = "ii " ]; then
    echo "FAIL: $name is installed already; the test would remove it (dpkg -r $name first)" >&2
    exit 1
  fi
done

step "dpkg -i"
installed=1
if ! dpkg_retry -i "${debs[@]}"; then
  echo "FAIL: dpkg -i failed" >&2
  exit 1
fi
for name in "${names[@]}"; do
  dpkg-query -L "$name" >"$work/$name.list" || fail "dpkg -L $name"
done
libdir=$(dirname "$(grep -m 1 '/libdarv\.so\.0$' "$work/libdarv0.list")")
echo "library in $libdir"

step "the example search.c through pkg-config"
got=$(pkg-config --modversion darv 2>&1) || fail "pkg-config finds no darv: $got"
[ "$got" = "$version" ] || fail "pkg-config --modversion darv says '$got', expected $version"
# shellcheck disable=SC2046
if cc -std=c11 -Wall -Wextra -Werror "$source/examples/search.c" $(pkg-config --cflags --libs darv) \
  -o "$work/search-pc" 2>"$work/pc.log"; then
  echo "built through pkg-config: $(pkg-config --cflags --libs darv)"
else
  cat "$work/pc.log" >&2
  fail "search.c does not build through pkg-config"
fi

step "the example search.c through find_package(darv $version)"
mkdir -p "$work/cmake-src"
cat >"$work/cmake-src/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(search C)
find_package(darv $version REQUIRED)
add_executable(search "$source/examples/search.c")
target_link_libraries(search PRIVATE darv::darv)
set_target_properties(search PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF)
EOF
if cmake -S "$work/cmake-src" -B "$work/cmake-build" >"$work/cmake.log" 2>&1 &&
  cmake --build "$work/cmake-build" >>"$work/cmake.log" 2>&1; then
  grep -h 'darv_DIR' "$work/cmake-build/CMakeCache.txt"
else
  cat "$work/cmake.log" >&2
  fail "search.c does not build through find_package(darv)"
fi

step "run both against the installed darv-sim"
/usr/bin/darv-sim --count 1 --base 127.0.0.2 --seconds 120 >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 300); do
  grep -q '^ready' "$work/sim.log" && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^ready' "$work/sim.log" || {
  cat "$work/sim.log" >&2
  fail "the installed darv-sim did not start"
}
for program in "$work/search-pc" "$work/cmake-build/search"; do
  [ -x "$program" ] || continue
  lib=$(ldd "$program" | awk '$1 == "libdarv.so.0" { print $3 }')
  [ "$(readlink -f "$lib")" = "$(readlink -f "$libdir/libdarv.so.0")" ] ||
    fail "$(basename "$program") runs with '$lib', not the packaged library"
  if out=$(timeout 60 "$program" 127.0.0.2 2>&1) && printf '%s\n' "$out" | grep -qE '^1 device\(s\) found'; then
    echo "${program#"$work"/}: $(printf '%s\n' "$out" | tail -n 1)"
  else
    printf '%s\n' "$out" >&2
    fail "${program#"$work"/} did not find the device"
  fi
done

step "darvctl"
[ "$(command -v darvctl)" = /usr/bin/darvctl ] || fail "darvctl is '$(command -v darvctl)', not /usr/bin/darvctl"
out=$(timeout 30 darvctl --version 2>&1)
echo "darvctl --version: $out"
printf '%s\n' "$out" | grep -qw -- "$version" || fail "darvctl --version prints '$out', not $version"
if out=$(timeout 60 darvctl search --to 127.0.0.2 2>&1) && printf '%s\n' "$out" | grep -q '127\.0\.0\.2'; then
  printf '%s\n' "$out"
else
  printf '%s\n' "$out" >&2
  fail "darvctl search --to 127.0.0.2 did not list the device"
fi
for page in darvctl darvctl-serve darv-sim; do
  if where=$(man -w "$page" 2>&1); then echo "man -w $page: $where"; else fail "man -w $page: $where"; fi
done
zcat /usr/share/man/man1/darvctl.1.gz >"$work/darvctl.1"
grep -q '^\.SH NAME' "$work/darvctl.1" || fail "darvctl.1.gz has no NAME section"

step "the Python package"
# Debian's Python finds the package on its own path, the library of libdarv0
# through the system loader and the model in the package's folder.
if out=$(cd / && timeout 60 env -u PYTHONPATH -u DARV_LIBRARY_PATH /usr/bin/python3 -c '
import darv, darv.lib
print(darv.__file__, darv.lib.library()._name)
for r in darv.search(to=["127.0.0.2"], passes=1, quiet_ms=1000):
    with darv.Device(r) as dev:
        print("name:", dev.get("name"))
' 2>&1); then
  printf '%s\n' "$out"
  printf '%s\n' "$out" | grep -q '^/usr/lib/python3/dist-packages/darv/__init__.py libdarv.so.0$' ||
    fail "darv is not the packaged one, or not with the system's libdarv.so.0"
  printf '%s\n' "$out" | grep -q '^name: ' || fail "the packaged Python package found no device"
else
  printf '%s\n' "$out" >&2
  fail "the packaged Python package does not run"
fi

step "the Wireshark dissector and the completions"
grep -qx "$libdir/wireshark/plugins/darv.lua" "$work/darvctl.list" ||
  fail "the darvctl package has no $libdir/wireshark/plugins/darv.lua"
if command -v tshark >/dev/null 2>&1; then
  # Loaded from where the package put it (tshark lists every plugin's file).
  if tshark -G plugins 2>/dev/null | awk -F'\t' -v want="$libdir/wireshark/plugins/darv.lua" \
    '$NF == want { found = 1 } END { exit !found }'; then
    echo "tshark loads $libdir/wireshark/plugins/darv.lua"
  else
    tshark -G plugins 2>&1 | grep -i lua >&2
    fail "tshark does not load the installed dissector"
  fi
  tshark -G protocols 2>/dev/null | awk -F'\t' '$3 == "darv" { found = 1 } END { exit !found }' ||
    fail "tshark knows no protocol darv"
fi
# Completions, when the utility has them: only in the folders the shells read.
while read -r path; do
  case $path in
  /usr/share/bash-completion/completions/darvctl | /usr/share/zsh/vendor-completions/_darvctl | \
    /usr/share/fish/vendor_completions.d/darvctl.fish) echo "completion: $path" ;;
  *) fail "completion file outside the shells' folders: $path" ;;
  esac
done < <(grep -E 'completion' "$work/darvctl.list" | while read -r p; do [ -f "$p" ] && echo "$p"; done)

step "versions"
bash "$source/tests/version/check-version.sh" deb /usr/include/darv_version.h "$libdir/pkgconfig/darv.pc" \
  "$source/CHANGELOG.md" "${debs[@]}" || fail "the packages' versions disagree"

step "dpkg -r"
kill "$sim_pid" 2>/dev/null
wait "$sim_pid" 2>/dev/null
sim_pid=""
dpkg_retry -r "${names[@]}" || fail "dpkg -r ${names[*]} failed"
for name in "${names[@]}"; do
  # Removed, or only its configuration known (rc): no file of it installed.
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null)
  case $status in "" | "un "* | "rc "*) ;; *) fail "$name is still installed after dpkg -r: '$status'" ;; esac
  while read -r path; do
    if [ -z "$path" ] || [ "$path" = /. ]; then continue; fi
    if [ -L "$path" ] || [ -f "$path" ]; then
      fail "$name left $path"
    elif [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1 && [ -z "$(ls -A "$path")" ]; then
      fail "$name left the empty folder $path"
    fi
  done <"$work/$name.list"
done
[ "$failures" -ne 0 ] || echo "nothing of ${names[*]} is left on disk"
purge_packages || fail "dpkg -P ${names[*]} failed"
for name in "${names[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null)
  case $status in "" | "un "* | "pn "*) ;; *) fail "$name is still known to dpkg after dpkg -P: '$status'" ;; esac
done

echo
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the Debian packages install, work and remove cleanly"
