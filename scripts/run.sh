#!/usr/bin/env bash
# Builds, starts the local development service (vexa-devserver) and the client signed in to it.
# The client opens its window where there is a display ($DISPLAY or $WAYLAND_DISPLAY) and runs
# headless where there is none. A machine without camera or microphone gets the synthetic
# test-pattern camera and tone microphone. Arguments go to the client (see --help); the
# service ends with the client.
#
#   scripts/run.sh --pair [CLIENT-ARGS...]
# starts the service and two clients paired for remote assistance instead (scripts/pair.sh).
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
$pair && exec bash scripts/pair.sh "$client" build/devserver/vexa-devserver "${args[@]}"

mode=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  case " ${args[*]} " in
    *" --window "*) ;;
    *) mode=(--headless); echo "run.sh: no display; the client runs headless" >&2 ;;
  esac
fi

# Port 80 needs root; others use a high port for the tunnelled RTMP.
rtmp_ports=()
[ "$(id -u)" -eq 0 ] || rtmp_ports=(--rtmp-ports 1935,18080)

work=$(mktemp -d)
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
