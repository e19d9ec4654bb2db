#!/usr/bin/env bash
# Builds, then runs every test inside a private D-Bus session with an unlocked keyring and Qt's
# offscreen platform. Exits non-zero when a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

export QT_QPA_PLATFORM=offscreen
export VEXA_PRIVATE_SESSION=1
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

jobs="${VEXA_JOBS:-$(( $(nproc) > 2 ? $(nproc) : 2 ))}"
exec dbus-run-session -- sh scripts/with-keyring.sh \
  ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
