#!/usr/bin/env bash
# Builds medrefs twice, a normal build with warnings as errors and a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs every test in both. Extra checks (benchmarks, fuzzing,
# the package) run when their folders are there. Ends with a line of counts; fails on any failure.
# What is missing of the build tools and libraries is installed first (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
summary=()
failed=0

run_build() {  # name, cmake options...
  local name=$1; shift
  local dir=build/$name
  cmake -S . -B "$dir" -G Ninja -DMEDREFS_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  local log=$dir/ctest.log
  if ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 2>&1 | tee "$log"; then
    :
  else
    failed=1
  fi
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  summary+=("$name: ${line:-no test result}")
  if ! grep -q ' 0 tests failed' <<<"$line"; then failed=1; fi
}

run_build normal -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_build sanitize -DCMAKE_BUILD_TYPE=Debug -DMEDREFS_SANITIZE=ON

for extra in scripts/check-*.sh; do
  [ -e "$extra" ] || continue
  if bash "$extra"; then summary+=("$(basename "$extra" .sh): passed")
  else summary+=("$(basename "$extra" .sh): FAILED"); failed=1; fi
done

echo
for s in "${summary[@]}"; do echo "  $s"; done
if [ "$failed" -ne 0 ]; then
  echo "FAILED: ${summary[*]}"
  exit 1
fi
echo "ALL PASSED: ${summary[*]}"
