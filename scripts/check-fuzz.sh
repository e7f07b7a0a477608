#!/usr/bin/env bash
# Builds the data base file engine's fuzz target with clang's libFuzzer, and the programs beside
# it with warnings as errors, and runs it for about a minute (FUZZ_SECONDS) over copies of the
# real sample files and written files of the shapes they lack (compressed, owner, encrypted).
# Then the previewer's target, for half a minute (PREVIEW_FUZZ_SECONDS), over small PCX, FLIC
# and VOC files from the tests' writers, with the same limits.
# Fails on any crash, leak, hang or undefined behaviour that it finds, and on an input that takes
# more than 5 seconds or 256 MB: a slow input fails as a crash does. The input that did it is
# left in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "check-fuzz: clang++ is not installed" >&2
  exit 1
fi
dir=build/fuzz
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
sanitizers="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMEDREFS_FUZZ=ON -DMEDREFS_TESTS=OFF -DMEDREFS_WERROR=ON "-DCMAKE_CXX_FLAGS=$sanitizers" \
  >/dev/null
cmake --build "$dir" -j "$jobs"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/data/samples/*.DAT "$corpus"/
"$dir/fuzz/fuzz_corpus" "$corpus"
# AddressSanitizer holds up to 256 MB of freed memory back to catch late uses; with a smaller
# hold the memory limit measures what the engine takes.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32 \
"$dir/fuzz/record_file_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=5 \
  -rss_limit_mb=256 -print_final_stats=1 -artifact_prefix="$dir/" "$corpus" 2>&1 | tail -n 25

preview_corpus=$(mktemp -d)
trap 'rm -rf "$corpus" "$preview_corpus"' EXIT
"$dir/fuzz/preview_corpus" "$preview_corpus"
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32 \
"$dir/fuzz/preview_fuzz" -max_total_time="${PREVIEW_FUZZ_SECONDS:-30}" -timeout=5 \
  -rss_limit_mb=256 -print_final_stats=1 -artifact_prefix="$dir/preview-" "$preview_corpus" \
  2>&1 | tail -n 25
