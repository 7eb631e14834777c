#!/usr/bin/env bash
# The test command. Installs what is missing (scripts/setup.sh), builds the
# native target (with sanitizers), a plain Release build of everything
# (library, simulator, tools, tests, benchmarks) and the 32-bit Windows
# target side by side, all with warnings as errors in the project's own
# code, runs the native suites (each in a network namespace of its own)
# against the sanitizer build and again against the Release build, then the
# Windows suites under wine, one after another inside one namespace with a
# private wine prefix. Nothing runs in the machine's own network namespace.
#
# Ends with the line "N passed, N failed, N skipped" over all runs; the exit
# status is non-zero when anything failed or nothing ran.
#
#   bash scripts/test.sh            everything
#   DARV_TEST_ONLY=native|windows   one side only (the other is not built)
#   DARV_TEST_ONLY=fuzz|tsan        only the fuzz run or the ThreadSanitizer soak
#   DARV_CTEST_ARGS="-R login"      extra ctest arguments for every run
#   DARV_FUZZ_SECONDS=20            time of each fuzz target in the fuzz run
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
native_dir=$root/build/native
release_dir=$root/build/release
win32_dir=$root/build/win32
logs=$root/build/logs
only=${DARV_TEST_ONLY:-}
read -r -a ctest_args <<<"${DARV_CTEST_ARGS:-}"
mkdir -p "$logs"
rm -f "$logs"/ctest-*.log "$logs"/fuzz-*

declare -a timings=() problems=()
wine_prefix=""
# An interrupted run still stops its wine processes (the namespace's shell
# does; this is the fallback) before their prefix goes.
cleanup() {
  [ -n "$wine_prefix" ] || return 0
  WINEPREFIX=$wine_prefix timeout 30 wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_prefix"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
passed=0 failed=0 skipped=0
stage_name="" stage_start=0

say() { printf '\n== %s\n' "$*"; }
begin() {
  stage_name=$1
  stage_start=$SECONDS
  say "$1"
}
end() { timings+=("$(printf '%-22s %5ds  %s' "$stage_name" $((SECONDS - stage_start)) "${1:-}")"); }
problem() {
  problems+=("$1")
  echo "!! $1"
}

# Shows the end of a log, with the first errors, after a failed step.
show_log() {
  local log=$1
  echo "--- $log (errors, then the last lines)"
  grep -n -m 20 -E 'FAILED:|error:|CMake Error|undefined reference' "$log" || true
  echo "..."
  tail -n 40 "$log"
  echo "---"
}

install_packages() {
  begin "packages"
  local log=$logs/setup.log
  if bash "$root/scripts/setup.sh" all </dev/null 2>&1 | tee "$log"; then
    end "$(tail -n 1 "$log" | sed 's/^setup: //')"
  else
    problem "packages missing (see build/logs/setup.log)"
    end "failed"
    return 1
  fi
}

# configure_and_build NAME DIR CMAKE-ARGS... : keeps going past a failed
# target so that every suite that can be built is built.
configure_and_build() {
  local name=$1 dir=$2
  shift 2
  local log=$logs/build-$name.log
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  {
    cmake -S "$root" -B "$dir" "${generator[@]}" "$@" && cmake --build "$dir" -j "$jobs" -- -k 0
  } >"$log" 2>&1
}

build() {
  begin "build"
  local native_pid="" release_pid="" win32_pid="" note=""
  if [ -z "$only" ] || [ "$only" = native ]; then
    configure_and_build native "$native_dir" -DDARV_SANITIZE=ON -DDARV_WERROR=ON &
    native_pid=$!
    configure_and_build release "$release_dir" -DCMAKE_BUILD_TYPE=Release -DDARV_WERROR=ON -DDARV_BENCH=ON &
    release_pid=$!
  fi
  if [ -z "$only" ] || [ "$only" = windows ]; then
    configure_and_build win32 "$win32_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DDARV_WERROR=ON &
    win32_pid=$!
  fi
  if [ -n "$native_pid" ]; then
    if wait "$native_pid"; then note+="native ok "; else
      show_log "$logs/build-native.log"
      problem "native build failed (build/logs/build-native.log)"
      note+="native FAILED "
    fi
  fi
  if [ -n "$release_pid" ]; then
    if wait "$release_pid"; then note+="release ok "; else
      show_log "$logs/build-release.log"
      problem "Release build failed (build/logs/build-release.log)"
      note+="release FAILED "
    fi
  fi
  if [ -n "$win32_pid" ]; then
    if wait "$win32_pid"; then note+="win32 ok"; else
      show_log "$logs/build-win32.log"
      problem "Windows build failed (build/logs/build-win32.log)"
      note+="win32 FAILED"
    fi
  fi
  end "$note"
}

# Adds the counts of one ctest run (its log) to the totals and leaves them
# in $counted for the stage line.
counted=""
count_ctest() {
  local log=$1 label=$2 line total f s
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then
    problem "$label: ctest reported no result"
    failed=$((failed + 1))
    counted="no result"
    return
  fi
  f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  s=$(grep -c -E '\(Skipped\)$' "$log" || true)
  passed=$((passed + total - f - s))
  failed=$((failed + f))
  skipped=$((skipped + s))
  [ "$f" -eq 0 ] || problem "$label: $f of $total tests failed"
  counted="$((total - f - s)) passed, $f failed, $s skipped"
}

native_tests() {
  begin "native tests"
  if [ ! -f "$native_dir/CTestTestfile.cmake" ]; then
    problem "native tests: not configured"
    failed=$((failed + 1))
    end "not run"
    return
  fi
  local log=$logs/ctest-native.log
  # Every suite enters its own namespace through tests/support/isolated.sh.
  (cd "$native_dir" && timeout 3600 ctest --output-on-failure -j "$jobs" "${ctest_args[@]}" </dev/null) 2>&1 | tee "$log" || true
  count_ctest "$log" "native tests"
  end "$counted"
}

# The native suites once more against the plain Release build, optimised as
# users build it (a few seconds).
release_tests() {
  begin "release tests"
  if [ ! -f "$release_dir/CTestTestfile.cmake" ]; then
    problem "Release tests: not configured"
    failed=$((failed + 1))
    end "not run"
    return
  fi
  local log=$logs/ctest-release.log
  (cd "$release_dir" && timeout 900 ctest --output-on-failure -j "$jobs" "${ctest_args[@]}" </dev/null) 2>&1 |
    tee "$log" || true
  count_ctest "$log" "Release tests"
  end "$counted"
}

# Inside one fresh network namespace with only loopback (plus the limited
# broadcast route wine needs to send to 255.255.255.255): a private wine
# prefix, one persistent wineserver, the suites one at a time.
windows_in_namespace() {
  set -uo pipefail
  ip link set lo up
  ip route add broadcast 255.255.255.255 dev lo table local
  # The DLL takes the host's addresses from its name, which must resolve to
  # 127.0.0.1 here whatever the machine's /etc/hosts says (Debian's default
  # gives 127.0.1.1, a bare system nothing). Private to this mount namespace.
  if [ -n "${DARV_PRIVATE_MOUNTS:-}" ] && [ -f /etc/hosts ]; then
    printf '127.0.0.1 localhost %s\n' "$(uname -n)" >"$DARV_LOGS/hosts"
    mount --bind "$DARV_LOGS/hosts" /etc/hosts
  fi
  wineserver -p &
  local server=$!
  # A persistent server outlives its clients: stop it on every way out.
  trap 'wineserver -k >/dev/null 2>&1; wait '"$server"' 2>/dev/null' EXIT
  trap 'exit 143' TERM INT HUP
  if ! timeout 300 wineboot -i </dev/null >"$DARV_LOGS/wineboot.log" 2>&1; then
    echo "wineboot failed:"
    tail -n 20 "$DARV_LOGS/wineboot.log"
    return 1
  fi
  local args
  read -r -a args <<<"${DARV_CTEST_ARGS:-}"
  cd "$DARV_WIN32_DIR" && ctest --output-on-failure -j1 "${args[@]}" </dev/null
}

windows_tests() {
  begin "windows tests"
  if [ ! -f "$win32_dir/CTestTestfile.cmake" ]; then
    problem "Windows tests: not configured"
    failed=$((failed + 1))
    end "not run"
    return
  fi
  local log=$logs/ctest-win32.log private=() probe count
  # Some kernels run no 32-bit x86 program at all (no IA-32 execution in the
  # virtual machine): wine cannot start there. The Windows build above still
  # ran; its suites are counted as skipped, loudly, rather than failed.
  if ! probe=$(wine --version 2>&1) && grep -q 'Exec format error' <<<"$probe"; then
    count=$(cd "$win32_dir" && ctest -N 2>/dev/null | sed -n 's/^Total Tests: *//p')
    count=${count:-0}
    skipped=$((skipped + count))
    echo "!! this machine cannot execute 32-bit x86 programs ($probe): the $count Windows suites were built but not run"
    end "SKIPPED: $count suites (no 32-bit execution on this machine)"
    return
  fi
  # A mount namespace as well where one can be made private (not in a
  # chroot whose root is no mount point); without it the host name resolves
  # as the machine says.
  if unshare "$ns_flags" -m true 2>/dev/null; then private=(-m); fi
  # A fresh prefix every run: one half made by an interrupted run, or one
  # whose wineserver lives in another namespace, is never reused.
  wine_prefix=$(mktemp -d "${TMPDIR:-/tmp}/darv-wine.XXXXXX")
  env -u DISPLAY HOME="${HOME:-$root/build}" WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    DARV_LOGS="$logs" DARV_WIN32_DIR="$win32_dir" DARV_PRIVATE_MOUNTS="${private[*]}" \
    timeout 3600 unshare "$ns_flags" "${private[@]}" bash -c "$(declare -f windows_in_namespace); windows_in_namespace" 2>&1 |
    tee "$log" || true
  rm -rf "$wine_prefix"
  wine_prefix=""
  count_ctest "$log" "Windows tests"
  end "$counted"
}

# Fuzz run: a clang build whose every object, the library's included, is
# instrumented for libFuzzer's coverage with ASan and UBSan; then every fuzz
# target at once, each for DARV_FUZZ_SECONDS on a scratch copy of its seed
# corpus, in a network namespace of its own. Executions and coverage edges
# of each go to build/logs/fuzz-summary.txt; crashing inputs to build/logs.
fuzz_dir=$root/build/fuzz
fuzz_run() {
  begin "fuzz"
  local log=$logs/build-fuzz.log generator=()
  [ -f "$fuzz_dir/CMakeCache.txt" ] || generator=(-G Ninja)
  if ! {
    CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_dir" "${generator[@]}" -DDARV_FUZZ=ON -DDARV_TOOLS=OFF -DDARV_WERROR=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build "$fuzz_dir" -j "$jobs" --target fuzz_targets
  } >"$log" 2>&1; then
    show_log "$log"
    problem "fuzz build failed (build/logs/build-fuzz.log)"
    failed=$((failed + 1))
    end "build failed"
    return
  fi
  local seconds=${DARV_FUZZ_SECONDS:-20} work t name ok=0 bad=0
  work=$(mktemp -d "${TMPDIR:-/tmp}/darv-fuzz.XXXXXX")
  local -a names=() pids=()
  for t in "$fuzz_dir"/bin/*_fuzz; do
    name=$(basename "$t" _fuzz)
    mkdir -p "$work/$name"
    timeout $((seconds + 120)) unshare "$ns_flags" "$t" "$work/$name" "$root/tests/fuzz/corpus/$name" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$logs/fuzz-$name-" </dev/null >"$logs/fuzz-$name.log" 2>&1 &
    names+=("$name")
    pids+=($!)
  done
  local summary=$logs/fuzz-summary.txt i execs edges
  printf '%-12s %12s %8s  %s\n' target executions edges result >"$summary"
  for i in "${!pids[@]}"; do
    name=${names[$i]}
    if wait "${pids[$i]}"; then
      execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/fuzz-$name.log" | tail -n 1)
      ok=$((ok + 1))
      edges=$(grep -E '^#[0-9]+.*DONE.*cov: [0-9]+' "$logs/fuzz-$name.log" | tail -n 1 | sed -E 's/.*cov: ([0-9]+).*/\1/')
      printf '%-12s %12s %8s  %s\n' "$name" "${execs:-?}" "${edges:-?}" ok >>"$summary"
    else
      bad=$((bad + 1))
      printf '%-12s %12s %8s  %s\n' "$name" - - "FAILED (build/logs/fuzz-$name.log)" >>"$summary"
      problem "fuzz target $name failed (build/logs/fuzz-$name.log)"
      tail -n 30 "$logs/fuzz-$name.log"
    fi
  done
  rm -rf "$work"
  cat "$summary"
  passed=$((passed + ok))
  failed=$((failed + bad))
  end "$ok passed, $bad failed, ${seconds}s each"
}

# The soak under ThreadSanitizer: its own build, only the suites it runs.
tsan_dir=$root/build/tsan
tsan_suites=(soak_test)
tsan_run() {
  begin "tsan"
  local log=$logs/build-tsan.log generator=()
  [ -f "$tsan_dir/CMakeCache.txt" ] || generator=(-G Ninja)
  if ! {
    cmake -S "$root" -B "$tsan_dir" "${generator[@]}" -DDARV_TSAN=ON -DDARV_TOOLS=OFF -DDARV_WERROR=ON \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build "$tsan_dir" -j "$jobs" --target "${tsan_suites[@]}"
  } >"$log" 2>&1; then
    show_log "$log"
    problem "ThreadSanitizer build failed (build/logs/build-tsan.log)"
    failed=$((failed + 1))
    end "build failed"
    return
  fi
  local regex
  regex="^($(IFS='|'; echo "${tsan_suites[*]}"))\$"
  log=$logs/ctest-tsan.log
  (cd "$tsan_dir" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    timeout 1200 ctest --output-on-failure -R "$regex" </dev/null) 2>&1 | tee "$log" || true
  count_ctest "$log" "ThreadSanitizer soak"
  end "$counted"
}

# Root gets a network namespace; anyone else a user namespace around it.
ns_flags=-n
[ "$(id -u)" = 0 ] || ns_flags=-rn
if ! unshare "$ns_flags" true 2>/dev/null; then
  echo "cannot create a network namespace here (unshare); the tests run only inside one" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

# axe-core for the dashboard's accessibility check, from the npm registry
# into build/axe (the browser test runs where there is no network).
install_axe() {
  local dir=$root/build/axe
  [ -f "$dir/node_modules/axe-core/axe.min.js" ] && return 0
  if ! command -v npm >/dev/null 2>&1; then
    echo "axe-core: npm is missing; the dashboard's accessibility check will be skipped" >&2
    return 0
  fi
  mkdir -p "$dir"
  (cd "$dir" && timeout 300 npm install --no-save --no-audit --no-fund --prefix . axe-core@4 >"$logs/npm-axe.log" 2>&1) ||
    echo "axe-core: npm install failed (build/logs/npm-axe.log); the accessibility check will be skipped" >&2
}

install_packages || true
mkdir -p "$logs"
[ -n "$only" ] && [ "$only" != native ] || install_axe
build
[ -n "$only" ] && [ "$only" != native ] || native_tests
[ -n "$only" ] && [ "$only" != native ] || release_tests
[ -n "$only" ] && [ "$only" != windows ] || windows_tests
[ -n "$only" ] && [ "$only" != fuzz ] || fuzz_run
[ -n "$only" ] && [ "$only" != tsan ] || tsan_run

say "summary"
printf '%s\n' "${timings[@]}"
if [ ${#problems[@]} -gt 0 ]; then
  echo
  printf 'problem: %s\n' "${problems[@]}"
fi
for log in "$logs/ctest-native.log" "$logs/ctest-release.log" "$logs/ctest-win32.log" "$logs/ctest-tsan.log"; do
  [ -f "$log" ] || continue
  if grep -q 'The following tests FAILED' "$log"; then
    echo
    echo "failed in $(basename "$log" .log | sed 's/ctest-//'):"
    sed -n '/The following tests FAILED/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || true
  fi
done
echo
total=$((passed + failed + skipped))
# A failed stage (build, install, namespace) counts as a failure even when
# every test that could run passed.
if [ ${#problems[@]} -gt 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
echo "$passed passed, $failed failed, $skipped skipped"
if [ "$failed" -ne 0 ] || [ "$total" -eq 0 ]; then exit 1; fi
