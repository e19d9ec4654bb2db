#!/usr/bin/env bash
# Figures of the window (Qt's offscreen platform unless a display is given):
#  1. time from process start to the login window drawn (the client says "drawn: login window"
#     on its first paint with the login window shown), measured outside the client from the
#     fork, over RUNS runs (default 15);
#  2. resident memory signed in to a local devserver (the probe has found its media server)
#     and idle for IDLE_S seconds (default 5),
#     with the window and headless, and whether QtWebEngine was loaded or started by then.
# Runs inside a private session bus with an unlocked keyring, as a desktop has one (the settings
# store reads the password from it before the login window shows).
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -z "${VEXA_BENCH_SESSION:-}" ]; then
  bash scripts/build.sh >/dev/null
  export VEXA_BENCH_SESSION=1
  exec dbus-run-session -- sh scripts/with-keyring.sh bash "$0" "$@"
fi
. scripts/devserver.sh

work=$(mktemp -d)
trap 'stop_devserver; rm -rf "$work"' EXIT
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
ports=$(python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(",".join(str(x.getsockname()[1]) for x in s))')
start_devserver "$work" --rtmp-ports "$ports"

printf '%s\n' "$DEV_PASSWORD" >"$work/password"
python3 - "${RUNS:-15}" "${IDLE_S:-5}" "$work" "$DEV_ADDRESS" "$DEV_USER" "$ports" <<'PY'
import os, re, signal, statistics, subprocess, sys, time

runs, idle_s, work, address, user, ports = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
client = os.path.abspath("build/app/vexa-encoder")

def drawn_once(i):
    start = time.perf_counter()
    p = subprocess.Popen([client, "--window", "--report-drawn", "--synthetic-devices",
                          "--record", os.path.join(work, "r%d.json" % i)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    inside = None
    for line in p.stderr:
        m = re.match(r"drawn: login window (-?\d+) ms after process start", line)
        if m:
            outside = (time.perf_counter() - start) * 1000
            inside = int(m.group(1))
            break
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=20)
    if inside is None:
        sys.exit("the client never drew its login window")
    return outside, inside

samples = [drawn_once(i) for i in range(runs + 1)][1:]  # the first run warms the page cache
outside = [s[0] for s in samples]
inside = [s[1] for s in samples]
print("process start to login window drawn, %d runs (%s):" % (runs, os.environ.get("QT_QPA_PLATFORM", "display")))
print("  from the fork        median %.0f ms  (min %.0f, max %.0f)" % (statistics.median(outside), min(outside), max(outside)))
print("  client's own figure  median %.0f ms  (kernel start time, 10 ms steps)" % statistics.median(inside))

def rss_signed_in(mode):
    args = [client, mode, "--synthetic-devices", "--record", os.path.join(work, "idle%s.json" % mode),
            "--server", address, "--user", user, "--password-stdin", "--rtmp-ports", ports]
    with open(os.path.join(work, "password")) as pw:
        p = subprocess.Popen(args, stdin=pw, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    # Signed in: the probe found the media server and the signed-in look shows.
    signed_in = False
    deadline = time.time() + 30
    for line in p.stdout:
        if "システムは,正常です" in line:
            signed_in = True
            break
        if time.time() > deadline:
            break
    if not signed_in:
        sys.exit("the client did not sign in to the devserver")
    time.sleep(idle_s)
    with open("/proc/%d/status" % p.pid) as f:
        rss_kb = int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
    with open("/proc/%d/maps" % p.pid) as f:
        engine_loaded = "libQt6WebEngineCore" in f.read()
    children = subprocess.run(["ps", "-o", "comm=", "--ppid", str(p.pid)], capture_output=True, text=True).stdout
    engine_started = "QtWebEngine" in children
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=20)
    return rss_kb, engine_loaded, engine_started

for mode in ("--window", "--headless"):
    rss_kb, loaded, started = rss_signed_in(mode)
    print("signed in and idle %.0f s, %s: resident %.1f MB; QtWebEngine loaded: %s, started: %s"
          % (idle_s, mode[2:], rss_kb / 1024, "yes" if loaded else "no", "yes" if started else "no"))
PY
