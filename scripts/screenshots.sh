#!/usr/bin/env bash
# Regenerates docs/screenshots/*.png from the real client: the window suite's scenarios run
# vexa-encoder in its window on a virtual X display against a private development service,
# press and type their way through it as a person does, and save each look the client drew on
# the way; the viewer suite's broadcast saves the viewer page as headless Chromium and Firefox
# show it.
# One command:
#   scripts/screenshots.sh [OUT-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh vexa-encoder vexa-devserver vexa_viewer_e2e_tests >&2

out=$(realpath -m "${1:-docs/screenshots}")
mkdir -p "$out"
# A session bus and keyring of their own (the sign-in's remember toggle stores the password),
# and homes of their own: nothing of the user's settings is read or written.
for scenario in alone pair; do
  dbus-run-session -- sh scripts/with-keyring.sh python3 tests/window_e2e/window_e2e.py \
    --client build/app/vexa-encoder --devserver build/devserver/vexa-devserver \
    --shots "$out" "$scenario" >&2
done
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
VEXA_SHOTS_DIR="$out" QT_QPA_PLATFORM=offscreen VEXA_PRIVATE_SESSION=1 \
  dbus-run-session -- sh scripts/with-keyring.sh build/tests/viewer_e2e/vexa_viewer_e2e_tests \
  --gtest_filter='*.TheShareWindowsViewerLinkPlaysTheBroadcastIn*' >&2
ls "$out"/*.png
