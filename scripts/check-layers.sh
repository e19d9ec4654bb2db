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

# The devserver's rooms stand in layers too: a room includes only rooms before it (and itself);
# its top folder, the service that joins them, may include every room.
rooms=(base http config tls media viewer web transport)
declare -A room_rank
for i in "${!rooms[@]}"; do room_rank[${rooms[$i]}]=$i; done
room_bad=0
for room in "${rooms[@]}"; do
  while IFS=: read -r file line text; do
    target=$(sed -E 's/.*#include "devserver\/([a-z_]+)[\/.].*/\1/' <<<"$text")
    if [ -z "${room_rank[$target]+x}" ] || [ "${room_rank[$target]}" -gt "${room_rank[$room]}" ]; then
      echo "layers: $file:$line: devserver/$room includes devserver/$target, which stands above it"
      room_bad=1
    fi
  done < <(grep -Hn '^#include "devserver/' "devserver/$room"/*.hpp "devserver/$room"/*.cpp 2>/dev/null || true)
done
for file in devserver/*/*.hpp devserver/*/*.cpp; do
  room=$(basename "$(dirname "$file")")
  [ -n "${room_rank[$room]+x}" ] || { echo "layers: $file: devserver/$room is not a known room"; room_bad=1; }
done
[ "$room_bad" -eq 0 ] && echo "layers: devserver/ ${rooms[*]} (each includes only those before it)"

# Each subsystem's state struct is written only by its own folder (session/, the composition
# root, writes the core's): every other folder reads the joined State through a const view, so
# a writable reference or pointer to another folder's struct, a const_cast, or a writable whole
# State is a write of state the folder does not own.
declare -A owned=([core]=CoreState [share]=ShareState [views]=ViewsState [capture]=CaptureState
                  [broadcast]=BroadcastState [assist]=AssistState [link]=LinkState
                  [account]=AccountState [session]=CoreState)
state_bad=0
for dir in "${layers[@]}"; do
  while IFS= read -r hit; do
    echo "layers: $hit: $dir writes state it does not own"
    state_bad=1
  done < <(grep -HnE '(^|[^[:alnum:]_])([A-Z][a-z]*)?State[[:space:]]*[&*]|const_cast' \
             "$dir"/*.hpp "$dir"/*.cpp 2>/dev/null |
           sed -E "s/const[[:space:]]+([A-Z][a-z]*)?State[[:space:]]*[&*]//g;
                   s/(^|[^[:alnum:]_])${owned[$dir]}[[:space:]]*[&*]/\\1/g" |
           grep -E '(^|[^[:alnum:]_])([A-Z][a-z]*)?State[[:space:]]*[&*]|const_cast' || true)
done
[ "$state_bad" -eq 0 ] && echo "layers: each state struct is written by its own folder only"
exit $((bad | room_bad | state_bad))
