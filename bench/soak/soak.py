#!/usr/bin/env python3
"""The soak: one long broadcast at 1280x720 against the devserver with the monitor playing.

Starts vexa-devserver on free loopback ports, publishes the synthetic camera and microphone
(vexa_bench_pipeline run: the client's encoders, RTMP client and player) to live_receiver and
plays it back from the monitor application live_zadmin in the same process. Beside it runs a
control: ffmpeg encoding a fixed two-second clip of the same test pattern in a loop, paced at
the same frame rate with the client's x264 settings, so that a drift of the shared machine shows
in the control as well as in the client. Every --interval seconds it samples the resident memory
and the CPU time of the client, the devserver and the control from /proc, with the frames each
has encoded so far, and the pipeline's own report (pictures, lost frames, latency). The samples
go to OUT/NAME.csv and OUT/NAME-pipeline.csv as they are taken; at the end bench/soak/plot.py
draws OUT/NAME.svg and writes OUT/NAME.json, and bench/soak/page.py rewrites docs/soak.md.

    bench/soak/soak.py [--build build] [--seconds 1800] [--interval 5] [--out docs/soak]
        [--name soak-30min]
"""

import argparse
import json
import csv
import os
import re
import shutil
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
    """(rss kB, cpu seconds, anonymous rss kB) of pid, or None when it is gone. The anonymous
    part is the process's own memory: the kernel may drop mapped library pages from the
    resident set when the shared machine runs short, which moves the plain rss."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open(f"/proc/{pid}/statm") as f:
            rss_pages = int(f.read().split()[1])
        with open(f"/proc/{pid}/status") as f:
            anon = next(int(line.split()[1]) for line in f if line.startswith("RssAnon:"))
    except (OSError, IndexError, ValueError, StopIteration):
        return None
    # fields[0] is the state (field 3); utime and stime are fields 14 and 15.
    return rss_pages * PAGE_KB, (int(fields[11]) + int(fields[12])) / TICK, anon


SAMPLE_FIELDS = ["t_s", "client_rss_kb", "client_cpu_s", "client_cpu_pct", "client_frames",
                 "server_rss_kb", "server_cpu_s", "server_cpu_pct",
                 "control_rss_kb", "control_cpu_s", "control_cpu_pct", "control_frames",
                 "client_anon_kb", "server_anon_kb", "control_anon_kb", "load1"]
PIPELINE_FIELDS = ["t", "pictures", "unreadable", "lost", "latency_median_ms", "latency_p95_ms",
                   "queue_s", "dropped", "play_fps", "encoded"]


def start_control(pipeline, folder, seconds, width, height, fps, kbit):
    """ffmpeg encoding a fixed clip in a loop at the client's settings; (process, frames())."""
    clip = os.path.join(folder, "control.yuv")
    with open(clip, "wb") as f:
        subprocess.run([pipeline, "pattern", "--width", str(width), "--height", str(height),
                        "--fps", str(fps), "--seconds", "2"], stdout=f, check=True)
    # The client's encoder: x264 veryfast/zerolatency, Main, no B-frames, up to 4 threads,
    # a key frame every two seconds.
    threads = min(4, os.cpu_count() or 1)
    proc = subprocess.Popen(
        ["ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-re",
         "-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", f"{width}x{height}",
         "-r", str(fps), "-i", clip, "-t", str(seconds + 30), "-an", "-c:v", "libx264",
         "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "main", "-bf", "0",
         "-threads", str(threads), "-b:v", f"{kbit}k", "-g", str(int(fps * 2)),
         "-progress", "pipe:1", "-f", "null", "-"],
        stdout=subprocess.PIPE, stderr=open(os.path.join(folder, "control.err"), "w"), text=True)
    frames = [0]

    def read_progress():
        for line in proc.stdout:
            if line.startswith("frame="):
                try:
                    frames[0] = int(line.split("=", 1)[1])
                except ValueError:
                    pass

    threading.Thread(target=read_progress, daemon=True).start()
    return proc, lambda: frames[0]


def start_devserver(exe, folder):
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


def soak_stream_names(folder):
    """The demo configuration's first title, published with its stream key and played with the
    monitor key: the devserver lets nobody else in."""
    with open(os.path.join(folder, "config", "vexa-devserver", "config.json")) as f:
        doc = json.load(f)
    title = doc["accounts"][0]["titles"][0]
    name = title["s_name"]
    return f"{name}?key={title['stream_key']}", f"{name}?key={doc['media']['monitor_key']}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--seconds", type=int, default=1800)
    ap.add_argument("--interval", type=float, default=5)
    ap.add_argument("--out", default=os.path.join(ROOT, "docs", "soak"))
    ap.add_argument("--name", default="")
    ap.add_argument("--no-control", action="store_true", help="run the client alone")
    args = ap.parse_args()
    name = args.name or f"soak-{args.seconds // 60}min"
    pipeline = os.path.join(args.build, "bench", "pipeline", "vexa_bench_pipeline")
    if not os.access(pipeline, os.X_OK):
        sys.exit(f"no {pipeline}: build vexa_bench_pipeline first")
    os.makedirs(args.out, exist_ok=True)

    csv_path = os.path.join(args.out, f"{name}.csv")
    rep_path = os.path.join(args.out, f"{name}-pipeline.csv")
    samples_file = open(csv_path, "w", newline="")
    samples = csv.DictWriter(samples_file, fieldnames=SAMPLE_FIELDS)
    samples.writeheader()
    reports_file = open(rep_path, "w", newline="")
    report_rows = csv.DictWriter(reports_file, fieldnames=PIPELINE_FIELDS, extrasaction="ignore")
    report_rows.writeheader()

    with tempfile.TemporaryDirectory() as folder:
        # Run copies: a rebuild of the build folder during a long soak must not swap them.
        pipeline = shutil.copy(pipeline, os.path.join(folder, "vexa_bench_pipeline"))
        devserver = shutil.copy(os.path.join(args.build, "devserver", "vexa-devserver"),
                                os.path.join(folder, "vexa-devserver"))
        server, port = start_devserver(devserver, folder)
        publish_name, play_name = soak_stream_names(folder)
        client = control = None
        control_frames = lambda: 0  # noqa: E731
        try:
            if not args.no_control:
                control, control_frames = start_control(pipeline, folder, args.seconds, 1280, 720, 30, 2500)
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            client = subprocess.Popen(
                ["timeout", "-s", "KILL", str(args.seconds + 120), pipeline, "run",
                 "--publish", f"rtmp://127.0.0.1:{port}/live_receiver/{publish_name}",
                 "--play", f"rtmp://127.0.0.1:{port}/live_zadmin/{play_name}",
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

            total = {}
            encoded = [0]

            def read_reports():
                for line in client.stdout:
                    kv = dict(re.findall(r"(\w+)=([-\d.]+)", line))
                    if "encoded" in kv:
                        encoded[0] = int(kv["encoded"])
                    if line.startswith("period:"):
                        report_rows.writerow(kv)
                        reports_file.flush()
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
                    k = proc_sample(control.pid) if control else (0, 0.0, 0)
                    if c and s and k:
                        row = {"t_s": round(t, 1), "client_rss_kb": c[0], "server_rss_kb": s[0],
                               "control_rss_kb": k[0], "client_cpu_s": round(c[1], 2),
                               "server_cpu_s": round(s[1], 2), "control_cpu_s": round(k[1], 2),
                               "client_frames": encoded[0], "control_frames": control_frames(),
                               "client_anon_kb": c[2], "server_anon_kb": s[2], "control_anon_kb": k[2],
                               "load1": os.getloadavg()[0]}
                        for who in ("client", "server", "control"):
                            row[f"{who}_cpu_pct"] = (
                                round(100 * (row[f"{who}_cpu_s"] - last[f"{who}_cpu_s"]) / (t - last["t_s"]), 1)
                                if last else "")
                        rows.append(row)
                        samples.writerow(row)
                        samples_file.flush()
                        last = row
                    next_at += args.interval
                time.sleep(0.2)
            reader.join(10)
            rc = client.wait()
        finally:
            if client and client.poll() is None:
                client.kill()
            if control and control.poll() is None:
                control.kill()
                control.wait()
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
        with open(os.path.join(folder, "client.err")) as f:
            client_log = f.read()

    samples_file.close()
    reports_file.close()
    print(f"pipeline exit {rc}; {len(rows)} samples; total: {total}")
    if rc != 0:
        print(client_log[-2000:], file=sys.stderr)
    plot = [sys.executable, os.path.join(HERE, "plot.py"), "--samples", csv_path, "--pipeline", rep_path,
            "--out", args.out, "--name", name, "--seconds", str(args.seconds), "--exit", str(rc)]
    for k, v in total.items():
        plot += ["--total", f"{k}={v}"]
    subprocess.run(plot, check=True)
    # docs/soak.md collects the runs in docs/soak; a run elsewhere gets a page of its own there.
    docs_runs = os.path.join(ROOT, "docs", "soak")
    page = (os.path.join(ROOT, "docs", "soak.md") if os.path.realpath(args.out) == os.path.realpath(docs_runs)
            else os.path.join(args.out, "soak.md"))
    subprocess.run([sys.executable, os.path.join(HERE, "page.py"), "--runs", args.out, "--page", page], check=True)
    return 0 if rc == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
