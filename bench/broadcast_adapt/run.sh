#!/bin/sh
# Measures the adaptive send control on a line that drops from 3000 to 800 kbit/s in each quality
# mode, beside ffmpeg at a fixed 2500 kbit/s, and plots it to docs/broadcast_adaptation.svg.
#   bench/broadcast_adapt/run.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target broadcast_adapt
out=$(mktemp -d)
"$build/bench/broadcast_adapt/broadcast_adapt" --out "$out" --drop-after 20 --after-drop 75 | tee "$out/summary.txt"
python3 "$here/plot.py" "$out/samples.csv" "$out/events.csv" "$root/docs/broadcast_adaptation.svg" "$out/summary.txt"
echo "samples in $out; plot in docs/broadcast_adaptation.svg"
