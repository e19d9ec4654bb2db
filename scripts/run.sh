#!/usr/bin/env bash
# Builds, starts the local development service (vexa-devserver) and the client signed in to it.
# The client opens its window where there is a display ($DISPLAY or $WAYLAND_DISPLAY) and runs
# headless where there is none. A machine without camera or microphone gets the synthetic
# test-pattern camera and tone microphone. Arguments go to the client (see --help); the
# service ends with the client.
#
#   scripts/run.sh --pair [CLIENT-ARGS...]
# starts the service and two clients paired for remote assistance instead (scripts/pair.sh).
#
#   scripts/run.sh --secure [CLIENT-ARGS...]
# adds RTMPS and HTTPS to the service (its self-signed certificate is made beside its
# configuration on first use) and starts the client with the encrypted option on, trusting that
# certificate through an install.json of the run's own: the sign-in goes over HTTPS and the
# probe finds RTMPS.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/devserver.sh

pair=false
secure=false
args=()
for a in "$@"; do
  case "$a" in
    --pair) pair=true ;;
    --secure) secure=true ;;
    *) args+=("$a") ;;
  esac
done
if $pair && $secure; then
  echo "run.sh: --secure and --pair do not go together" >&2
  exit 2
fi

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

# With --secure: RTMPS and HTTPS on two free ports.
tls_args=()
if $secure; then
  tls_ports=$(python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(",".join(str(x.getsockname()[1]) for x in s))')
  rtmps_port=${tls_ports%,*}
  https_port=${tls_ports#*,}
  tls_args=(--rtmps-port "$rtmps_port" --https-port "$https_port")
fi

work=$(mktemp -d)
trap 'stop_devserver; rm -rf "$work"' EXIT
start_devserver "$work" "${rtmp_ports[@]}" "${tls_args[@]}"

client_args=()
if [ ${#rtmp_ports[@]} -gt 0 ] && "$client" --help | grep -q -- '--rtmp-ports'; then
  client_args+=("${rtmp_ports[@]}")
fi
if $secure; then
  ca_file=$(sed -n 's/^tls: ca_file \([^ ]*\) .*/\1/p' "$work/devserver.log" | head -n1)
  if [ -z "$ca_file" ]; then
    cat "$work/devserver.log" >&2
    echo "run.sh: the development service named no CA file" >&2
    exit 1
  fi
  echo "run.sh: the service's CA file is $ca_file" >&2
  python3 -c 'import json, sys; json.dump({"ca_file": sys.argv[2]}, open(sys.argv[1], "w"))' \
    "$work/install.json" "$ca_file"
  # A record of the run's own, so that install.json beside it is the one read.
  client_args+=(--record "$work/record.json" --param secure=true --rtmps-port "$rtmps_port")
  DEV_ADDRESS="${DEV_ADDRESS%:*}:$https_port"
fi
echo "run.sh: signing in to the development service at $DEV_ADDRESS as $DEV_USER" >&2

# The password goes on standard input, never on the command line.
set +e
printf '%s\n' "$DEV_PASSWORD" | "$client" "${mode[@]}" --server "$DEV_ADDRESS" --user "$DEV_USER" --password-stdin \
  "${client_args[@]}" "${args[@]}"
status=$?
set -e
exit "$status"
