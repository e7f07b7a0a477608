#!/usr/bin/env bash
# Builds medrefs and runs it on the example data base, the report on the screen.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/example -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDREFS_TESTS=OFF >/dev/null
cmake --build build/example --target medrefs medrefs-db >/dev/null
exec build/example/app/medrefs examples/production scrn:
