#!/usr/bin/env python3
"""CPU cost of publishing: rtmp-push against `ffmpeg -c copy -f flv` in the same run.

Makes a 60 s H.264 + Speex FLV file with ffmpeg, starts nginx-rtmp on a free loopback port
and pushes the file to it as fast as it is taken, alternating the two publishers. Reports
user+sys CPU seconds of each child per MB of the file and the ratio of the medians.

    bench/rtmp_push/run.py [--build build] [--runs 5] [--file existing.flv]
"""

import argparse
import os
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def bounded(seconds, cmd):
    return ["timeout", "-s", "KILL", str(seconds)] + cmd


def measure(cmd, seconds=300):
    """Runs cmd to its end; returns (exit code, CPU seconds, wall seconds)."""
    before = children_cpu()
    start = time.monotonic()
    rc = subprocess.run(bounded(seconds, cmd), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode
    return rc, children_cpu() - before, time.monotonic() - start


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(folder, port):
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as f:
        f.write(
            "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
            "daemon off;\nmaster_process off;\n"
            f"pid {folder}/nginx.pid;\n"
            "events { worker_connections 64; }\n"
            f"rtmp {{ server {{ listen 127.0.0.1:{port}; application live {{ live on; idle_streams off; }} }} }}\n")
    proc = subprocess.Popen(bounded(3600, ["nginx", "-p", folder, "-e", os.path.join(folder, "error.log"), "-c", conf]))
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return proc
        except OSError:
            time.sleep(0.05)
    proc.kill()
    sys.exit("nginx did not start")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--file", help="an FLV file to push instead of the generated one")
    args = ap.parse_args()
    push = os.path.join(args.build, "platform", "qt", "rtmp", "tools", "rtmp-push")
    if not os.access(push, os.X_OK):
        sys.exit(f"no rtmp-push at {push}: build the rtmp-push target first")

    with tempfile.TemporaryDirectory() as folder:
        media = args.file
        if not media:
            media = os.path.join(folder, "bench.flv")
            rc, _, _ = measure(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                                "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000", "-t", "60",
                                "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "3M",
                                "-g", "60", "-c:a", "libspeex", "-ar", "16000", "-ac", "1", media])
            if rc != 0:
                sys.exit("ffmpeg could not make the test file")
        mb = os.path.getsize(media) / 1e6
        port = free_port()
        nginx = start_nginx(folder, port)
        try:
            results = {"rtmp-push": [], "ffmpeg": []}
            for i in range(args.runs):
                for name, cmd in (
                        ("rtmp-push", [push, "--quiet", "--fast", media, f"rtmp://127.0.0.1:{port}/live/push{i}"]),
                        ("ffmpeg", ["ffmpeg", "-v", "error", "-i", media, "-c", "copy", "-f", "flv",
                                    f"rtmp://127.0.0.1:{port}/live/ff{i}"])):
                    rc, cpu, wall = measure(cmd)
                    if rc != 0:
                        sys.exit(f"{name} failed with {rc}")
                    results[name].append((cpu / mb, wall))
        finally:
            nginx.send_signal(3)  # SIGQUIT, passed on by timeout
            try:
                nginx.wait(5)
            except subprocess.TimeoutExpired:
                nginx.kill()

    print(f"file: {mb:.2f} MB, {args.runs} runs each")
    print(f"{'publisher':<10} {'CPU s/MB (median)':>18} {'min':>8} {'max':>8} {'wall s (median)':>16}")
    medians = {}
    for name, rows in results.items():
        per_mb = [r[0] for r in rows]
        medians[name] = statistics.median(per_mb)
        print(f"{name:<10} {medians[name]:>18.4f} {min(per_mb):>8.4f} {max(per_mb):>8.4f} "
              f"{statistics.median(r[1] for r in rows):>16.3f}")
    ratio = medians["rtmp-push"] / medians["ffmpeg"]
    print(f"ratio rtmp-push / ffmpeg: {ratio:.3f} (goal: at most 0.5)")


if __name__ == "__main__":
    main()
