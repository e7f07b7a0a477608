#!/usr/bin/env bash
# Fails when a folder's code includes a header of a folder it may not use: the arrows run one
# way (see HACKING.md). Tests may also use the writer, to make files, and the shared support.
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
  [check]="db engine dosname script report"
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
exit "$bad"
