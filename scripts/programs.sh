# shellcheck shell=bash
# Sourced by quickstart.sh and dashboard.sh: configures DIR (a
# RelWithDebInfo build without tests) unless its last configure finished,
# and builds the library, darv-sim and
# darvctl into it, printing only what went wrong.
#
#   build_programs LABEL ROOT DIR
build_programs() {
  local label=$1 root=$2 dir=$3 generator=() stamp
  mkdir -p "$dir"
  # Configured again unless the last configure finished: one that failed or
  # was interrupted leaves a cache but no usable build files. The stamp is
  # written only after a configure that succeeded.
  stamp=$dir/.configured
  if [ ! -f "$stamp" ] || { [ ! -f "$dir/build.ninja" ] && [ ! -f "$dir/Makefile" ]; }; then
    rm -rf "$stamp" "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    echo "$label: configuring $dir"
    cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDARV_TESTS=OFF \
      >"$dir/configure.log" 2>&1 || {
      tail -n 30 "$dir/configure.log" >&2
      echo "$label: configure failed (full log: $dir/configure.log)" >&2
      return 1
    }
    : >"$stamp"
  fi
  echo "$label: building darv, darv-sim and darvctl"
  if ! cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target darv darv-sim darvctl >"$dir/build.log" 2>&1; then
    grep -E -m 20 'FAILED:|error:|undefined reference' "$dir/build.log" >&2 || tail -n 30 "$dir/build.log" >&2
    echo "$label: build failed (full log: $dir/build.log)" >&2
    return 1
  fi
}
