#!/usr/bin/env bash
# Checks that every library folder includes headers only of its own layer or
# of the layers below it. The order is the one the top-level CMakeLists.txt
# adds the folders in. An include that must reach upwards is let through only
# when the line just above it is a comment line of its own saying why; a
# comment on the include line itself does not count.
set -euo pipefail
root="${1:-$(dirname "$0")/../..}"
cd "$root"

layers=(platform core script/vm files script/compiler gfx/plane gfx/blit
        gfx/kernels gfx/sprite gfx/draw gfx/p3d stdlib audio net app)

# The layer of a path: the longest listed folder that the path lies in.
layer_of() {
  local path="$1" best=-1 i
  for i in "${!layers[@]}"; do
    case "$path" in "${layers[$i]}"/*) best=$i ;; esac
  done
  echo "$best"
}

faults=0
for i in "${!layers[@]}"; do
  folder="${layers[$i]}"
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^[[:space:]]*#include "([^"]+)".*/\1/' <<<"$text")
    t=$(layer_of "$target")
    [ "$t" -ge 0 ] || continue
    # Files of a deeper listed folder belong to that folder's layer.
    own=$(layer_of "$file")
    [ "$t" -gt "$own" ] || continue
    above=""
    [ "$line" -gt 1 ] && above=$(sed -n "$((line - 1))p" "$file")
    if ! grep -qE '^[[:space:]]*//[[:space:]]*[^[:space:]]' <<<"$above"; then
      echo "$file:$line: ${layers[$own]} includes ${layers[$t]} above it: $target"
      faults=$((faults + 1))
    fi
  done < <(grep -rnE '^[[:space:]]*#include "[^"]+"' "$folder" --include='*.h' --include='*.cpp' --include='*.c' || true)
done
if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) reach a layer above their own"
  exit 1
fi
echo "every include stays within its layer or below"
