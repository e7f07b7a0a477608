#!/usr/bin/env bash
# Fails when a folder's code includes a header of a folder it may not use: the arrows run one
# way (see HACKING.md). Tests may also use the writer, to make files, and the shared support.
# And only the previewer includes FFmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A may_use=(
  [script]=""
  [report]="script"
  [dosname]="script"
  [engine]=""
  [writer]=""
  [db]="engine dosname script"
  [dbtool]="engine writer"
  [app]="db engine dosname script report"
  [page]=""
  [check]="db engine dosname script report page"
)

bad=0
for folder in "${!may_use[@]}"; do
  [ -d "$folder" ] || continue
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -e "$file" ] || continue
    allowed="$folder ${may_use[$folder]}"
    case $file in *_test.cpp) allowed="$allowed writer tests" ;; esac
    while IFS= read -r used; do
      if ! grep -qw -- "$used" <<<"$allowed"; then
        echo "check-layers: $file includes a header of $used/" >&2
        bad=1
      fi
    done < <(sed -n 's|^#include "\([a-z_]*\)/.*|\1|p' "$file" | sort -u)
  done
done
# The previewer is the one part of the programs that reads media files: FFmpeg's headers are
# included there and, for the media the tests make, in the tests' support.
while IFS= read -r file; do
  case $file in
    page/previewer.cpp|tests/support/media_fixtures.cpp) ;;
    *) echo "check-layers: $file includes FFmpeg, which only page/previewer.cpp uses" >&2; bad=1 ;;
  esac
done < <(grep -l -E '^#include <lib(av|sw)[a-z]*/' -r --include='*.cpp' --include='*.h' \
           app check db dbtool dosname engine page report script writer tests bench fuzz \
           2>/dev/null || true)
exit "$bad"
