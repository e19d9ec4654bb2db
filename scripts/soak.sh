#!/usr/bin/env bash
# The soak: builds the devserver and the media pipeline, broadcasts 1280x720 to the devserver
# while the monitor plays it, beside a control encode on a fixed clip; samples CPU per encoded
# frame and memory of both every 5 s into docs/soak/soak-<minutes>min.*, then rewrites
# docs/soak.md. 30 minutes is the quick form; `--seconds 7200` (or SOAK_SECONDS=7200) the long one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh >/dev/null
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja "${launcher[@]}" >/dev/null
cmake --build build -j "${VEXA_JOBS:-8}" --target vexa-devserver vexa_bench_pipeline >/dev/null
exec python3 bench/soak/soak.py --build build --seconds "${SOAK_SECONDS:-1800}" --out docs/soak "$@"
