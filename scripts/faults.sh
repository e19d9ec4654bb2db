#!/usr/bin/env bash
# Runs seeded sessions of the headless client through the fault relay against the devserver
# (default: seeds 1-200, 6 at a time) and prints how each ended. Exits non-zero when a run
# crashed, hung or ended in no state the client defines.
#   scripts/faults.sh [FIRST-LAST] [markdown report file]
# VEXA_FAULT_BUILD=build-asan runs the sanitized client (after scripts/test-sanitized.sh built it).
set -euo pipefail
cd "$(dirname "$0")/.."

seeds="${1:-1-200}"
report="${2:-}"
build="${VEXA_FAULT_BUILD:-build}"
if [ "$build" = build ]; then
  bash scripts/build.sh >/dev/null
fi
cmake --build "$build" -j "${VEXA_JOBS:-8}" --target vexa-fault-runs vexa-encoder vexa-devserver >/dev/null

export QT_QPA_PLATFORM=offscreen
export VEXA_PRIVATE_SESSION=1
# A sanitized client reports through these; any report fails its run.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}"
args=(--client "$build/app/vexa-encoder" --devserver "$build/devserver/vexa-devserver" --seeds "$seeds"
      --jobs "${VEXA_FAULT_JOBS:-6}")
[ -n "$report" ] && args+=(--markdown "$report")
exec dbus-run-session -- sh scripts/with-keyring.sh "$build/tests/faults/vexa-fault-runs" "${args[@]}"
