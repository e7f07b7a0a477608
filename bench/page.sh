#!/usr/bin/env bash
# The page benchmark: a production of 600 PCX pictures (640 x 480), 200 FLIC animations
# (320 x 200, 100 frames) and 200 VOC sounds (10 s), written by medrefs-bench-media, gets its
# page with `medrefs-check --html`; then a second run with nothing changed; then headless
# Chromium loads the page, once to its load event (the previews load lazily, as they are
# scrolled to) and once until its own check of every preview has run. Prints the wall time
# of each, the peak memory of the first run (all its processes together, sampled every 20 ms)
# and the goals.
#
#   bench/page.sh [--quick] [--build-dir DIR] [--keep]
#
#   --quick      60 pictures, 20 animations, 20 sounds: only shows that the benchmark works
#   --build-dir  the build to measure (default build/bench, a Release build with the
#                benchmarks, configured and built when needed)
#   --keep       keep the production and its page (in BUILD/page-data)
#
# Its exit status is 0 unless a program could not be built or run; it never fails on a time.
set -euo pipefail
cd "$(dirname "$0")/.."

pictures=600 animations=200 sounds=200
build=build/bench
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) pictures=60 animations=20 sounds=20 ;;
    --build-dir) build=$2; shift ;;
    --keep) keep=1 ;;
    *) echo "bench/page.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDREFS_BENCH=ON \
    -DMEDREFS_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target medrefs-check medrefs-db medrefs-bench-media >/dev/null

data=$build/page-data
rm -rf "$data"
mkdir -p "$data"
[ "$keep" -eq 1 ] || trap 'rm -rf "$data"' EXIT
prod=$data/prod
"$build/bench/medrefs-bench-media" production "$prod" "$pictures" "$animations" "$sounds"
"$build/dbtool/medrefs-db" make "$prod/listing.lst" "$prod/PROD.DTA" >/dev/null
rm "$prod/listing.lst"
media_bytes=$(du -sb "$prod" | cut -f1)

now() { date +%s.%N; }

# Runs the command, sampling the resident memory of it and its children; sets seconds and
# peak_kb.
measure() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1 &
  local pid=$! sum
  peak_kb=0
  while kill -0 "$pid" 2>/dev/null; do
    sum=$( (ps -o rss= -p "$pid"; ps -o rss= --ppid "$pid") 2>/dev/null |
           awk '{ s += $1 } END { print s + 0 }' || true)
    if [ "${sum:-0}" -gt "$peak_kb" ]; then peak_kb=$sum; fi
    sleep 0.02
  done
  local status=0
  wait "$pid" || status=$?
  if [ "$status" -gt 1 ]; then  # 1: something missing, which the check may say
    echo "bench/page.sh: $* ended with status $status" >&2
    exit 1
  fi
  end=$(now)
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
}

measure "$build/check/medrefs-check" --html "$data/page" "$prod/PROD.DTA"
first=$seconds first_kb=$peak_kb
measure "$build/check/medrefs-check" --html "$data/page" "$prod/PROD.DTA"
second=$seconds
previews=$(ls "$data/page/previews" | wc -l)

load="(no chromium)" elapsed=""
if command -v chromium >/dev/null; then
  # A fresh profile each time, so that nothing is cached from the run before.
  browse() {
    local profile status=0
    profile=$(mktemp -d)
    local flags=(--headless --disable-gpu --disable-quic --no-first-run
                 --disable-background-networking --disable-component-update --disable-sync
                 "--user-data-dir=$profile")
    [ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
    chromium "${flags[@]}" "$@" 2>/dev/null || status=$?
    rm -rf "$profile"
    return "$status"
  }
  page=$(realpath "$data/page/index.html")
  start=$(now)
  browse --dump-dom "file://$page" >/dev/null
  end=$(now)
  plain=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  start=$(now)
  browse --virtual-time-budget=60000 --dump-dom "file://$page?check" >"$data/dom.html"
  end=$(now)
  load=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
  grep -q 'data-done="yes"' "$data/dom.html" || load="$load (the page's check did not end)"
  elapsed=$(grep -o '"elapsed":[0-9.]*' "$data/dom.html" | cut -d: -f2 || true)
fi

goal() { awk -v v="$1" -v g="$2" 'BEGIN { print (v + 0 <= g + 0) ? "yes" : "NO" }'; }
echo
echo "production: $pictures pictures, $animations animations, $sounds sounds," \
     "$media_bytes bytes; $(nproc) processors; $previews preview files"
printf '%-42s %12s %10s %5s\n' "measure" "value" "goal" "met"
printf '%-42s %10s s %8s s %5s\n' "first run, wall time" "$first" 15 "$(goal "$first" 15)"
printf '%-42s %9s MB %7s MB %5s\n' "first run, peak memory (all processes)" \
  "$((first_kb / 1024))" 512 "$(goal "$((first_kb / 1024))" 512)"
printf '%-42s %10s s %8s s %5s\n' "second run, nothing changed, wall time" "$second" 2 \
  "$(goal "$second" 2)"
if [ -n "$elapsed" ]; then
  printf '%-42s %10s s %8s s %5s\n' "Chromium, start to the load event" "$plain" 3 \
    "$(goal "$plain" 3)"
  printf '%-42s %10s s %8s s %5s\n' "Chromium, start to the check of all previews" "$load" 3 \
    "$(goal "$load" 3)"
  printf '%-42s %10s ms\n' "  of which the page's own clock" "${elapsed%.*}"
else
  printf '%-42s %12s\n' "Chromium" "$load"
fi
