#!/usr/bin/env bash
# Installs what the build needs when it is missing, builds medrefs, medrefs-db and
# medrefs-check (a release build in build/example) and runs medrefs on the example data base,
# the report on the screen. Then says where the programs are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake -S . -B build/example -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDREFS_TESTS=OFF >/dev/null
cmake --build build/example --target medrefs medrefs-db medrefs-check >/dev/null
status=0
build/example/app/medrefs examples/production scrn: || status=$?
bin=$PWD/build/example/bin
mkdir -p "$bin"
ln -sf ../app/medrefs ../dbtool/medrefs-db ../check/medrefs-check "$bin"/
cat >&2 <<MESSAGE

medrefs, medrefs-db and medrefs-check are in $bin; to run them by name:
    export PATH="$bin:\$PATH"
MESSAGE
exit "$status"
