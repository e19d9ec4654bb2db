#!/usr/bin/env bash
# The network-fault scenarios between test hosts (network namespaces this run makes): a bad
# mobile line beside ffmpeg, a partition, a cut that outlasts the send control, a flapping
# line, remote assistance behind the bad line. Needs root. Writes docs/network-faults.md and
# its plot; exits non-zero when a scenario failed.
#   scripts/network-faults.sh [SCENARIO...]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(impaired partition outage flap assist)

bash scripts/build.sh vexa-encoder vexa-devserver >/dev/null

export QT_QPA_PLATFORM=offscreen
export VEXA_PRIVATE_SESSION=1
# Each scenario's results stay until it runs again: the report shows the last run of each.
results=build/network-faults
mkdir -p "$results"
set +e
timeout -s TERM 1800 dbus-run-session -- sh scripts/with-keyring.sh python3 tests/network_faults/run.py \
  --client build/app/vexa-encoder --devserver build/devserver/vexa-devserver \
  --results "$results" "${scenarios[@]}"
status=$?
set -e
python3 tests/network_faults/report.py "$results" docs/network-faults.md docs/network-faults.svg \
  "scripts/network-faults.sh [SCENARIO...]"
exit "$status"
