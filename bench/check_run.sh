#!/usr/bin/env bash
# medrefs-check as a whole process against medrefs on the same data base: wall time and peak
# resident memory of text and --json output, on a typical script and on one whose every command
# names a file of its own, and the cost of the media walk per file.
#
#   bench/check_run.sh [--quick] [--sizes "N ..."] [--files N] [--build-dir DIR]
#
#   --quick      1000 records and 1000 files: only shows that the benchmark works
#   --sizes      record counts (default "10000 100000 1000000")
#   --files      media files of the walk (default 100000)
#   --build-dir  the build to measure (default build/bench, a Release build with the benchmarks)
#
# It prints whether each goal holds but never fails because of a time or a size: its exit
# status is 0 unless a program could not be built or run.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

quick=0
sizes="10000 100000 1000000"
files=100000
build=build/bench
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; sizes=1000; files=1000 ;;
    --sizes) sizes=$2; shift ;;
    --files) files=$2; shift ;;
    --build-dir) build=$2; shift ;;
    *) echo "bench/check_run.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ ! -x /usr/bin/time ]; then
  echo "bench/check_run.sh: needs /usr/bin/time (Debian package time)" >&2
  exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMEDREFS_BENCH=ON \
    -DMEDREFS_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target medrefs medrefs-db medrefs-check medrefs-bench-script >/dev/null
medrefs=$(realpath "$build/app/medrefs")
check=$(realpath "$build/check/medrefs-check")
bench_script=$(realpath "$build/bench/medrefs-bench-script")

# medrefs lower-cases the data base name it is given: the data live in a folder without capitals.
data=$(mktemp -d /tmp/medrefs-check-bench.XXXXXX)
trap 'rm -rf "$data"' EXIT
cd "$data"
mkdir media

measured=
measure() {  # command...: sets measured to "seconds kilobytes"; fails when the command fails
  local status=0
  /usr/bin/time -f '%e %M' -o time.out "$@" >/dev/null 2>&1 </dev/null || status=$?
  # medrefs-check ends with 1 when a name is missing: still a run that worked.
  if [ "$status" -gt 1 ]; then
    echo "bench/check_run.sh: failed ($status): $*" >&2
    exit 1
  fi
  measured=$(tail -n 1 time.out)
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }
megabytes() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }

declare -A seconds kb
echo "| script | records | medrefs s | MB | check text s | MB | check --json s | MB |" \
  "text / medrefs | json / medrefs |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in $sizes; do
  for script in typical distinct; do
    name=${script}_$n
    "$bench_script" database "$script" "$n" "$name.dta"
    rm -f "$name.out"
    measure "$medrefs" "$name" "$name.out"
    read -r seconds[m_$name] kb[m_$name] <<<"$measured"
    measure "$check" --media media "$name.dta"
    read -r seconds[t_$name] kb[t_$name] <<<"$measured"
    measure "$check" --json --media media "$name.dta"
    read -r seconds[j_$name] kb[j_$name] <<<"$measured"
    echo "| $script | $n | ${seconds[m_$name]} | $(megabytes "${kb[m_$name]}") |" \
      "${seconds[t_$name]} | $(megabytes "${kb[t_$name]}") |" \
      "${seconds[j_$name]} | $(megabytes "${kb[j_$name]}") |" \
      "$(ratio "${seconds[t_$name]}" "${seconds[m_$name]}") |" \
      "$(ratio "${seconds[j_$name]}" "${seconds[m_$name]}") |"
    rm -f "$name.dta" "$name.out"
  done
done

# The walk: files empty files in folders of 1000, against the same run over an empty folder.
"$bench_script" database typical 1000 walk.dta
mkdir walk
for ((i = 0; i < files; i += 1000)); do
  mkdir "walk/D$i"
  (cd "walk/D$i" && seq -f "PIC%g.PCX" "$i" $((i + 999 < files - 1 ? i + 999 : files - 1)) |
    xargs touch)
done
measure "$check" --media media walk.dta
read -r walk_empty_s walk_empty_kb <<<"$measured"
measure "$check" --media walk walk.dta
read -r walk_s walk_kb <<<"$measured"
per_file=$(awk -v a="$walk_kb" -v b="$walk_empty_kb" -v n="$files" \
  'BEGIN { printf "%.0f", (a - b) * 1024 / n }')
echo
echo "| media walk | files | s | MB | bytes per file |"
echo "|---|---:|---:|---:|---:|"
echo "| empty folder | 0 | $walk_empty_s | $(megabytes "$walk_empty_kb") | - |"
echo "| folders of 1000 | $files | $walk_s | $(megabytes "$walk_kb") | $per_file |"

echo
echo "Machine: $(nproc) processors, $(lscpu 2>/dev/null | sed -n 's/^Model name:[[:space:]]*//p' |
  head -n 1)"
if [ "$quick" -eq 1 ]; then
  echo "Quick mode: the goals are judged on a full run only."
  exit 0
fi
read -r -a all <<<"$sizes"
large=${all[${#all[@]} - 1]}
small=${all[0]}
goal() {  # description, awk condition over a and b, a, b
  echo "- $1: $(awk -v a="$3" -v b="$4" "BEGIN { print (($2) ? \"holds\" : \"MISSED\") }")"
}
echo
echo "Goals at $large records:"
for out in t j; do
  what=text
  [ "$out" = t ] || what=--json
  name=typical_$large
  goal "typical, $what: at most 3 times medrefs ($(ratio "${seconds[${out}_$name]}" \
    "${seconds[m_$name]}"))" "a <= 3 * b" "${seconds[${out}_$name]}" "${seconds[m_$name]}"
  goal "typical, $what: at most 64 MB ($(megabytes "${kb[${out}_$name]}"))" "a <= 64 * 1024" \
    "${kb[${out}_$name]}" 0
  name=distinct_$large
  goal "distinct, $what: at most 10 times medrefs ($(ratio "${seconds[${out}_$name]}" \
    "${seconds[m_$name]}"))" "a <= 10 * b" "${seconds[${out}_$name]}" "${seconds[m_$name]}"
  goal "distinct, $what: at most 400 MB ($(megabytes "${kb[${out}_$name]}"))" \
    "a <= 400 * 1024" "${kb[${out}_$name]}" 0
  if [ "$small" != "$large" ]; then
    echo "  distinct, $what: $(awk -v a="${kb[${out}_$name]}" \
      -v b="${kb[${out}_distinct_$small]}" -v n="$((large - small))" \
      'BEGIN { printf "%.0f", (a - b) * 1024 / n }') bytes per distinct name"
  fi
done
goal "media walk: at most 300 bytes a file ($per_file)" "a <= 300" "$per_file" 0
