#!/usr/bin/env bash
# Installs with apt-get the Debian packages that are missing, from the one list of what medrefs
# needs. `install-deps.sh build` is what a build of the programs needs; `install-deps.sh` with no
# argument adds what the tests and the checks of scripts/test.sh need. Run as root it installs;
# run by anyone else it prints the command to run with sudo and fails. Prints nothing when all
# is there.
set -euo pipefail

# Each entry: the package, then what shows that it is there: a command on PATH, or a file.
multiarch=/usr/include/$(uname -m)-linux-gnu
build_packages=(
  cmake:cmake
  ninja-build:ninja
  g++:g++
  libncurses-dev:/usr/include/term.h
  libcli11-dev:/usr/include/CLI/CLI.hpp
  nlohmann-json3-dev:/usr/include/nlohmann/json.hpp
  libarchive-dev:/usr/include/archive.h
  nettle-dev:/usr/include/nettle/sha2.h
  pkgconf:pkg-config
  libavformat-dev:$multiarch/libavformat/avformat.h
  libavcodec-dev:$multiarch/libavcodec/avcodec.h
  libswscale-dev:$multiarch/libswscale/swscale.h
  libswresample-dev:$multiarch/libswresample/swresample.h
)
test_packages=(
  libgtest-dev:/usr/include/gtest/gtest.h
  libgmock-dev:/usr/include/gmock/gmock.h
  libbenchmark-dev:/usr/include/benchmark/benchmark.h
  clang:clang++
  dpkg-dev:dpkg-shlibdeps
  man-db:man
  groff-base:groff
  gzip:gzip
  time:/usr/bin/time
  lintian:lintian
  unzip:unzip
  chromium:chromium
)

case ${1:-all} in
  build) wanted=("${build_packages[@]}") ;;
  all) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [build]" >&2; exit 2 ;;
esac

present() {  # what shows a package is there
  case $1 in
    /*) [ -e "$1" ] ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

installed() {  # package; without dpkg, what is found is all there is to go by
  command -v dpkg-query >/dev/null 2>&1 || return 0
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# A package counts as missing when dpkg does not know it as installed, or when what it brings
# is not to be found (a command that is not on PATH).
missing=()
for entry in "${wanted[@]}"; do
  package=${entry%%:*}
  if ! present "${entry#*:}" || ! installed "$package"; then missing+=("$package"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: missing: ${missing[*]}; this is no Debian system (no apt-get):" \
       "install them by hand" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing: ${missing[*]}" >&2
  echo "install-deps: install them with:" >&2
  echo "    sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null

still=()
for entry in "${wanted[@]}"; do
  present "${entry#*:}" || still+=("${entry%%:*} (${entry#*:})")
done
if [ ${#still[@]} -gt 0 ]; then
  echo "install-deps: installed, but still not found (is PATH right?): ${still[*]}" >&2
  exit 1
fi
