#!/usr/bin/env bash
# Runs the layer check on small trees, one include each, and compares its
# verdict: an include that reaches upwards passes only with a comment line of
# its own just above it.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/layers_test.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# name | folder of probe.cpp | its lines (\n between them) | expected verdict
cases=(
  "reason on the line above|platform|// the clock needs the app's tick\n#include \"app/tick.h\"|pass"
  "reason on the include line|platform|#include \"app/tick.h\"  // the clock needs the app's tick|fail"
  "no reason|platform|#include \"app/tick.h\"|fail"
  "blank line between reason and include|platform|// the clock needs the app's tick\n\n#include \"app/tick.h\"|fail"
  "empty comment line above|platform|//\n#include \"app/tick.h\"|fail"
  "comment after code above|platform|int x;  // the clock needs the app's tick\n#include \"app/tick.h\"|fail"
  "include of its own layer|platform|#include \"platform/clock.h\"|pass"
  "include of a lower layer|app|#include \"core/config.h\"|pass"
)

faults=0
for c in "${cases[@]}"; do
  IFS='|' read -r name folder body want <<<"$c"
  tree="$scratch/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$folder"
  printf '%b\n' "$body" >"$tree/$folder/probe.cpp"
  if "$check" "$tree" >"$scratch/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "$name: expected $want, the check said $got"
    cat "$scratch/out"
    faults=$((faults + 1))
  fi
done
[ "$faults" -eq 0 ] && echo "the layer check decides every case as expected"
exit "$faults"
