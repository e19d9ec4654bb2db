#!/usr/bin/env python3
"""Process start to the first drawn window, the client's login window against an empty widget,
alternating, RUNS runs each after one warm-up round. Run inside a session bus with an unlocked
keyring (the client reads the remembered password before its login window shows). Prints one
line per program: NAME MEDIAN_MS MIN_MS MAX_MS.

    window_startup.py CLIENT FLOOR RUNS WORKDIR
"""

import os
import signal
import statistics
import subprocess
import sys
import time

client, floor, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]


def drawn_ms(cmd, marker):
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    took = None
    deadline = time.time() + 30
    for line in p.stderr:
        if line.startswith(marker):
            took = (time.perf_counter() - start) * 1000
            break
        if time.time() > deadline:
            break
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    if took is None:
        sys.exit(f"{cmd[0]} never said {marker!r}")
    return took


times = {"client": [], "floor": []}
for i in range(runs + 1):
    got = {
        "client": drawn_ms([client, "--window", "--report-drawn", "--synthetic-devices",
                            "--record", os.path.join(work, f"r{i}.json")], "drawn: login window"),
        "floor": drawn_ms([floor], "drawn"),
    }
    if i:  # the first round warms the page cache
        for name, ms in got.items():
            times[name].append(ms)
for name, t in times.items():
    print(f"{name} {statistics.median(t):.1f} {min(t):.1f} {max(t):.1f}")
