#!/bin/sh
# Measures transfers through the throttling relay (loopback only). Usage, from the repository:
#   bench/throttle_relay/run_bench.sh [BUILD_DIR]
# Builds the benchmark if needed and runs it at 600 kbit/s (the slow line of the measurements)
# and at 2000 kbit/s; exits non-zero when a run is off by more than 10 %, or a transfer the size
# of one speed-test upload (about 95,000 bytes, starting on an idle line) by more than 2 %.
set -eu
build=${1:-build}
cmake --build "$build" --target throttle_relay_bench throttle_relay >/dev/null
bench="$build/bench/throttle_relay/throttle_relay_bench"
status=0
"$bench" --kbps 600 --bytes 150000 --runs 3 --tolerance 0.1 || status=1
"$bench" --kbps 2000 --bytes 500000 --runs 3 --tolerance 0.1 || status=1
for kbps in 300 600 2000; do
  "$bench" --kbps $kbps --bytes 95000 --runs 3 --tolerance 0.02 || status=1
done
exit $status
