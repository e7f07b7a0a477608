#!/usr/bin/env bash
# The memory of `medrefs-db make` on long listings: a listing of N short lines piped in through
# /dev/stdin (no listing on disk), in each layout, under /usr/bin/time -v; prints the wall time,
# the peak resident memory, the exit status and the size of the data base, with the goal of at
# most 32 MB whatever the listing's length.
#
#   bench/make_memory.sh [--quick] [--sizes "N ..."] [--endless] [--build-dir DIR]
#
#   --quick      10000 lines only: shows that the benchmark works
#   --sizes      line counts (default "100000 1000000 10000000")
#   --endless    also an endless listing (`yes`), in the default layout: make runs to the most
#                lines a data base holds and refuses the next; it writes about 3.8 GB meanwhile
#   --build-dir  the build to measure (default build/bench, a Release build, built when needed)
#
# It prints whether the goal holds but never fails because of a time or a size: its exit
# status is 0 unless a program could not be built or a make that should succeed failed.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes="100000 1000000 10000000"
endless=0
build=build/bench
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) sizes=10000 ;;
    --sizes) sizes=$2; shift ;;
    --endless) endless=1 ;;
    --build-dir) build=$2; shift ;;
    *) echo "bench/make_memory.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ ! -x /usr/bin/time ]; then
  echo "bench/make_memory.sh: /usr/bin/time (Debian package time) is needed" >&2
  exit 1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDREFS_BENCH=ON \
    -DMEDREFS_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target medrefs-db >/dev/null
medrefs_db=$(realpath "$build/dbtool/medrefs-db")
data=$(mktemp -d "${TMPDIR:-/tmp}/medrefs-make.XXXXXX")
trap 'rm -rf "$data"' EXIT
random_limit=4194304
line='show "a.pcx" at 0 0'

# make of the lines from generator (a shell command) in layout; sets status, seconds, peak_kb.
measure() {  # layout generator
  set +e
  bash -c "$2 | /usr/bin/time -v -o '$data/time' '$medrefs_db' make --force --layout $1 \
    /dev/stdin '$data/out.dta' 2>'$data/err'"
  status=$?
  set -e
  seconds=$(sed -n 's/^[[:space:]]*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$data/time")
  peak_kb=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$data/time")
}

megabytes() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }

echo "| layout | lines | wall time | peak RSS MB | exit | data base MB | at most 32 MB |"
echo "|---|---:|---:|---:|---:|---:|---|"
for n in $sizes; do
  for layout in key local random; do
    if [ "$layout" = random ] && [ "$n" -gt "$random_limit" ]; then continue; fi
    measure "$layout" "yes '$line' | head -n $n"
    if [ "$status" -ne 0 ]; then
      cat "$data/err" >&2
      echo "bench/make_memory.sh: make of $n lines in the $layout layout failed" >&2
      exit 1
    fi
    size=$(stat -c %s "$data/out.dta")
    goal=holds
    [ "$peak_kb" -le $((32 * 1024)) ] || goal=MISSED
    echo "| $layout | $n | $seconds | $(megabytes "$peak_kb") | $status |" \
      "$(megabytes $((size / 1024))) | $goal |"
    rm -f "$data/out.dta"
  done
done

if [ "$endless" -eq 1 ]; then
  measure local "yes '$line'"
  goal=holds
  [ "$peak_kb" -le $((32 * 1024)) ] || goal=MISSED
  echo "| local | endless | $seconds | $(megabytes "$peak_kb") | $status | - | $goal |"
  echo "make said: $(cat "$data/err")"
  if ls "$data"/.out.dta.* >/dev/null 2>&1 || [ -e "$data/out.dta" ]; then
    echo "bench/make_memory.sh: the refused listing left a file behind" >&2
    exit 1
  fi
fi
