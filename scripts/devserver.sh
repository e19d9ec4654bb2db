# Sourced by run.sh and screenshots.sh: starts the development service and reads its sign-in.
#   start_devserver WORKDIR [DEVSERVER-ARGS...]
# sets DEVSERVER_PID, DEV_ADDRESS, DEV_USER and DEV_PASSWORD; stop_devserver ends it.

decode_token() { printf '%b' "$(printf '%s' "$1" | sed 's/%\([0-9A-Fa-f][0-9A-Fa-f]\)/\\x\1/g')"; }

start_devserver() {
  local work=$1
  shift
  build/devserver/vexa-devserver --web-port 0 "$@" >"$work/devserver.log" 2>&1 &
  DEVSERVER_PID=$!
  local line=""
  for _ in $(seq 100); do
    line=$(grep -m1 '^sign-in: ' "$work/devserver.log" || true)
    [ -n "$line" ] && break
    if ! kill -0 "$DEVSERVER_PID" 2>/dev/null; then
      cat "$work/devserver.log" >&2
      echo "the development service did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  if [ -z "$line" ]; then
    echo "the development service printed no sign-in line" >&2
    return 1
  fi
  # "sign-in: ADDRESS USER PASSWORD", each field percent-encoded where it holds odd bytes.
  local address user password
  read -r _ address user password <<<"$line"
  DEV_ADDRESS=$(decode_token "$address")
  DEV_USER=$(decode_token "$user")
  DEV_PASSWORD=$(decode_token "$password")
}

stop_devserver() {
  [ -n "${DEVSERVER_PID:-}" ] || return 0
  kill "$DEVSERVER_PID" 2>/dev/null || true
  wait "$DEVSERVER_PID" 2>/dev/null || true
  DEVSERVER_PID=""
}
