#!/usr/bin/env bash
# Regenerates docs/screenshots/*.png: every look of the client, drawn by the stage on Qt's
# offscreen platform and signed in to a private development service. One command:
#   scripts/screenshots.sh [OUT-DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/devserver.sh

bash scripts/build.sh >&2

out=${1:-docs/screenshots}
work=$(mktemp -d)
trap 'stop_devserver; rm -rf "$work"' EXIT
# A service and client of their own: nothing of the user's settings is read or written.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

# Two free loopback ports for the media server: direct and tunnelled.
ports=$(python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(",".join(str(x.getsockname()[1]) for x in s))')
start_devserver "$work" --rtmp-ports "$ports"
mkdir -p "$out"
printf '%s\n' "$DEV_PASSWORD" | build/app/vexa-screenshots --out "$out" --server "$DEV_ADDRESS" --user "$DEV_USER" \
  --rtmp-ports "$ports" --record "$work/record.json"
rm -f "$out/record.json"
ls "$out"/*.png
