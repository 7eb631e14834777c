#!/usr/bin/env bash
# The package README's two ways of installing, each followed by the session
# of examples/session.sh against darv-sim. Needs no network; run by the CMake
# test python_install in a namespace of its own.
#   fresh_install.sh SOURCE_DIR BUILD_DIR DARV_SIM
# 1. A copy of python/ (as from a fresh clone) into a virtual environment,
#    offline, with the libraries named by DARV_LIBRARY_PATH.
# 2. cmake --install into a fresh prefix: the package and its copies of the
#    libraries, with nothing but PYTHONPATH set.
set -euo pipefail
src=$1
build=$2
sim=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() {
  echo "$1"
  grep -q '^found 127\.0\.0\.2 02:' <<<"$1"
  grep -q '^name: darv-sim$' <<<"$1"
  grep -q '^name now: lab-1$' <<<"$1"
}

echo "== venv"
cp -r "$src/python" "$work/python"
rm -rf "$work/python/build" "$work/python"/*.egg-info
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/python"
rm -rf "$work/python/darv" # the installed package runs, not the copy's sources
check "$(DARV_LIBRARY_PATH=$build/lib bash "$work/python/examples/session.sh" "$sim" "$work/venv/bin/python")"

echo "== cmake --install"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || {
  cat "$work/install.log"
  exit 1
}
site=$(dirname "$(find "$work/prefix" -name py.typed -path '*/darv/*')")
site=$(dirname "$site")
ls "$site/darv"
check "$(env -u DARV_LIBRARY_PATH PYTHONPATH=$site bash "$work/python/examples/session.sh" "$sim" /usr/bin/python3)"
