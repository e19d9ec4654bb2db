#!/usr/bin/env bash
# Remote assistance on one machine: the development service on fresh demo accounts and two
# clients, the field user and the instructor, signed in through the remote-assist launch link
# on channel 1, connected and on air. Nothing of the user's own service, settings or running
# client is read or touched. Windows where there is a display (on X11 side by side, the field
# user on the left), else headless; every line a client prints starts with "[field] " or
# "[instructor] ". Ends when either client ends, and takes the other and the service along.
#   scripts/pair.sh CLIENT DEVSERVER [CLIENT-ARGS...]     (scripts/run.sh --pair builds first)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/devserver.sh

client=$1
DEVSERVER=$2
shift 2

mode=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  case " $* " in
    *" --window "*) ;;
    *) mode=(--headless); echo "pair.sh: no display; the clients run headless" >&2 ;;
  esac
fi

work=$(mktemp -d)
pids=()
stop_pair() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  stop_devserver
  rm -rf "$work"
}
trap stop_pair EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Fresh demo accounts (random passwords, readable by the owner only) and free ports.
mkdir -m 700 "$work/service"
ports=$(python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(",".join(str(x.getsockname()[1]) for x in s))')
XDG_CONFIG_HOME="$work/service" start_devserver "$work" --rtmp-ports "$ports"
map_key=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["web"]["map_key"])' \
  "$work/service/vexa-devserver/config.json")
# What the instructor opens from the field user's remote-assist link; the field user takes it too.
link="vexaencoder://tokench=1&sname=$DEV_ADDRESS"

# start_client ACCOUNT X [ARGS...]: its own settings record and installation settings (the
# devserver draws the position map), its window at x = X where the display takes a placement.
start_client() {
  local account=$1 x=$2
  shift 2
  dev_sign_in "$work" "$account"
  mkdir -m 700 "$work/$account"
  python3 -c 'import json, sys
path, address, key, account = sys.argv[1:]
settings = {"map_service_address": "http://" + address, "map_image_key": key}
if account == "field":
    settings["synthetic_position"] = True  # a walk to show on the map
json.dump(settings, open(path, "w"))' "$work/$account/install.json" "$DEV_ADDRESS" "$map_key" "$account"
  local window=()
  if [ ${#mode[@]} -eq 0 ]; then
    window=(-qwindowtitle "vexa-encoder [$account]")
    [ -n "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && window+=(-qwindowgeometry "640x360+$x+0")
  fi
  echo "pair.sh: $account signs in to $DEV_ADDRESS on channel 1" >&2
  # The password goes on standard input, never on the command line.
  printf '%s\n' "$DEV_PASSWORD" | "$client" "${mode[@]}" --record "$work/$account/record.json" \
    --server "$DEV_ADDRESS" --user "$account" --password-stdin --rtmp-ports "$ports" --link "$link" \
    --broadcast "$@" "${window[@]}" > >(sed -u "s/^/[$account] /") 2>&1 &
  pids+=($!)
}
start_client field 0 "$@"
# One camera serves one client: the instructor shows the test pattern.
start_client instructor 650 --synthetic-devices "$@"

set +e
wait -n "${pids[@]}"
status=$?
set -e
exit "$status"
