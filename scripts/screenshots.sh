#!/usr/bin/env bash
# Regenerates docs/screenshots/*.png from the real client: the window suite's scenarios run
# vexa-encoder in its window on a virtual X display against a private development service,
# press and type their way through it as a person does, and save each look the client drew on
# the way. One command:
#   scripts/screenshots.sh [OUT-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh vexa-encoder vexa-devserver >&2

out=$(realpath -m "${1:-docs/screenshots}")
mkdir -p "$out"
# A session bus and keyring of their own (the sign-in's remember toggle stores the password),
# and homes of their own: nothing of the user's settings is read or written.
for scenario in alone pair; do
  dbus-run-session -- sh scripts/with-keyring.sh python3 tests/window_e2e/window_e2e.py \
    --client build/app/vexa-encoder --devserver build/devserver/vexa-devserver \
    --shots "$out" "$scenario" >&2
done
ls "$out"/*.png
