#!/usr/bin/env bash
# The one install step of the project (Debian 12). Installs the packages that
# are missing, as root or through passwordless sudo; without either it prints
# the exact commands to run and fails. Both quick-start commands call it.
#
#   bash scripts/setup.sh [build|package|all]   install what is missing
#   bash scripts/setup.sh --check [build|package|all]
#       only report what is present and print what would be run
#
#   build  the native build of the library, the simulator and the tools (the
#          dashboard's Boost.Beast and OpenSSL, toml++ for inventories among them), the
#          demo's run in a private namespace (scripts/demo.sh), the programs'
#          man pages (help2man)
#   package the release packages (scripts/package.sh): the build set, the
#          MinGW cross compiler, dpkg-dev, lintian, zip and unzip, ansible-core
#          (ansible-galaxy builds the Ansible collection's archive)
#   all    (default) everything the test command needs as well: googletest,
#          Google Benchmark, the MinGW cross compiler, wine (32-bit, from the
#          i386 architecture), the clang/lld MSVC-style link check, nftables,
#          doxygen, tshark (and its dumpcap) for the Wireshark dissector's test,
#          tcpdump for captures, the package set's tools with man-db (the
#          package test), Debian's Python with pytest, mypy, setuptools,
#          wheel and venv for the Python package, zsh and fish for the
#          completions' test, chromium, chromium-driver and python3-selenium
#          for the dashboard's browser test (npm fetches axe-core for its
#          accessibility check), ansible-core (of the package set) and
#          ansible-lint for the collection's tests, prometheus (promtool and the
#          server), curl and python3-yaml for the exporter's tests
#
# Exit status: 0 when everything of the set is present afterwards, 1 when
# something is still missing, 2 on a usage error.
set -euo pipefail

build_packages=(cmake ninja-build g++ pkg-config libmnl-dev libssl-dev libcli11-dev nlohmann-json3-dev
  libfmt-dev libtomlplusplus-dev libboost-dev iproute2 util-linux help2man)
cross_packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686)
package_packages=(dpkg-dev file lintian zip unzip ansible-core)
test_packages=(googletest libgtest-dev libgmock-dev libbenchmark-dev "${cross_packages[@]}" wine wine32:i386 llvm
  clang lld nftables doxygen tshark tcpdump "${package_packages[@]}" man-db zsh fish
  python3 python3-pytest python3-mypy python3-setuptools python3-wheel python3-venv chromium
  chromium-driver python3-selenium ansible-lint prometheus npm curl python3-yaml)

check_only=0
set_name=all
for arg in "$@"; do
  case $arg in
  --check) check_only=1 ;;
  build | package | all) set_name=$arg ;;
  -h | --help)
    sed -n '2,25p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "setup: unknown argument '$arg' (expected build, package, all or --check)" >&2
    exit 2
    ;;
  esac
done

packages=("${build_packages[@]}")
case $set_name in
package) packages+=("${cross_packages[@]}" "${package_packages[@]}") ;;
all) packages+=("${test_packages[@]}") ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: this is not a Debian system (no dpkg-query or apt-get); install the equivalents of:" >&2
  echo "  ${packages[*]}" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  # npm from elsewhere (nodejs.org) serves as well as Debian's.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" != "ii " ]; then missing+=("$p"); fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages of the '$set_name' set are present"
  exit 0
fi
echo "setup: missing ${#missing[@]} of ${#packages[@]} packages: ${missing[*]}"

# The commands that install them, in order; an i386 package needs the
# architecture added first.
needs_i386=0
for p in "${missing[@]}"; do
  case $p in *:i386) needs_i386=1 ;; esac
done
steps=()
if [ "$needs_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  steps+=("dpkg --add-architecture i386")
fi
steps+=("apt-get update" "apt-get install -y ${missing[*]}")

sudo=()
can_install=1
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
  else
    can_install=0
  fi
fi

if [ "$check_only" = 1 ] || [ "$can_install" = 0 ]; then
  if [ "$can_install" = 0 ]; then
    echo "setup: not root and no passwordless sudo; run these as root, then start again:" >&2
  else
    echo "setup: would run:"
  fi
  for s in "${steps[@]}"; do
    if [ "$can_install" = 0 ]; then echo "  $s" >&2; else echo "  ${sudo[*]}${sudo:+ }$s"; fi
  done
  exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/darv-setup.XXXXXX")
trap 'rm -f "$log"' EXIT
# Runs one step quietly, with its output shown only when it fails.
step() {
  echo "setup: ${sudo[*]}${sudo:+ }$*"
  if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "$@" >"$log" 2>&1; then
    echo "setup: '$*' failed:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
}
if [ "${steps[0]}" = "dpkg --add-architecture i386" ]; then step dpkg --add-architecture i386; fi
step apt-get update -qq
step apt-get install -y -qq -o Dpkg::Use-Pty=0 "${missing[@]}"

still=()
for p in "${missing[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null)" != "ii " ]; then still+=("$p"); fi
done
if [ ${#still[@]} -ne 0 ]; then
  echo "setup: still missing after the install: ${still[*]}" >&2
  exit 1
fi
echo "setup: installed ${#missing[@]} packages"
