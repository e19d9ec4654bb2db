#!/usr/bin/env bash
# Builds, starts the local development service (vexa-devserver) and the client signed in to it.
# The client opens its window where there is a display ($DISPLAY or $WAYLAND_DISPLAY) and runs
# headless where there is none. A machine without camera or microphone gets the synthetic
# test-pattern camera and tone microphone. Arguments go to the client (see --help); the
# service ends with the client.
#
#   scripts/run.sh --pair [CLIENT-ARGS...]
# starts the service on a demo configuration of its own and two clients, the field user and the
# instructor, signed in on remote-assist channel 1 and on air; each line they print starts with
# "[field] " or "[instructor] ". The run ends when either client ends.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/devserver.sh

pair=false
args=()
for a in "$@"; do
  if [ "$a" = "--pair" ]; then pair=true; else args+=("$a"); fi
done

bash scripts/build.sh vexa-encoder vexa-devserver >&2

client=build/app/vexa-encoder

mode=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  case " ${args[*]} " in
    *" --window "*) ;;
    *) mode=(--headless); echo "run.sh: no display; the client runs headless" >&2 ;;
  esac
fi

work=$(mktemp -d)

if ! $pair; then
  # Port 80 needs root; others use a high port for the tunnelled RTMP.
  rtmp_ports=()
  [ "$(id -u)" -eq 0 ] || rtmp_ports=(--rtmp-ports 1935,18080)

  trap 'stop_devserver; rm -rf "$work"' EXIT
  start_devserver "$work" "${rtmp_ports[@]}"
  echo "run.sh: signing in to the development service at $DEV_ADDRESS as $DEV_USER" >&2

  client_args=()
  if [ ${#rtmp_ports[@]} -gt 0 ] && "$client" --help | grep -q -- '--rtmp-ports'; then
    client_args+=("${rtmp_ports[@]}")
  fi

  # The password goes on standard input, never on the command line.
  set +e
  printf '%s\n' "$DEV_PASSWORD" | "$client" "${mode[@]}" --server "$DEV_ADDRESS" --user "$DEV_USER" --password-stdin \
    "${client_args[@]}" "${args[@]}"
  status=$?
  set -e
  exit "$status"
fi

# The pair: a service with fresh demo accounts and free ports, so that nothing of the user's own
# service, settings or running client is touched, and two clients each with a settings record of
# its own. The remote-assist link's launch link picks channel 1 for both.
pids=()
stop_pair() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  stop_devserver
  rm -rf "$work"
}
trap stop_pair EXIT
mkdir -m 700 "$work/service"
ports=$(python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(",".join(str(x.getsockname()[1]) for x in s))')
XDG_CONFIG_HOME="$work/service" start_devserver "$work" --rtmp-ports "$ports"
map_key=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["web"]["map_key"])' \
  "$work/service/vexa-devserver/config.json")
link="vexaencoder://tokench=1&sname=$DEV_ADDRESS"

# start_client ACCOUNT X [ARGS...]: signed in, connected and on air; its window at x = X where
# the display takes a placement (X11), each line it prints marked with the account.
start_client() {
  local account=$1 x=$2
  shift 2
  dev_sign_in "$work" "$account"
  mkdir -m 700 "$work/$account"
  python3 -c 'import json, sys
settings = {"map_service_address": "http://" + sys.argv[2], "map_image_key": sys.argv[3]}
if sys.argv[4] == "field":
    settings["synthetic_position"] = True  # a walk for the instructor'"'"'s map
json.dump(settings, open(sys.argv[1], "w"))' "$work/$account/install.json" "$DEV_ADDRESS" "$map_key" "$account"
  local place=()
  if [ ${#mode[@]} -eq 0 ] && [ -n "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    place=(-qwindowgeometry "640x360+$x+0")
  fi
  echo "run.sh: $account signs in to $DEV_ADDRESS on channel 1" >&2
  printf '%s\n' "$DEV_PASSWORD" | "$client" "${mode[@]}" --record "$work/$account/record.json" \
    --server "$DEV_ADDRESS" --user "$account" --password-stdin --rtmp-ports "$ports" --link "$link" \
    --broadcast "$@" "${place[@]}" -qwindowtitle "vexa-encoder [$account]" \
    > >(sed -u "s/^/[$account] /") 2>&1 &
  pids+=($!)
}
start_client field 0 "${args[@]}"
# One camera serves one client: the instructor shows the test pattern.
start_client instructor 650 --synthetic-devices "${args[@]}"

set +e
wait -n "${pids[@]}"
status=$?
set -e
exit "$status"
