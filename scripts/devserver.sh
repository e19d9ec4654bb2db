# Sourced by run.sh, pair.sh and screenshots.sh: starts the development service and reads its
# sign-in.
#   start_devserver WORKDIR [DEVSERVER-ARGS...]
# runs $DEVSERVER (build/devserver/vexa-devserver by default) and sets DEVSERVER_PID,
# DEV_ADDRESS, DEV_USER and DEV_PASSWORD (the first sign-in line);
# dev_sign_in WORKDIR USER sets them from that account's line; stop_devserver ends it.

decode_token() { printf '%b' "$(printf '%s' "$1" | sed 's/%\([0-9A-Fa-f][0-9A-Fa-f]\)/\\x\1/g')"; }

start_devserver() {
  local work=$1
  shift
  "${DEVSERVER:-build/devserver/vexa-devserver}" --web-port 0 "$@" >"$work/devserver.log" 2>&1 &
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
  read_sign_in "$line"
}

# "sign-in: ADDRESS USER PASSWORD", each field percent-encoded where it holds odd bytes.
read_sign_in() {
  local address user password
  read -r _ address user password <<<"$1"
  DEV_ADDRESS=$(decode_token "$address")
  DEV_USER=$(decode_token "$user")
  DEV_PASSWORD=$(decode_token "$password")
}

dev_sign_in() {
  local work=$1 wanted=$2 line kind address user
  # Every sign-in line comes before the first listener.
  for _ in $(seq 100); do
    grep -q '^listen: ' "$work/devserver.log" && break
    sleep 0.1
  done
  while IFS= read -r line; do
    read -r kind address user _ <<<"$line"
    if [ "$kind" = "sign-in:" ] && [ "$(decode_token "$user")" = "$wanted" ]; then
      read_sign_in "$line"
      return 0
    fi
  done <"$work/devserver.log"
  echo "the development service printed no sign-in line for $wanted" >&2
  return 1
}

stop_devserver() {
  [ -n "${DEVSERVER_PID:-}" ] || return 0
  kill "$DEVSERVER_PID" 2>/dev/null || true
  wait "$DEVSERVER_PID" 2>/dev/null || true
  DEVSERVER_PID=""
}
