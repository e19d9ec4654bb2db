#!/usr/bin/env python3
"""The soak: one long broadcast at 1280x720 against the devserver with the monitor playing.

Starts vexa-devserver on free loopback ports, publishes the synthetic camera and microphone
(vexa_bench_pipeline run: the client's encoders, RTMP client and player) to live_receiver and
plays it back from the monitor application live_zadmin in the same process. Every 10 s it
samples the resident memory and the CPU time of the client process and of the devserver from
/proc, together with the pipeline's own report (pictures, lost frames, latency). Writes the
samples as CSV, then docs/soak.svg and docs/soak.md (bench/soak/plot.py).

    bench/soak/soak.py [--build build] [--seconds 1800] [--out docs]
"""

import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
TICK = os.sysconf("SC_CLK_TCK")
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024


def proc_sample(pid):
    """(rss kB, cpu seconds) of pid, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open(f"/proc/{pid}/statm") as f:
            rss_pages = int(f.read().split()[1])
    except (OSError, IndexError, ValueError):
        return None
    # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
    return rss_pages * PAGE_KB, (int(fields[11]) + int(fields[12])) / TICK


def start_devserver(build, folder):
    exe = os.path.join(build, "devserver", "vexa-devserver")
    out = open(os.path.join(folder, "devserver.out"), "w+")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    proc = subprocess.Popen([exe, "--web-port", "0", "--rtmp-ports", "0"], stdout=out, stderr=subprocess.STDOUT, env=env)
    for _ in range(100):
        out.seek(0)
        m = re.search(r"^listen: rtmp://127\.0\.0\.1:(\d+) media", out.read(), re.M)
        if m:
            return proc, int(m.group(1))
        if proc.poll() is not None:
            break
        time.sleep(0.1)
    proc.kill()
    out.seek(0)
    sys.exit("devserver did not start:\n" + out.read())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--seconds", type=int, default=1800)
    ap.add_argument("--interval", type=float, default=10)
    ap.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = ap.parse_args()
    pipeline = os.path.join(args.build, "bench", "pipeline", "vexa_bench_pipeline")
    if not os.access(pipeline, os.X_OK):
        sys.exit(f"no {pipeline}: build vexa_bench_pipeline first")
    os.makedirs(args.out, exist_ok=True)

    with tempfile.TemporaryDirectory() as folder:
        server, port = start_devserver(args.build, folder)
        client = None
        try:
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            client = subprocess.Popen(
                ["timeout", "-s", "KILL", str(args.seconds + 120), pipeline, "run",
                 "--publish", f"rtmp://127.0.0.1:{port}/live_receiver/soak",
                 "--play", f"rtmp://127.0.0.1:{port}/live_zadmin/soak",
                 "--width", "1280", "--height", "720", "--fps", "30", "--kbit", "2500",
                 "--seconds", str(args.seconds), "--report-s", str(args.interval)],
                stdout=subprocess.PIPE, stderr=open(os.path.join(folder, "client.err"), "w"), text=True, env=env)
            # The pipeline runs under timeout(1): sample the pipeline itself, its child.
            client_pid = None
            for _ in range(50):
                kids = subprocess.run(["pgrep", "-P", str(client.pid)], capture_output=True, text=True).stdout.split()
                if kids:
                    client_pid = int(kids[0])
                    break
                time.sleep(0.1)
            if client_pid is None:
                sys.exit("the pipeline did not start")

            reports = []
            total = {}

            def read_reports():
                for line in client.stdout:
                    kv = dict(re.findall(r"(\w+)=([-\d.]+)", line))
                    if line.startswith("period:"):
                        reports.append(kv)
                    elif line.startswith("total:"):
                        total.update(kv)

            reader = threading.Thread(target=read_reports, daemon=True)
            reader.start()

            rows = []
            start = time.monotonic()
            last = {}
            next_at = start
            while client.poll() is None:
                now = time.monotonic()
                if now >= next_at:
                    t = now - start
                    c, s = proc_sample(client_pid), proc_sample(server.pid)
                    if c and s:
                        row = {"t_s": round(t, 1), "client_rss_kb": c[0], "server_rss_kb": s[0],
                               "client_cpu_s": round(c[1], 2), "server_cpu_s": round(s[1], 2)}
                        if last:
                            dt = t - last["t_s"]
                            row["client_cpu_pct"] = round(100 * (c[1] - last["client_cpu_s"]) / dt, 1)
                            row["server_cpu_pct"] = round(100 * (s[1] - last["server_cpu_s"]) / dt, 1)
                        else:
                            row["client_cpu_pct"] = row["server_cpu_pct"] = ""
                        rows.append(row)
                        last = row
                    next_at += args.interval
                time.sleep(0.2)
            reader.join(10)
            rc = client.wait()
        finally:
            if client and client.poll() is None:
                client.kill()
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
        with open(os.path.join(folder, "client.err")) as f:
            client_log = f.read()

    csv_path = os.path.join(args.out, "soak.csv")
    with open(csv_path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=["t_s", "client_rss_kb", "client_cpu_s", "client_cpu_pct",
                                          "server_rss_kb", "server_cpu_s", "server_cpu_pct"])
        w.writeheader()
        w.writerows(rows)
    rep_path = os.path.join(args.out, "soak-pipeline.csv")
    with open(rep_path, "w", newline="") as f:
        keys = ["t", "pictures", "unreadable", "lost", "latency_median_ms", "latency_p95_ms", "queue_s", "dropped", "play_fps"]
        w = csv.DictWriter(f, fieldnames=keys, extrasaction="ignore")
        w.writeheader()
        w.writerows(reports)
    print(f"pipeline exit {rc}; {len(rows)} samples; total: {total}")
    if rc != 0:
        print(client_log[-2000:], file=sys.stderr)
    plot = [sys.executable, os.path.join(HERE, "plot.py"), "--samples", csv_path, "--pipeline", rep_path,
            "--out", args.out, "--seconds", str(args.seconds), "--exit", str(rc)]
    for k, v in total.items():
        plot += ["--total", f"{k}={v}"]
    subprocess.run(plot, check=True)
    return 0 if rc == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
