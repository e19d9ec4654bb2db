#!/usr/bin/env bash
# Installs what is missing, then configures (Ninja, ccache) and builds into build/.
# CI=true builds with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Hash paths relative to the checkout, so a clone in another folder reuses the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs="${VEXA_JOBS:-8}"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake -S . -B build -G Ninja "${launcher[@]}" -DVEXA_WERROR="$werror" >/dev/null
# Arguments name the targets to build (none: everything, tests included).
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j "$jobs" "${targets[@]}"
