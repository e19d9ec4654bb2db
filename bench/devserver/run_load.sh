#!/usr/bin/env bash
# A bounded load on the devserver and, with the same workload, on nginx-rtmp (one worker):
# by default 20 publishers and 200 players for 60 s on loopback, one round. With more rounds
# the two servers take turns (devserver, nginx-rtmp, devserver, ...), so both meet the same
# load of a shared machine; each round prints lost frames, memory over the run, memory per
# player and the server CPU time (user and system) per delivered MB. A report, not a gate.
# With two CPUs or more to run on, the server has one CPU to itself and the load another
# (the last two of this process's set; VEXA_BENCH_CPUS="SERVER LOAD" chooses), the same for
# both servers: neither then shares a core with the load, nor is moved between cores mid-run.
# VEXA_BENCH_AGAINST=PATH takes another vexa-devserver build in nginx-rtmp's turns (labelled
# devserver-b), to tell two builds apart in the same way.
#
#   bench/devserver/run_load.sh BUILD_DIR [SECONDS] [PUBLISHERS] [PLAYERS] [ROUNDS]
set -euo pipefail

build=${1:?usage: run_load.sh BUILD_DIR [SECONDS] [PUBLISHERS] [PLAYERS] [ROUNDS]}
seconds=${2:-60}
publishers=${3:-20}
players=${4:-200}
rounds=${5:-1}
load="$build/bench/devserver/devserver_load"
devserver="$build/devserver/vexa-devserver"
[ -x "$load" ] && [ -x "$devserver" ] || { echo "build devserver_load and vexa-devserver first" >&2; exit 2; }

work=$(mktemp -d)
devserver_pid=""
nginx_pid=""
cleanup() {
  [ -n "$devserver_pid" ] && kill "$devserver_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server's CPU and the load's, or nothing to pin to.
read -r server_cpu load_cpu <<<"${VEXA_BENCH_CPUS:-$(python3 -c '
import os
cpus = sorted(os.sched_getaffinity(0))
print(*cpus[-1:-3:-1] if len(cpus) >= 2 else "")')}"
on_server=() on_load=()
[ -n "$server_cpu" ] && on_server=(taskset -c "$server_cpu") on_load=(taskset -c "$load_cpu")
[ -n "$server_cpu" ] && echo "cpus: server $server_cpu, load $load_cpu"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

run_devserver() {
  local binary=${2:-$devserver} label=${3:-devserver}
  echo "== $label (round $1)"
  # The load's titles, published with their stream key and played with the monitor key.
  python3 - "$work/devserver.json" "$publishers" <<'PY'
import json, sys
titles = [{"l_title": f"load{i}", "s_name": f"load{i}", "stream_key": "LoadStreamKey0123456789"}
          for i in range(int(sys.argv[2]))]
json.dump({"listen": {"bind": "127.0.0.1"},
           "media": {"monitor_key": "LoadMonitorKey000001",
                     "applications": [{"publish": "live_receiver"}]},
           "accounts": [{"user": "load", "password": "load-password", "account_key": "LoadKey1",
                         "titles": titles}]}, open(sys.argv[1], "w"))
PY
  "${on_server[@]}" "$binary" --config "$work/devserver.json" --web-port 0 --rtmp-ports 0 > "$work/devserver.out" 2>&1 &
  devserver_pid=$!
  for _ in $(seq 50); do grep -q '^listen: rtmp://' "$work/devserver.out" && break; sleep 0.1; done
  port=$(sed -n 's|^listen: rtmp://127\.0\.0\.1:\([0-9]*\) media|\1|p' "$work/devserver.out" | head -1)
  [ -n "$port" ] || { cat "$work/devserver.out"; exit 1; }
  "${on_load[@]}" timeout -s KILL $((seconds + 60)) "$load" --port "$port" --publish-app live_receiver --play-app live_zadmin \
    --publish-key LoadStreamKey0123456789 --play-key LoadMonitorKey000001 \
    --publishers "$publishers" --players "$players" --seconds "$seconds" --pid "$devserver_pid" --label "$label" || true
  kill "$devserver_pid"
  wait "$devserver_pid" || true
  devserver_pid=""
  grep '^stats:' "$work/devserver.out" | sed "s/^/$label: /"
  grep -E '^(overflow|refuse)' "$work/devserver.out" | head -5 | sed "s/^/$label: /" || true
}

run_nginx() {
  echo "== nginx-rtmp (round $1)"
  port=$(free_port)
  rm -rf "$work/nginx"
  mkdir -p "$work/nginx"
  cat > "$work/nginx/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off;
master_process on;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
rtmp {
  server {
    listen 127.0.0.1:$port;
    application live_receiver { live on; idle_streams off; }
  }
}
CONF
  "${on_server[@]}" nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do [ -s "$work/nginx/nginx.pid" ] && break; sleep 0.1; done
  sleep 0.3
  pids=(--pid "$nginx_pid")
  for child in $(pgrep -P "$nginx_pid"); do pids+=(--pid "$child"); done
  "${on_load[@]}" timeout -s KILL $((seconds + 60)) "$load" --port "$port" --publish-app live_receiver --play-app live_receiver \
    --publishers "$publishers" --players "$players" --seconds "$seconds" "${pids[@]}" --label nginx-rtmp || true
  kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}

for round in $(seq "$rounds"); do
  run_devserver "$round"
  if [ -n "${VEXA_BENCH_AGAINST:-}" ]; then
    run_devserver "$round" "$VEXA_BENCH_AGAINST" devserver-b
  else
    run_nginx "$round"
  fi
done
