#!/usr/bin/env bash
# Start-up of the client, headless: wall time from process start until the client, having
# reached its signed-out look, has ended (a script quits it on the first turn after start-up),
# and its peak resident memory. Prints the median and the range over RUNS runs (default 20).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build.sh >/dev/null

runs="${RUNS:-20}"
python3 - "$runs" <<'PY'
import os, statistics, subprocess, sys, tempfile, time

runs = int(sys.argv[1])
client = os.path.abspath("build/app/vexa-encoder")
with tempfile.TemporaryDirectory() as d:
    script = os.path.join(d, "quit.txt")
    with open(script, "w") as f:
        f.write("0 quit\n")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=d, XDG_CONFIG_HOME=os.path.join(d, "config"))
    times, rss = [], []
    for _ in range(runs + 1):
        start = time.perf_counter()
        p = subprocess.Popen([client, "--headless", "--script", script, "--record", os.path.join(d, "r.json")],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = (time.perf_counter() - start) * 1000
        if status != 0:
            sys.exit("client failed with status %d" % status)
        times.append(elapsed)
        rss.append(usage.ru_maxrss)  # kB on Linux
    times, rss = times[1:], rss[1:]  # the first run warms the page cache
    print("start-up to signed-out look and exit, headless, %d runs:" % runs)
    print("  wall time  median %.1f ms  (min %.1f, max %.1f)" % (statistics.median(times), min(times), max(times)))
    print("  peak RSS   median %.1f MB  (min %.1f, max %.1f)" % (statistics.median(rss) / 1024, min(rss) / 1024, max(rss) / 1024))
PY
