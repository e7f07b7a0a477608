#!/usr/bin/env bash
# Builds the benchmarks (a Release build in build/bench), runs each benchmark once on a tiny
# size and the whole-run benchmark in its quick mode, so that they keep working. It never
# judges a time: only a build that fails, a benchmark that crashes or a wrong report fail it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
dir=build/bench

# The tests are built too, not run: the Release build of everything must give no warning.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDREFS_BENCH=ON -DMEDREFS_TESTS=ON \
  -DMEDREFS_WERROR=ON >/dev/null
cmake --build "$dir" -j "$jobs"

for program in "$dir"/bench/*_bench; do
  log=$dir/$(basename "$program").log
  if ! "$program" --benchmark_min_time=0.0001 >"$log" 2>&1; then
    cat "$log"
    echo "check-bench: $(basename "$program") failed" >&2
    exit 1
  fi
  echo "check-bench: $(basename "$program") ran $(grep -c '^BM_' "$log") benchmarks"
done

bash bench/run.sh --quick --build-dir "$dir"
bash bench/make_memory.sh --quick --build-dir "$dir"
bash bench/page.sh --quick --build-dir "$dir"
if [ -x /usr/bin/time ]; then
  bash bench/check_run.sh --quick --build-dir "$dir" >"$dir/check_run.log" ||
    { cat "$dir/check_run.log"; echo "check-bench: bench/check_run.sh failed" >&2; exit 1; }
  echo "check-bench: bench/check_run.sh --quick ran"
fi
