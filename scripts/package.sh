#!/usr/bin/env bash
# Makes the release packages from the tree: the Debian package set (libdarv0,
# libdarv-dev, darvctl, darv-sim, python3-darv when the Python package is installed) from a
# native Release build with Debian's hardening flags, checked by lintian, and
# the Windows zip from a 32-bit MinGW Release build, and the Ansible
# collection's archive (ansible-galaxy collection build ansible/, installable
# offline with ansible-galaxy collection install). Each build has its own
# directory under build/package/; the packages, lintian's report and a
# SHA256SUMS file end up in one folder, build/packages/ unless --out names
# another. Installs what it needs first (scripts/setup.sh package).
#
#   bash scripts/package.sh [--only deb|zip|collection] [--out DIR]
#
# Exit status: 0 when every package was made, lintian found no error and
# every file of `cmake --install` is in a Debian package; 1 otherwise, 2 on
# a usage error.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
out=$root/build/packages
only=""
while [ $# -gt 0 ]; do
  case $1 in
  --only)
    only=${2:-}
    [ "$only" = deb ] || [ "$only" = zip ] || [ "$only" = collection ] || {
      echo "package: --only takes deb, zip or collection" >&2
      exit 2
    }
    shift 2
    ;;
  --out)
    out=${2:?--out needs a folder}
    shift 2
    ;;
  -h | --help)
    sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "package: unknown argument '$1'" >&2
    exit 2
    ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4
logs=$root/build/package/logs
mkdir -p "$logs"

bash "$root/scripts/setup.sh" package </dev/null

# configure_and_build NAME DIR CMAKE-ARGS...: its log in build/package/logs.
configure_and_build() {
  local name=$1 dir=$2
  shift 2
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  echo "package: $name build in ${dir#"$root"/}"
  if ! { cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DDARV_WERROR=ON -DDARV_TESTS=OFF \
    -DDARV_EXAMPLES=OFF "$@" && cmake --build "$dir" -j "$jobs"; } >"$logs/build-$name.log" 2>&1; then
    tail -n 40 "$logs/build-$name.log" >&2
    echo "package: the $name build failed (${logs#"$root"/}/build-$name.log)" >&2
    exit 1
  fi
}

# run_cpack NAME DIR GENERATOR: the packages it made are left in $made.
made=()
run_cpack() {
  local name=$1 dir=$2 kind=$3
  rm -rf "$dir/cpack"
  if ! cpack --config "$dir/CPackConfig.cmake" -G "$kind" -B "$dir/cpack" >"$logs/cpack-$name.log" 2>&1; then
    tail -n 40 "$logs/cpack-$name.log" >&2
    echo "package: cpack -G $kind failed (${logs#"$root"/}/cpack-$name.log)" >&2
    exit 1
  fi
  mapfile -t made < <(find "$dir/cpack" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) | sort)
  [ ${#made[@]} -gt 0 ] || {
    echo "package: cpack -G $kind made nothing" >&2
    exit 1
  }
}

status=0
if [ -z "$only" ] || [ "$only" = deb ]; then
  rm -f "$out"/*.deb "$out/lintian.txt"
  linux_dir=$root/build/package/linux
  # Debian's build flags (hardening), as a Debian build of the package would
  # use them; CMake takes CPPFLAGS from neither variable, so it joins both.
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS" \
    configure_and_build linux "$linux_dir" -DCMAKE_INSTALL_PREFIX=/usr
  unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS FFLAGS FCFLAGS OBJCFLAGS OBJCXXFLAGS
  run_cpack linux "$linux_dir" DEB
  cp "${made[@]}" "$out/"
  debs=()
  for f in "${made[@]}"; do debs+=("$out/$(basename "$f")"); done
  # Every file that `cmake --install` puts down is in some package: an
  # install rule in a component no package takes would be lost silently.
  staged=$root/build/package/linux-install
  rm -rf "$staged"
  DESTDIR=$staged cmake --install "$linux_dir" >"$logs/install-linux.log" 2>&1 || {
    tail -n 20 "$logs/install-linux.log" >&2
    echo "package: cmake --install of the linux build failed" >&2
    exit 1
  }
  lost=$(comm -23 <(cd "$staged" && find . ! -type d | sed 's|^\.||' | sort) \
    <(for f in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$f" | tar -t; done | sed 's|^\.||' | sort -u))
  rm -rf "$staged"
  if [ -n "$lost" ]; then
    echo "package: installed but in no package (give their install rules a packaged component):" >&2
    printf '%s\n' "$lost" | sed 's/^/  /' >&2
    status=1
  fi
  echo "package: lintian"
  # lintian's exit status says whether it found errors (tags of error level).
  if lintian --display-info "${debs[@]}" >"$out/lintian.txt" 2>&1; then
    echo "package: lintian found no error"
  else
    echo "package: lintian found errors:" >&2
    status=1
  fi
  sed 's/^/  /' "$out/lintian.txt"
fi

if [ -z "$only" ] || [ "$only" = zip ]; then
  rm -f "$out"/*.zip
  win32_dir=$root/build/package/win32
  configure_and_build win32 "$win32_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake"
  run_cpack win32 "$win32_dir" ZIP
  cp "${made[@]}" "$out/"
fi

if [ -z "$only" ] || [ "$only" = collection ]; then
  rm -f "$out"/darv-devices-*.tar.gz
  echo "package: the Ansible collection"
  if ! ansible-galaxy collection build "$root/ansible" --output-path "$out" >"$logs/collection.log" 2>&1; then
    tail -n 20 "$logs/collection.log" >&2
    echo "package: ansible-galaxy collection build failed (${logs#"$root"/}/collection.log)" >&2
    exit 1
  fi
fi

(cd "$out" && find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' -o -name 'darv-devices-*.tar.gz' \) \
  -printf '%f\n' | sort |
  xargs -r sha256sum >SHA256SUMS)
echo
echo "package: in ${out#"$root"/}:"
for f in "$out"/*.deb "$out"/*.zip "$out"/darv-devices-*.tar.gz; do
  [ -f "$f" ] || continue
  echo
  case $f in
  *.deb)
    echo "$(basename "$f"): $(dpkg-deb -f "$f" Package) $(dpkg-deb -f "$f" Version)"
    dpkg-deb -c "$f" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print "  " $0 }'
    ;;
  *.zip)
    echo "$(basename "$f"):"
    unzip -Z1 "$f" | sed 's/^/  /'
    ;;
  *.tar.gz)
    echo "$(basename "$f"): the Ansible collection darv.devices"
    tar -tzf "$f" | sed 's/^/  /'
    ;;
  esac
done
exit "$status"
