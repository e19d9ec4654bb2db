#!/usr/bin/env bash
# The 30-minute soak: builds the devserver and the media pipeline, broadcasts 1280x720 to the
# devserver while the monitor plays it, samples memory and CPU every 10 s and writes
# docs/soak.csv, docs/soak.svg and docs/soak.md. SOAK_SECONDS shortens it for a trial.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja "${launcher[@]}" >/dev/null
cmake --build build -j "${VEXA_JOBS:-8}" --target vexa-devserver vexa_bench_pipeline >/dev/null
exec python3 bench/soak/soak.py --build build --seconds "${SOAK_SECONDS:-1800}" --out docs "$@"
