"""What the publishing benchmarks share: the test file, nginx-rtmp on loopback, the CPU that
each publisher's run costs, and the table of the medians."""

import argparse
import os
import resource
import socket
import statistics
import subprocess
import sys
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


def stop(proc, sig=15):
    proc.send_signal(sig)  # passed on by timeout
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()


def parse_args(default_build):
    """The options of every publishing benchmark and the rtmp-push program of the build."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=default_build)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--file", help="an FLV file to push instead of the generated one")
    args = ap.parse_args()
    push = os.path.join(args.build, "platform", "qt", "rtmp", "tools", "rtmp-push")
    if not os.access(push, os.X_OK):
        sys.exit(f"no rtmp-push at {push}: build the rtmp-push target first")
    return args, push


def test_file(folder, given):
    """The file to push: the one given, or a 60 s 720p H.264 + Speex FLV made in folder."""
    if given:
        return given
    media = os.path.join(folder, "bench.flv")
    rc, _, _ = measure(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000", "-t", "60",
                        "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast", "-b:v", "3M",
                        "-g", "60", "-c:a", "libspeex", "-ar", "16000", "-ac", "1", media])
    if rc != 0:
        sys.exit("ffmpeg could not make the test file")
    return media


def run_publishers(runs, mb, publishers):
    """publishers(i) names the (name, command) pairs of round i, run in turn; returns each
    name's (CPU s per MB, wall s) of every round."""
    results = {}
    for i in range(runs):
        for name, cmd in publishers(i):
            rc, cpu, wall = measure(cmd)
            if rc != 0:
                sys.exit(f"{name} failed with {rc}")
            results.setdefault(name, []).append((cpu / mb, wall))
    return results


def report(results, mb, runs, width):
    """Prints the table of the runs; returns each publisher's median CPU s per MB."""
    print(f"file: {mb:.2f} MB, {runs} runs each")
    print(f"{'publisher':<{width}} {'CPU s/MB (median)':>18} {'min':>8} {'max':>8} {'wall s (median)':>16}")
    medians = {}
    for name, rows in results.items():
        per_mb = [r[0] for r in rows]
        medians[name] = statistics.median(per_mb)
        print(f"{name:<{width}} {medians[name]:>18.4f} {min(per_mb):>8.4f} {max(per_mb):>8.4f} "
              f"{statistics.median(r[1] for r in rows):>16.3f}")
    return medians
