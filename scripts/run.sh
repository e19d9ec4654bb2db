#!/usr/bin/env bash
# Builds, then starts the client. Arguments go to the client (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh >&2

exec build/app/vexa-encoder "$@"
