#!/usr/bin/env bash
# Regenerates docs/screenshots/*.png: every look of the client, drawn by the stage on Qt's
# offscreen platform and signed in to a private development service, and a played stream
# grabbed from the client's window on a virtual X display. One command:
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

# A played stream: the client in its window on a virtual X display broadcasts the test pattern
# and plays its own stream back from the media server on the monitor; the display is grabbed.
Xvfb -displayfd 5 -screen 0 1440x810x24 -nolisten tcp 5>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'kill ${client_pid:-} "$xvfb_pid" 2>/dev/null || true; stop_devserver; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(cat "$work/display")"
mkfifo "$work/commands"
printf '%s\n' "$DEV_PASSWORD" | DISPLAY="$display" QT_QPA_PLATFORM=xcb timeout 120 build/app/vexa-encoder --window \
  --synthetic-devices --server "$DEV_ADDRESS" --user "$DEV_USER" --password-stdin --rtmp-ports "$ports" --broadcast \
  --commands "$work/commands" --dump "$work/dump.json" --record "$work/client-record.json" >"$work/client.log" 2>&1 &
client_pid=$!
exec 6<>"$work/commands"  # read and write: opening does not wait for the client
element() {  # element PATH FIELD: that field of the last dump
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["elements"][sys.argv[2]][sys.argv[3]])' \
    "$work/dump.json" "$1" "$2" 2>/dev/null || true
}
wait_for() {  # wait_for PATH FIELD VALUE
  for _ in $(seq 120); do
    echo "0 dump" >&6
    sleep 0.5
    [ "$(element "$1" "$2")" = "$3" ] && return 0
  done
  echo "screenshots: $1 never had $2 $3; the client said:" >&2
  cat "$work/client.log" >&2
  return 1
}
wait_for doPublish_mc state broadcast_stop
echo "0 click doSubscribe_mc" >&6
wait_for doSubscribe_mc state stop_recive_monitor
sleep 3  # the monitor's buffer fills and its statistics show
DISPLAY="$display" import -window vexa-encoder "$out/played-stream.png"
echo "0 quit" >&6
exec 6>&-
wait "$client_pid" || true
ls "$out"/*.png
