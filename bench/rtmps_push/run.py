#!/usr/bin/env python3
"""CPU cost of publishing over RTMPS: rtmp-push against `ffmpeg -c copy -f flv rtmps://` in the
same run, and rtmp-push over plain RTMP beside them for the cost of TLS itself.

Makes the 60 s H.264 + Speex FLV file of bench/rtmp_push, starts nginx-rtmp on a free loopback
port with stunnel in front of it (TLS with the certificate the devserver makes for itself), and
pushes the file as fast as it is taken, the publishers in turn. Reports user+sys CPU seconds of
each publisher per MB of the file (the TLS work of stunnel and nginx is not counted) and the
ratios of the medians.

    bench/rtmps_push/run.py [--build build] [--runs 5] [--file existing.flv]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "rtmp_push"))
from publishing import bounded, free_port, parse_args, report, run_publishers, start_nginx, stop, test_file  # noqa: E402


def wait_port(port, proc, what):
    import socket
    for _ in range(200):
        if proc.poll() is not None:
            sys.exit(f"{what} ended early")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"{what} did not listen")


def make_certificate(build, folder):
    """The devserver's own self-signed certificate, made in a configuration folder of the run."""
    devserver = os.path.join(build, "devserver", "vexa-devserver")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"))
    log = os.path.join(folder, "devserver.log")
    with open(log, "w") as out:
        proc = subprocess.Popen(bounded(60, [devserver, "--web-port", "0", "--rtmp-ports", "0", "--rtmps-port", "0"]),
                                stdout=out, stderr=subprocess.STDOUT, env=env)
    try:
        for _ in range(200):
            with open(log) as f:
                for line in f:
                    if line.startswith("tls: ca_file "):
                        cert = line.split()[2]
                        return cert, os.path.join(os.path.dirname(cert), "tls-key.pem")
            time.sleep(0.05)
        sys.exit("the devserver named no certificate")
    finally:
        proc.terminate()
        proc.wait(10)


def start_stunnel(folder, cert, key, upstream):
    port = free_port()
    conf = os.path.join(folder, "stunnel.conf")
    with open(conf, "w") as f:
        f.write(f"foreground = yes\npid =\ndebug = 3\n[nginx]\naccept = 127.0.0.1:{port}\n"
                f"connect = 127.0.0.1:{upstream}\ncert = {cert}\nkey = {key}\n")
    proc = subprocess.Popen(bounded(3600, ["stunnel4", conf]), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_port(port, proc, "stunnel")
    return proc, port


def main():
    args, push = parse_args(os.path.join(HERE, "..", "..", "build"))
    if not shutil.which("stunnel4"):
        sys.exit("stunnel4 is not installed (scripts/install-deps.sh)")

    with tempfile.TemporaryDirectory() as folder:
        media = test_file(folder, args.file)
        mb = os.path.getsize(media) / 1e6
        cert, key = make_certificate(args.build, folder)
        port = free_port()
        nginx = start_nginx(folder, port)
        stunnel, tls_port = start_stunnel(folder, cert, key, port)
        try:
            results = run_publishers(args.runs, mb, lambda i: (
                ("rtmp-push-rtmps", [push, "--quiet", "--fast", "--ca-file", cert, media,
                                     f"rtmps://127.0.0.1:{tls_port}/live/push{i}"]),
                ("ffmpeg-rtmps", ["ffmpeg", "-v", "error", "-i", media, "-c", "copy", "-f", "flv",
                                  f"rtmps://127.0.0.1:{tls_port}/live/ff{i}"]),
                ("rtmp-push-rtmp", [push, "--quiet", "--fast", media, f"rtmp://127.0.0.1:{port}/live/plain{i}"])))
        finally:
            stop(stunnel)
            stop(nginx, 3)  # SIGQUIT

    medians = report(results, mb, args.runs, 16)
    print(f"ratio rtmp-push rtmps / ffmpeg rtmps: {medians['rtmp-push-rtmps'] / medians['ffmpeg-rtmps']:.3f} "
          "(goal: at most 0.5)")
    print(f"ratio rtmp-push rtmps / rtmp-push rtmp: {medians['rtmp-push-rtmps'] / medians['rtmp-push-rtmp']:.3f}")


if __name__ == "__main__":
    main()
