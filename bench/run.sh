#!/usr/bin/env bash
# The whole-run benchmark: makes data bases of a typical and of a worst-case script with
# `medrefs-db make`, in each of its layouts (key order, local, random), times `medrefs DB OUT`
# as a whole process against `grep -c show DB` on the same file, records medrefs' peak resident
# memory, and prints a table with the goals.
#
#   bench/run.sh [--quick] [--runs N] [--sizes "N ..."] [--shapes "S ..."] [--build-dir DIR] [--keep]
#
#   --quick      1000 records, one run, no warm-up: only shows that the benchmark works
#   --runs N     timed runs per measurement, after one warm-up run (default 5; the median counts)
#   --sizes      record counts (default "10000 100000 1000000")
#   --shapes     the data bases' keys (default "number named"): number, the line number as key 0,
#                as `medrefs-db make` makes them; named, key 0 the script's name (8 bytes) and
#                the line number (2 bytes), key 1 the name with linked duplicates, as a
#                production's script data bases have them (made by medrefs-bench-script named)
#   --build-dir  the build to measure (default build/bench, configured as a Release build with
#                the benchmarks and built when needed)
#   --keep       keep the data bases and reports (in BUILD/bench-data) after the run
#
# It prints whether each goal holds but never fails because of a time: its exit status is 0
# unless a program could not be built or run, or a report came out wrong.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C  # the same grep whatever the user's locale; C is also grep's fastest

quick=0
runs=5
sizes="10000 100000 1000000"
shapes="number named"
build=build/bench
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; runs=1; sizes=1000 ;;
    --runs) runs=$2; shift ;;
    --sizes) sizes=$2; shift ;;
    --shapes) shapes=$2; shift ;;
    --build-dir) build=$2; shift ;;
    --keep) keep=1 ;;
    *) echo "bench/run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDREFS_BENCH=ON \
    -DMEDREFS_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target medrefs medrefs-db medrefs-bench-script >/dev/null
medrefs=$(realpath "$build/app/medrefs")
medrefs_db=$(realpath "$build/dbtool/medrefs-db")
bench_script=$(realpath "$build/bench/medrefs-bench-script")

# medrefs lower-cases the data base name it is given, so the data live under a name without
# capitals and the programs run inside that folder with names relative to it.
data=$(realpath -m "$build/bench-data")
mkdir -p "$data"
# shellcheck disable=SC2018,SC2019 # medrefs lower-cases A to Z only, whatever the locale
if [ "$data" != "$(printf '%s' "$data" | tr 'A-Z' 'a-z')" ]; then
  data=$(mktemp -d /tmp/medrefs-bench.XXXXXX)
fi
[ "$keep" -eq 1 ] || trap 'rm -f "$data"/*.dta "$data"/*.lst "$data"/*.out "$data"/*.count' EXIT
cd "$data"

memory=1
if [ ! -x /usr/bin/time ]; then
  memory=0
  echo "note: /usr/bin/time is missing (Debian package time): no memory column" >&2
  if [ "$quick" -eq 0 ]; then
    echo "bench/run.sh: the full run needs /usr/bin/time for the memory goal" >&2
    exit 1
  fi
fi

now_us() {  # microseconds since the epoch, without starting a process
  local t=${EPOCHREALTIME:-}
  if [ -n "$t" ]; then echo "${t/./}"; else echo $(($(date +%s%N) / 1000)); fi
}

# Prints the median wall time in microseconds of `runs` runs of the command, after a warm-up.
median_us() {
  local times=() start end i
  [ "$quick" -eq 1 ] || "$@" >/dev/null 2>&1 </dev/null
  for ((i = 0; i < runs; i++)); do
    start=$(now_us)
    "$@" >/dev/null 2>&1 </dev/null || true
    end=$(now_us)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# One run of medrefs on a data base, the report file removed first so that it never asks
# before replacing it. Fails when medrefs fails or writes no report.
scan() {  # name
  rm -f "$1.out"
  "$medrefs" "$1" "$1.out" >/dev/null 2>&1 </dev/null
  grep -q '^Speech:' "$1.out"
}

# grep stops at the first match when its output is /dev/null, so the count goes to a file.
count_shows() {  # name
  grep -c show "$1.dta" >"$1.count" || true
}

peak_kb() {  # name: medrefs' maximum resident set size in kilobytes
  rm -f "$1.out"
  /usr/bin/time -v -o "$1.mem" "$medrefs" "$1" "$1.out" >/dev/null 2>&1 </dev/null
  sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1.mem"
  rm -f "$1.mem"
}

seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
megabytes() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }

# Each script in each layout `medrefs-db make` offers: key (records in key order, as a file that
# only grew at its end), local (out of key order but near it) and random (anywhere, as in a file
# whose records were inserted and deleted for years).
scripts="typical worst"
layouts="key local random"
declare -A t_medrefs t_grep rss
# A data base's name: the script, the layout and the size, after the shape's prefix.
prefix() { [ "$1" = number ] || echo "$1_"; }
for shape in $shapes; do
for n in $sizes; do
  for layout in $layouts; do
    for script in $scripts; do
      name=$(prefix "$shape")${script}_${layout}_$n
      if [ "$shape" = number ]; then
        "$bench_script" listing "$script" "$n" >"$name.lst"
        "$medrefs_db" make --force --layout "$layout" "$name.lst" "$name.dta" >/dev/null
        rm -f "$name.lst"
      else
        "$bench_script" named "$script" "$n" "$layout" "$name.dta"
      fi
      # Written out before it is timed: the system writing a fresh file back to disk meanwhile
      # would slow the first runs on it.
      sync "$name.dta"
      if [ ! -s "$name.dta" ]; then
        echo "bench/run.sh: no data base $data/$name.dta was made" >&2
        exit 1
      fi
      if ! scan "$name"; then
        echo "bench/run.sh: medrefs failed on $data/$name.dta" >&2
        exit 1
      fi
      t_medrefs[$name]=$(median_us scan "$name")
      t_grep[$name]=$(median_us count_shows "$name")
      rss[$name]=-
      if [ "$memory" -eq 1 ]; then rss[$name]=$(peak_kb "$name"); fi
      [ "$keep" -eq 1 ] || rm -f "$name.dta" "$name.out" "$name.count"
    done
  done
done
done

echo "medrefs whole run, median of $runs runs$([ "$quick" -eq 1 ] || echo ' after a warm-up')"
echo
header="| script | layout | records | medrefs s | grep -c show s | medrefs / grep | against typical"
for shape in $shapes; do
p=$(prefix "$shape")
[ "$shapes" = number ] || { echo "Keys: $shape"; echo; }
echo "$header | us per record | peak RSS MB |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
for n in $sizes; do
  for layout in $layouts; do
    for script in $scripts; do
      name=$p${script}_${layout}_$n
      vs_typical=-
      [ "$script" = typical ] ||
        vs_typical=$(ratio "${t_medrefs[$name]}" "${t_medrefs[${p}typical_${layout}_$n]}")
      rss_mb=-
      [ "${rss[$name]}" = - ] || rss_mb=$(megabytes "${rss[$name]}")
      echo "| $script | $layout | $n | $(seconds "${t_medrefs[$name]}") |" \
        "$(seconds "${t_grep[$name]}") | $(ratio "${t_medrefs[$name]}" "${t_grep[$name]}") |" \
        "$vs_typical |" \
        "$(awk -v us="${t_medrefs[$name]}" -v n="$n" 'BEGIN { printf "%.3f", us / n }') |" \
        "$rss_mb |"
    done
  done
done
echo
done

echo "Machine: $(nproc) processors, $(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' |
  head -n 1), $(awk '/^MemTotal/ { printf "%.0f GB", $2 / 1048576 }' /proc/meminfo) memory"

# The goals, judged on the largest size against the smallest.
read -r -a all <<<"$sizes"
small=${all[0]}
large=${all[${#all[@]} - 1]}
goal() {  # description, awk condition over a and b, a, b
  local verdict
  verdict=$(awk -v a="$3" -v b="$4" "BEGIN { print (($2) ? \"holds\" : \"MISSED\") }")
  echo "- $1: $verdict"
}
echo
if [ "$quick" -eq 1 ]; then
  echo "Quick mode: the goals are judged on a full run only."
  exit 0
fi
for shape in $shapes; do
p=$(prefix "$shape")
echo "Goals at $large records$([ "$shapes" = number ] || echo " ($shape keys)"):"
# The typical script against grep on each layout: a file in key order at most 3 times, one near
# key order or anywhere at most 5 times.
for layout in $layouts; do
  limit=5
  [ "$layout" != key ] || limit=3
  name=${p}typical_${layout}_$large
  goal "typical, $layout: at most $limit times grep -c show ($(ratio "${t_medrefs[$name]}" \
    "${t_grep[$name]}"))" "a <= $limit * b" "${t_medrefs[$name]}" "${t_grep[$name]}"
done
for layout in $layouts; do
  worst=${t_medrefs[${p}worst_${layout}_$large]}
  typical=${t_medrefs[${p}typical_${layout}_$large]}
  goal "worst, $layout: at most 1.5 times the typical script ($(ratio "$worst" "$typical"))" \
    "a <= 1.5 * b" "$worst" "$typical"
done
if [ "$memory" -eq 1 ]; then
  for layout in $layouts; do
    for script in $scripts; do
      big=${rss[$p${script}_${layout}_$large]}
      goal "$script, $layout: peak memory at most 32 MB ($(megabytes "$big") MB)" \
        "a <= 32 * 1024" "$big" 0
      # Records anywhere are gathered in windows of a fixed budget: there the budget is the goal.
      [ "$layout" != random ] || continue
      goal "$script, $layout: peak memory about the same as at $small records ($(megabytes \
        "${rss[$p${script}_${layout}_$small]}") MB)" "a <= 1.25 * b || a <= b + 2048" "$big" \
        "${rss[$p${script}_${layout}_$small]}"
    done
  done
fi
if [ ${#all[@]} -ge 2 ]; then
  # Per record, the growth from the smallest to the middle size against the growth from there to
  # the largest: the start-up of the process cancels out, what is left is the cost of a record.
  middle=${all[${#all[@]} - 2]}
  if [ ${#all[@]} -ge 3 ]; then lower=${all[${#all[@]} - 3]}; else lower=0; fi
  for layout in $layouts; do
    for script in $scripts; do
      name=$p${script}_$layout
      t_lower=0
      [ "$lower" -eq 0 ] || t_lower=${t_medrefs[${name}_$lower]}
      early=$(awk -v a="${t_medrefs[${name}_$middle]}" -v b="$t_lower" \
        -v n="$((middle - lower))" 'BEGIN { print (a - b) / n }')
      late=$(awk -v a="${t_medrefs[${name}_$large]}" -v b="${t_medrefs[${name}_$middle]}" \
        -v n="$((large - middle))" 'BEGIN { print (a - b) / n }')
      description="$script, $layout: time grows linearly (us per added record:"
      description+=" $(printf '%.3f' "$early") up to $middle, $(printf '%.3f' "$late") beyond)"
      goal "$description" "a <= 1.5 * b" "$late" "$early"
    done
  done
fi
# Beyond the window budget: records anywhere are put in key order through a temporary file, so
# that a record costs about the same from a million records up.
if [ "$large" -gt 1000000 ] && grep -qw 1000000 <<<"$sizes"; then
  for script in $scripts; do
    per_large=$(awk -v t="${t_medrefs[$p${script}_random_$large]}" -v n="$large" 'BEGIN { print t / n }')
    per_million=$(awk -v t="${t_medrefs[$p${script}_random_1000000]}" 'BEGIN { print t / 1000000 }')
    goal "$script, random: time per record at $large at most 1.25 times that at 1000000 ($(ratio \
      "$per_large" "$per_million"))" "a <= 1.25 * b" "$per_large" "$per_million"
  done
fi
done
