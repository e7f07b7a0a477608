#!/usr/bin/env bash
# The hostile-file benchmark: writes the files of medrefs-bench-hostile (chains that run long or
# merge, a record as long as the file, a damaged index over many tiny records, a deleted-record
# chain from page to page, sparse files whose headers claim much or little) and measures wall
# time, peak resident memory and the exit status of `medrefs`, `medrefs-db stat` and
# `medrefs-db dump` on each. Every run is cut off after a time limit.
#
#   bench/hostile.sh [--build-dir DIR] [--limit SECONDS] [--keep]
#
# The goal for every file: within 2 s and 32 MB. It prints the table and never fails because
# of a time; its exit status is 0 unless a program could not be built or run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bench
limit=30
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift ;;
    --limit) limit=$2; shift ;;
    --keep) keep=1 ;;
    *) echo "bench/hostile.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDREFS_BENCH=ON \
    -DMEDREFS_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target medrefs medrefs-db medrefs-bench-hostile >/dev/null
data=$build/hostile
mkdir -p "$data"
if [ ! -f "$data/shuffled10m.dta" ]; then "$build/bench/medrefs-bench-hostile" "$data"; fi
if [ "$keep" = 0 ]; then trap 'rm -rf "$data"' EXIT; fi

# One run: "wall time, peak MB, exit N", or "no end in LIMIT s". medrefs gets a new output file
# as its second word.
measure() {
  local log out status
  log=$(mktemp)
  out=$(mktemp -u)
  status=0
  if [ "$1" = medrefs ]; then
    set -- "$build/app/medrefs" "$2" "$out"
  else
    set -- "$build/dbtool/medrefs-db" "$@"
  fi
  timeout "$limit" /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 </dev/null || status=$?
  rm -f "$out"
  if [ "$status" = 124 ]; then
    echo "no end in ${limit} s"
  else
    local wall rss
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
    echo "$wall, $((rss / 1024)) MB, exit $status"
  fi
  rm -f "$log"
}

printf '| file | size | medrefs | stat | dump |\n|---|---:|---|---|---|\n'
for f in chain4m chain20m tiny52m tinycount long100m shared20m free40m shuffled40m shuffled10m \
  sparse1t v6claim \
  sparse10g sparse100g; do
  path=$data/$f.dta
  size=$(stat -c %s "$path")
  printf '| %s | %s | %s | %s | %s |\n' "$f" "$(numfmt --to=iec "$size")" \
    "$(measure medrefs "$data/$f")" "$(measure stat "$path")" "$(measure dump "$path")"
done
