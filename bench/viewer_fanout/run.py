#!/usr/bin/env python3
"""HTTP fan-out of the viewer page's HLS: the devserver's CPU time per delivered MB to many
viewers, against nginx serving the same segment bytes from files, in turns within one run.

    python3 bench/viewer_fanout/run.py BUILD_DIR [--viewers 200] [--seconds 20] [--rounds 3]

ffmpeg publishes H.264 (a key frame a second, a constant 800 kbit/s) and Nellymoser sound to
the devserver, as the client does; the devserver cuts HLS segments and converts the sound to AAC. Each viewer holds
one keep-alive connection, asks for the playlist twice a second and fetches each new segment,
as an HLS player does. For nginx the segments the devserver made are copied into files with
their playlist, and the viewers step through them at the same pace. Each round prints, per
server, "NAME: delivered_MB=... server_cpu_s=... cpu_ms_per_MB=..."; before them, the devserver's
CPU time with one viewer over the same time (its cost without the crowd); after them, with perf,
one more round each that counts the servers' system calls per delivered MB. A report, not a gate.
"""

import argparse
import asyncio
import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

TICK = os.sysconf("SC_CLK_TCK")
BASE = "/_vexa_standard/tools/flvplay/"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_s(pids):
    total = 0
    for pid in pids:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / TICK


def children(pid):
    out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def get(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.read()


async def fetch(reader, writer, path, host):
    writer.write(f"GET {path} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
    await writer.drain()
    head = await reader.readuntil(b"\r\n\r\n")
    length = int(re.search(rb"(?i)content-length:\s*(\d+)", head).group(1))
    return await reader.readexactly(length)


async def viewer(host, port, playlist_path, pick, deadline, stats):
    reader, writer = await asyncio.open_connection(host, port)
    last = None
    try:
        while time.monotonic() < deadline:
            text = (await fetch(reader, writer, playlist_path, host)).decode()
            stats["bytes"] += len(text)
            segment = pick(text)
            if segment and segment != last:
                size = len(await fetch(reader, writer, segment, host))
                stats["bytes"] += size
                stats["segment_bytes"] += size
                stats["segments"] += 1
                last = segment
            await asyncio.sleep(0.5)
    except (OSError, asyncio.IncompleteReadError, AttributeError) as e:
        stats["errors"] += 1
        stats["last_error"] = repr(e)[:200]
    finally:
        writer.close()


def load(port, playlist_path, pick, viewers, seconds, server_pids, count_syscalls=False):
    stats = {"bytes": 0, "errors": 0, "segments": 0, "segment_bytes": 0}

    async def all_viewers():
        deadline = time.monotonic() + seconds
        await asyncio.gather(*(viewer("127.0.0.1", port, playlist_path, pick, deadline, stats)
                               for _ in range(viewers)))

    # The servers' system calls, counted by the kernel's tracepoint (in a round of its own:
    # counting costs the servers a little on each call).
    counter = None
    if count_syscalls:
        counter = subprocess.Popen(["perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "-p",
                                    ",".join(map(str, server_pids))],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        time.sleep(0.3)
    before = cpu_s(server_pids)
    asyncio.run(all_viewers())
    used = cpu_s(server_pids) - before
    if counter:
        counter.send_signal(signal.SIGINT)
        lines = counter.communicate(timeout=10)[1]
        found = re.search(r"^(\d+),[^\n]*raw_syscalls:sys_enter", lines, re.M)
        stats["syscalls"] = int(found.group(1)) if found else None
    mb = stats["bytes"] / 1e6
    print(f"  {stats['segments']} segments fetched, "
          f"{stats['segment_bytes'] / max(stats['segments'], 1) / 1000:.1f} kB each", file=sys.stderr)
    if stats["errors"]:
        print("  last error:", stats.get("last_error"), file=sys.stderr)
    if count_syscalls:
        return mb, stats.get("syscalls")
    return mb, used, stats["errors"], stats["segment_bytes"] / max(stats["segments"], 1) / 1000


def newest_segment(prefix):
    def pick(text):
        lines = [l for l in text.splitlines() if l and not l.startswith("#")]
        return prefix + lines[-1] if lines else None
    return pick


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--viewers", type=int, default=200)
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    devserver = os.path.join(args.build, "devserver", "vexa-devserver")
    work = tempfile.mkdtemp()
    procs = []
    try:
        web_port, rtmp_port, nginx_port = free_port(), free_port(), free_port()
        key = "BenchKey0001"
        config = {
            "listen": {"bind": "127.0.0.1", "web_port": web_port, "rtmp_ports": [rtmp_port]},
            "web": {"viewer_token_secret": "bench-secret-of-the-viewer-fanout"},
            "media": {"monitor_key": "benchMonitorKey00001",
                      "applications": [{"publish": "live_receiver"}]},
            "limits": {"http_max_connections": 4 * args.viewers,
                       "http_max_connections_per_address": 4 * args.viewers},
            "accounts": [{"user": "bench", "password": "bench-password", "account_key": key,
                          "titles": [{"l_title": "Bench", "s_name": "bench",
                                      "stream_key": "benchStreamKey000001"}]}],
        }
        with open(os.path.join(work, "config.json"), "w") as f:
            json.dump(config, f)
        server = subprocess.Popen([devserver, "--config", os.path.join(work, "config.json")],
                                  stdout=subprocess.DEVNULL)
        procs.append(server)
        time.sleep(1)
        publisher = subprocess.Popen(
            ["ffmpeg", "-hide_banner", "-loglevel", "error", "-re",
             "-f", "lavfi", "-i", "testsrc=size=640x480:rate=30",
             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050",
             # At a constant 800 kbit/s, as a camera's encoder sends: the test picture alone
             # would come out at a fraction of it and in segments of any size, so that each
             # round (and nginx's copies) measured other bytes.
             "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "30",
             "-b:v", "800k", "-minrate", "800k", "-maxrate", "800k", "-bufsize", "400k",
             "-x264-params", "nal-hrd=cbr",
             "-c:a", "nellymoser", "-ar", "22050", "-ac", "1",
             "-f", "flv", f"rtmp://127.0.0.1:{rtmp_port}/live_receiver/bench?key=benchStreamKey000001"],
            stdin=subprocess.DEVNULL)
        procs.append(publisher)
        web = f"http://127.0.0.1:{web_port}"
        p = base64.b64encode(f"a={key}&c=bench&s=0&e={int(time.time()) + 3600}".encode()).decode()
        token = None
        for _ in range(50):
            page = get(f"{web}{BASE}?p={p}").decode()
            token = re.search(r'data-token="([^"]+)"', page).group(1)
            if 'data-on-air="true"' in page:
                break
            time.sleep(0.2)
        playlist = f"{BASE}live.m3u8?t={token}"
        text = ""
        for _ in range(100):
            try:
                text = get(web + playlist).decode()
            except OSError:  # no picture yet
                pass
            if text.count("#EXTINF") >= 6:
                break
            time.sleep(0.2)
        # Segments of the steady stream, past the encoder's start.
        time.sleep(6)
        text = get(web + playlist).decode()
        # The same bytes for nginx: the segments and the playlist, as files.
        files = os.path.join(work, "www")
        os.makedirs(files)
        names = [l for l in text.splitlines() if l and not l.startswith("#")]
        for i, name in enumerate(names):
            with open(os.path.join(files, f"{i}.ts"), "wb") as f:
                f.write(get(f"{web}{BASE}{name}"))
        with open(os.path.join(files, "live.m3u8"), "w") as f:
            f.write(text)
        os.chmod(work, 0o755)
        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write(f"""daemon off; user root; pid {work}/nginx.pid; worker_processes 1;
error_log {work}/error.log;
events {{ worker_connections {4 * args.viewers}; }}
http {{
  access_log off; sendfile on; tcp_nopush on; keepalive_requests 1000000;
  client_body_temp_path {work}; proxy_temp_path {work}; fastcgi_temp_path {work};
  uwsgi_temp_path {work}; scgi_temp_path {work};
  types {{ application/vnd.apple.mpegurl m3u8; video/mp2t ts; }}
  server {{ listen 127.0.0.1:{nginx_port}; root {files}; }}
}}
""")
        nginx = subprocess.Popen(["nginx", "-p", work, "-e", f"{work}/error.log", "-c", f"{work}/nginx.conf"])
        procs.append(nginx)
        time.sleep(1)
        nginx_pids = [nginx.pid] + children(nginx.pid)

        started = time.monotonic()
        # nginx's viewers step through the files at the segments' pace (a second each).
        def nginx_pick(text):
            return f"/{int((time.monotonic() - started)) % len(names)}.ts"

        # What the devserver spends without the crowd (taking the stream in, the AAC, the
        # segments), with a single viewer keeping the segments coming.
        _, idle, _, _ = load(web_port, playlist, newest_segment(BASE), 1, args.seconds, [server.pid])
        print(f"devserver: one_viewer_cpu_s={idle:.2f} over {args.seconds} s", flush=True)
        for round_ in range(args.rounds):
            mb, used, errors, kb = load(web_port, playlist, newest_segment(BASE), args.viewers,
                                        args.seconds, [server.pid])
            print(f"devserver: delivered_MB={mb:.1f} server_cpu_s={used:.2f} "
                  f"cpu_ms_per_MB={1000 * used / max(mb, 1e-9):.3f} errors={errors} segment_kB={kb:.1f}",
                  flush=True)
            mb, used, errors, kb = load(nginx_port, "/live.m3u8", nginx_pick, args.viewers, args.seconds,
                                        nginx_pids)
            print(f"nginx: delivered_MB={mb:.1f} server_cpu_s={used:.2f} "
                  f"cpu_ms_per_MB={1000 * used / max(mb, 1e-9):.3f} errors={errors} segment_kB={kb:.1f}",
                  flush=True)
        if shutil.which("perf"):
            for name, port, path, pick, pids in (
                    ("devserver", web_port, playlist, newest_segment(BASE), [server.pid]),
                    ("nginx", nginx_port, "/live.m3u8", nginx_pick, nginx_pids)):
                mb, calls = load(port, path, pick, args.viewers, args.seconds, pids, count_syscalls=True)
                if calls is not None:
                    print(f"{name}: syscalls_per_MB={calls / max(mb, 1e-9):.1f}", flush=True)
    finally:
        for proc in reversed(procs):
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
