#!/usr/bin/env bash
# The controller's folders stand in layers: each includes only folders below it (and itself),
# so core/ includes no other controller folder and no two folders include each other.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(core share views capture broadcast assist link account session)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

bad=0
for dir in "${layers[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
    [ -n "${rank[$target]+x}" ] || continue  # not a controller folder (platform, ui, ...)
    if [ "${rank[$target]}" -gt "${rank[$dir]}" ]; then
      echo "layers: $file:$line: $dir includes $target, which stands above it"
      bad=1
    fi
  done < <(grep -Hn '^#include "[a-z_]*/' "$dir"/*.hpp "$dir"/*.cpp 2>/dev/null || true)
done
[ "$bad" -eq 0 ] && echo "layers: ${layers[*]} (each includes only those before it)"
exit "$bad"
