#!/usr/bin/env python3
"""Regenerates docs/performance.md: every benchmark of the client side by side with its
reference, measured in this one run on this machine.

    python3 bench/report.py [--build build] [--out docs/performance.md] [--no-build] [--rows 4,5]

With --rows only those rows run; their table is printed, and written only where --out says: into
that page, replacing those rows and leaving the others. Hand-written sections (KEPT_HEADINGS) stay
when the whole page is made again.

Each row runs its own command (shown in the report) and is parsed from its output; a row whose
parts are not in this build says so instead of a figure. How long a run took is written beside its figures.
"""

import argparse
import datetime
import os
import re
import shlex
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "report"))
import machine  # noqa: E402

PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024
TARGETS = ["rtmp-push", "broadcast_adapt", "vexa_bench_media_encode", "vexa_bench_pipeline", "vexa-encoder", "vexa_bench_qt_floor",
           "vexa_bench_qt_window_floor",
           "vexa-devserver", "devserver_load", "throttle_relay", "vexa_viewer_e2e_tests"]


class Row:
    def __init__(self, number, name, command, ours="", reference="", ratio="", note=""):
        self.number, self.name, self.command = number, name, command
        self.ours, self.reference, self.ratio, self.note = ours, reference, ratio, note


def not_measured(number, name, why, command="—"):
    return Row(number, name, command, "not measured yet", "not measured yet", "—", why)


def run(cmd, seconds, **kw):
    """Runs cmd to its end (killed after seconds); returns (exit code, stdout + stderr)."""
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=seconds, **kw)
    return p.returncode, p.stdout


def rel(path):
    return os.path.relpath(path, ROOT)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/statm") as f:
            return int(f.read().split()[1]) * PAGE_KB
    except (OSError, ValueError, IndexError):
        return 0


class RssWatch:
    """Samples the resident memory of some processes every 0.2 s; keeps the peak of their sum."""

    def __init__(self, pids_fn):
        self.pids_fn, self.peak_kb, self.samples, self._stop = pids_fn, 0, [], False
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        while not self._stop:
            total = sum(rss_kb(p) for p in self.pids_fn())
            if total:
                self.samples.append(total)
                self.peak_kb = max(self.peak_kb, total)
            time.sleep(0.2)

    def stop(self):
        self._stop = True
        self._thread.join()
        return self


class Nginx:
    def __init__(self, folder):
        self.port = free_port()
        conf = os.path.join(folder, "nginx.conf")
        with open(conf, "w") as f:
            f.write("load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                    "daemon off;\nmaster_process off;\n"
                    f"pid {folder}/nginx.pid;\n"
                    "events { worker_connections 256; }\n"
                    f"rtmp {{ server {{ listen 127.0.0.1:{self.port}; "
                    "application live { live on; idle_streams off; } } }\n")
        self.proc = subprocess.Popen(["nginx", "-p", folder, "-e", os.path.join(folder, "error.log"), "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.1).close()
                return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx did not start")

    def url(self, stream):
        return f"rtmp://127.0.0.1:{self.port}/live/{stream}"

    def stop(self):
        self.proc.send_signal(3)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


# ---------------------------------------------------------------- rows

def row_push(build):
    cmd = ["python3", rel(os.path.join(HERE, "rtmp_push", "run.py")), "--build", rel(build), "--runs", "3"]
    rc, out = run(cmd, 400, cwd=ROOT)
    m = re.search(r"^rtmp-push\s+([\d.]+)", out, re.M)
    f = re.search(r"^ffmpeg\s+([\d.]+)", out, re.M)
    r = re.search(r"ratio rtmp-push / ffmpeg: ([\d.]+)", out)
    if rc != 0 or not (m and f and r):
        return Row(1, "RTMP push, CPU per MB", shlex.join(cmd), note="failed: " + out[-300:].replace("\n", " "))
    return Row(1, "RTMP push, CPU per MB of FLV (median of 3)", shlex.join(cmd), f"{float(m.group(1)) * 1000:.2f} ms/MB",
               f"{float(f.group(1)) * 1000:.2f} ms/MB (`ffmpeg -c copy -f flv`)", r.group(1),
               "60 s 1280x720 H.264 + Speex file pushed to nginx-rtmp on loopback as fast as taken; lower is better")


def row_push_rtmps(build):
    cmd = ["python3", rel(os.path.join(HERE, "rtmps_push", "run.py")), "--build", rel(build), "--runs", "3"]
    rc, out = run(cmd, 500, cwd=ROOT)
    ours = re.search(r"^rtmp-push-rtmps\s+([\d.]+)", out, re.M)
    ref = re.search(r"^ffmpeg-rtmps\s+([\d.]+)", out, re.M)
    plain = re.search(r"^rtmp-push-rtmp\s+([\d.]+)", out, re.M)
    r = re.search(r"ratio rtmp-push rtmps / ffmpeg rtmps: ([\d.]+)", out)
    tls = re.search(r"ratio rtmp-push rtmps / rtmp-push rtmp: ([\d.]+)", out)
    if rc != 0 or not (ours and ref and plain and r and tls):
        return Row("1b", "RTMPS push, CPU per MB", shlex.join(cmd), note="failed: " + out[-300:].replace("\n", " "))
    return Row("1b", "RTMPS push, CPU per MB of FLV (median of 3)", shlex.join(cmd),
               f"{float(ours.group(1)) * 1000:.2f} ms/MB",
               f"{float(ref.group(1)) * 1000:.2f} ms/MB (`ffmpeg -c copy -f flv rtmps://`)", r.group(1),
               f"the 60 s file of row 1 through stunnel (TLS) to nginx-rtmp on loopback; the same rtmp-push over "
               f"plain RTMP in this run: {float(plain.group(1)) * 1000:.2f} ms/MB, so TLS costs "
               f"{tls.group(1)}x plain; publisher CPU only (stunnel's not counted); lower is better")


def row_encode(build):
    exe = os.path.join(build, "bench", "media", "vexa_bench_media_encode")
    cmd = [rel(exe), "300"]
    rc, out = run(cmd, 300, cwd=ROOT)
    v = re.search(r"^vexa encoder\s+([\d.]+) CPU s/frame", out, re.M)
    f = re.search(r"^ffmpeg -c:v libx264\s+([\d.]+) CPU s/frame", out, re.M)
    rd = re.search(r"^ffmpeg reading only\s+([\d.]+) CPU s/frame", out, re.M)
    s = re.search(r"^x264 settings\s+(\S+)", out, re.M)
    if rc != 0 or not (v and f and rd):
        return Row(2, "Encode cost", shlex.join(cmd), note="failed: " + out[-300:].replace("\n", " "))
    ours, whole, reading = float(v.group(1)), float(f.group(1)), float(rd.group(1))
    return Row(2, "Encode cost, CPU per 1280x720 frame", shlex.join(cmd), f"{ours * 1000:.2f} ms/frame",
               f"{(whole - reading) * 1000:.2f} ms/frame (`ffmpeg -c:v libx264`, same x264 settings: "
               f"{whole * 1000:.2f} ms/frame less {reading * 1000:.2f} ms/frame of reading the raw frames)",
               f"{ours / (whole - reading):.3f}",
               f"300 test-pattern frames, H.264 Main 3.2 at 2500 kbit/s; x264 settings {s.group(1) if s else '?'} "
               f"(compared from the SEI of both outputs); ratio against the whole ffmpeg run "
               f"{ours / whole:.3f}; lower is better")


def parse_total(out):
    m = re.search(r"^total: (.*)$", out, re.M)
    return dict(re.findall(r"(\w+)=([-\d.]+)", m.group(1))) if m else {}


def rows_latency_memory(build, seconds=25):
    """Latency (row 2b) and memory (row 8): our pipeline publishing and playing back through
    nginx-rtmp, then ffmpeg -tune zerolatency publishing the same pattern, received by the same
    player; ffmpeg's memory is that of its publisher plus an ffmpeg decoding the stream."""
    pipeline = os.path.join(build, "bench", "pipeline", "vexa_bench_pipeline")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    size = ["--width", "1280", "--height", "720", "--fps", "30"]
    with tempfile.TemporaryDirectory() as folder:
        nginx = Nginx(folder)
        try:
            ours_cmd = [pipeline, "run", "--publish", nginx.url("ours"), "--play", nginx.url("ours"), *size,
                        "--kbit", "2500", "--seconds", str(seconds), "--report-s", "5"]
            p = subprocess.Popen(ours_cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
            watch = RssWatch(lambda: [p.pid])
            out, _ = p.communicate(timeout=seconds + 60)
            ours_rss = watch.stop()
            ours = parse_total(out)

            ffmpeg_pub = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                          "-s", "1280x720", "-r", "30", "-i", "-", "-c:v", "libx264", "-preset", "veryfast", "-tune",
                          "zerolatency", "-profile:v", "main", "-b:v", "2500k", "-maxrate", "2500k", "-bufsize",
                          "2500k", "-g", "60", "-f", "flv", nginx.url("ff")]
            pattern = subprocess.Popen([pipeline, "pattern", *size, "--seconds", str(seconds + 4)],
                                       stdout=subprocess.PIPE)
            pub = subprocess.Popen(ffmpeg_pub, stdin=pattern.stdout, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            pattern.stdout.close()
            time.sleep(1.5)
            ff_play = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", nginx.url("ff"),
                                        "-f", "null", "-"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ff_rss = RssWatch(lambda: [pub.pid, ff_play.pid])
            rx = subprocess.Popen([pipeline, "run", "--play", nginx.url("ff"), "--seconds", str(seconds),
                                   "--report-s", "5"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  env=env)
            out, _ = rx.communicate(timeout=seconds + 60)
            ff_rss.stop()
            theirs = parse_total(out)
            for proc in (ff_play, pub, pattern):
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        finally:
            nginx.stop()

    shown = (f"{rel(pipeline)} run --publish URL --play URL --width 1280 --height 720 --fps 30 --kbit 2500 "
             f"--seconds {seconds}  vs  {rel(pipeline)} pattern | {shlex.join(ffmpeg_pub[:-1])} URL  "
             f"(received by {rel(pipeline)} run --play URL)")
    rows = []
    if ours.get("latency_median_ms") and theirs.get("latency_median_ms") and float(theirs["latency_median_ms"]) > 0:
        a, b = float(ours["latency_median_ms"]), float(theirs["latency_median_ms"])
        rows.append(Row("2b", "Latency, capture to decoded picture (median over the run)", shown,
                        f"{a:.0f} ms (p95 {ours['latency_p95_ms']} ms; {ours['pictures']} pictures, "
                        f"{ours['lost']} frame numbers missing)",
                        f"{b:.0f} ms (p95 {theirs['latency_p95_ms']} ms; {theirs['pictures']} pictures, "
                        f"{theirs['lost']} missing) (`ffmpeg -tune zerolatency`)",
                        f"{a / b:.2f}", "through nginx-rtmp on loopback, read from the burnt-in stamp of the "
                                        "test pattern, play buffer 0; lower is better"))
    else:
        rows.append(Row("2b", "Latency", shown, note=f"failed: ours {ours}, ffmpeg {theirs}"))
    if ours_rss.peak_kb and ff_rss.peak_kb:
        med = statistics.median(ours_rss.samples) / 1024
        rows.append(Row(8, "Memory while publishing 1280x720 and playing one stream back (peak RSS)", shown,
                        f"{ours_rss.peak_kb / 1024:.1f} MB (median {med:.1f} MB), one process",
                        f"{ff_rss.peak_kb / 1024:.1f} MB (median {statistics.median(ff_rss.samples) / 1024:.1f} MB): "
                        "ffmpeg publisher + `ffmpeg -i URL -f null -` player",
                        f"{ours_rss.peak_kb / ff_rss.peak_kb:.2f}",
                        "our figure includes the synthetic camera and microphone, the player's picture conversion "
                        "and sound, in the project's publish-and-play pipeline (the same media code as the client); "
                        "lower is better"))
    else:
        rows.append(Row(8, "Memory while publishing and playing", shown, note="failed: no samples"))
    return rows


def row_adapt(build):
    """The broadcast helper's adaptation run: a 720p broadcast through the throttling relay whose
    uplink drops from 3000 to 800 kbit/s, beside ffmpeg at a fixed 2500 kbit/s on the same relay."""
    name = "Adaptation under a drop from 3000 to 800 kbit/s mid-broadcast (peak send-buffer lag), against " \
           "ffmpeg at a fixed 2500 kbit/s (peak lag behind real time)"
    exe = os.path.join(build, "bench", "broadcast_adapt", "broadcast_adapt")
    if not os.access(exe, os.X_OK):
        return not_measured(4, name, "the adaptation run (bench/broadcast_adapt, broadcast part) is not in this build")
    with tempfile.TemporaryDirectory() as folder:
        cmd = [exe, "--out", folder, "--modes", "image,motion,custom", "--drop-after", "20", "--after-drop", "75"]
        try:
            rc, out = run(cmd, 900, cwd=ROOT)
        except subprocess.TimeoutExpired:
            return not_measured(4, name, "the adaptation run did not end within 15 minutes")
    shown = shlex.join([rel(exe), "--out", "DIR"] + cmd[3:]) + " (bench/broadcast_adapt/run.sh plots it)"
    found = re.findall(r"^(\w+): drop at [\d.]+ s; peak send buffer ([\d.]+) s; back under the buffer time ([^;]+); "
                       r"reconnect road ([^;]+); final q (\d+), f ([\d.]+); client stream (\d+) kbit/s before the drop; "
                       r"ffmpeg at 2500 kbit/s: peak lag ([\d.]+) s, final lag ([\d.]+) s", out, re.M)
    if not found:
        return not_measured(4, name, "the adaptation run failed: " + " / ".join(out.strip().splitlines()[-3:]), shown)
    ours = "; ".join(f"{m}: peak {p} s, back under the buffer time {back}, reconnect road {road}, final quality {q} "
                     f"at {f} fps" for m, p, back, road, q, f, _, _, _ in found)
    ref = "; ".join(f"{m} run: peak {fp} s, final {ff} s" for m, *_, fp, ff in found)
    ratio = ", ".join(f"{float(p) / float(fp):.2f}" if float(fp) > 0 else "—" for _, p, *_, fp, _ in found)
    return Row(4, name, shown, ours, ref, ratio, "per quality mode (image, motion, custom); the relay holds a "
               "line-sized queue (32 kB) and sits on the media host's port 1935; plot in "
               "docs/broadcast_adaptation.svg (bench/broadcast_adapt/run.sh); lower is better")


# Row, publishers, players, seconds per round (the small shape runs longer: its CPU time is
# counted in 10 ms ticks).
FANOUT_SHAPES = [("6", 10, 100, 20), ("6b", 1, 40, 30), ("6c", 1, 500, 20)]


def row_fanout(build, number, publishers, players, seconds=20, rounds=5):
    """Both servers in turns over `rounds` rounds of the same load; medians of the rounds."""
    script = os.path.join(HERE, "devserver", "run_load.sh")
    name = f"Media server fan-out, CPU per delivered MB ({publishers} publisher{'s' if publishers > 1 else ''}, " \
           f"{players} players, {seconds} s, median of {rounds} rounds)"
    if not os.path.exists(script):
        return not_measured(number, name, "the devserver load script is not in this build")
    cmd = ["bash", rel(script), rel(build), str(seconds), str(publishers), str(players), str(rounds)]
    rc, out = run(cmd, rounds * 2 * (seconds + 90), cwd=ROOT)
    got = {}
    for label in ("devserver", "nginx-rtmp"):
        cpu = [(float(a), float(b)) for a, b in re.findall(
            rf"^{label}: delivered_MB=([\d.]+) server_cpu_s=[\d.]+ cpu_ms_per_MB=([\d.]+)", out, re.M)]
        split = [(float(a), float(b)) for a, b in re.findall(
            rf"^{label}: server_user_s=([\d.]+) server_system_s=([\d.]+)", out, re.M)]
        lost = [int(x) for x in re.findall(rf"^{label}: video frames expected=\d+ received=\d+ lost=(-?\d+)", out, re.M)]
        peak = [int(x) for x in re.findall(rf"^{label}: rss_kb first=\d+ last=\d+ max=(\d+)", out, re.M)]
        per_player = [float(x) for x in re.findall(rf"^{label}: rss_kb_without_players=\d+ rss_kb_per_player=([\d.]+)",
                                                   out, re.M)]
        if len(cpu) == rounds and len(lost) == rounds and per_player:
            got[label] = {"ms": statistics.median(c[1] for c in cpu), "mb": statistics.median(c[0] for c in cpu),
                          "user": statistics.median(u for u, _ in split) if split else 0,
                          "system": statistics.median(k for _, k in split) if split else 0,
                          "lost": sum(lost), "peak": max(peak) / 1024 if peak else 0,
                          "per_player": statistics.median(per_player), "rounds": [c[1] for c in cpu]}
    if len(got) < 2 or got["nginx-rtmp"]["ms"] == 0:
        return Row(number, name, shlex.join(cmd), note="failed: " + out[-400:].replace("\n", " "))

    def shown(g, what):
        return (f"{g['ms']:.2f} ms/MB (rounds {', '.join(f'{x:.2f}' for x in g['rounds'])}; user {g['user']:.2f} s, "
                f"system {g['system']:.2f} s; {g['mb']:.0f} MB delivered, {g['lost']} frames lost, "
                f"{g['per_player']:.1f} kB per player, peak RSS {g['peak']:.1f} MB){what}")

    d, n = got["devserver"], got["nginx-rtmp"]
    return Row(number, name, shlex.join(cmd), shown(d, ""), shown(n, " (nginx-rtmp, 1 worker)"),
               f"{d['ms'] / n['ms']:.2f}",
               f"synthetic 500 kbit/s streams on loopback; memory per player {d['per_player'] / n['per_player']:.2f} "
               "of nginx-rtmp's (peak RSS less the RSS with the streams published for 3 s and no player); "
               "the devserver writes a player's sound with the next picture (held 40 ms at most), "
               "nginx-rtmp each message as it comes; lower is better")


def rows_browser(build, rounds=5):
    """The viewer page in Chromium: HTTP-FLV and HLS from the devserver beside nginx-rtmp's HLS of
    the same broadcast (relayed to it), in turns within one run (tests/viewer_e2e)."""
    binary = os.path.join(build, "tests", "viewer_e2e", "vexa_viewer_e2e_tests")
    names = ("Glass-to-glass latency of the viewer page in Chromium (median of the rounds' medians)",
             "Time to the first picture of the viewer page opened on air, in Chromium (median)")
    if not os.path.exists(binary):
        return [not_measured("9", names[0], "the browser test is not in this build"),
                not_measured("9b", names[1], "the browser test is not in this build")]
    out_json = os.path.join(build, "viewer_browser_figures.json")
    cmd = [rel(binary), "--gtest_also_run_disabled_tests",
           "--gtest_filter=*BothBrowserPathsBesideNginxRtmpsHls*", "--gtest_output=json:" + rel(out_json)]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", VEXA_VIEWER_ROUNDS=str(rounds))
    rc, out = run(cmd, 600, cwd=ROOT, env=env)
    got = {}
    try:
        import json
        with open(out_json) as f:
            for suite in json.load(f)["testsuites"]:
                for test in suite["testsuite"]:
                    got.update({k: float(v) for k, v in test.items() if k.endswith("_ms")})
        os.unlink(out_json)
    except (OSError, ValueError, KeyError):
        pass
    shown = shlex.join(cmd)
    needed = [f"{p}_{w}_median_ms" for p in ("flv", "hls", "nginx_hls") for w in ("latency", "first_picture")]
    if any(k not in got for k in needed):
        why = "failed: " + out[-400:].replace("\n", " ")
        return [Row("9", names[0], shown, note=why), Row("9b", names[1], shown, note=why)]
    rows = []
    for number, name, what in (("9", names[0], "latency"), ("9b", names[1], "first_picture")):
        flv, hls, ref = (got[f"{p}_{what}_median_ms"] for p in ("flv", "hls", "nginx_hls"))
        rows.append(Row(number, name, shown, f"{flv:.0f} ms HTTP-FLV (mpegts.js), {hls:.0f} ms HLS (hls.js)",
                        f"{ref:.0f} ms (nginx-rtmp HLS, hls.js with the same settings)",
                        f"{flv / ref:.2f}, {hls / ref:.2f}",
                        f"{rounds} rounds each, in turns; the client's synthetic camera read off every frame "
                        "shown (its burnt-in clock against the browser's); segments of 1 s at both (hls_fragment "
                        "1s); ratios HTTP-FLV/reference, HLS/reference; lower is better"
                        + ("; the devserver cuts HLS only while a playlist was asked for within 10 s, so "
                           "the first HLS viewer of a stream waits for a key frame" if what == "first_picture" else
                           "")))
    return rows


def row_viewer_fanout(build, viewers=200, seconds=20, rounds=3):
    """The viewer page's HLS to many HTTP viewers: the devserver against nginx serving the same
    segments from files, in turns (bench/viewer_fanout/run.py)."""
    script = os.path.join(HERE, "viewer_fanout", "run.py")
    name = f"HTTP fan-out of the viewer page's HLS, CPU per delivered MB ({viewers} viewers, {seconds} s, " \
           f"median of {rounds} rounds)"
    cmd = ["python3", rel(script), rel(build), "--viewers", str(viewers), "--seconds", str(seconds),
           "--rounds", str(rounds)]
    rc, out = run(cmd, (rounds + 1) * 2 * (seconds + 30) + 120, cwd=ROOT)
    got = {label: [(float(mb), float(cpu)) for mb, cpu in re.findall(
        rf"^{label}: delivered_MB=([\d.]+) server_cpu_s=([\d.]+)", out, re.M)] for label in ("devserver", "nginx")}
    idle = re.search(r"^devserver: one_viewer_cpu_s=([\d.]+)", out, re.M)
    if any(len(v) != rounds for v in got.values()) or not idle:
        return Row(10, name, shlex.join(cmd), note="failed: " + out[-400:].replace("\n", " "))
    ours = statistics.median(1000 * c / mb for mb, c in got["devserver"])
    net = statistics.median(1000 * max(0.0, c - float(idle.group(1))) / mb for mb, c in got["devserver"])
    ref = statistics.median(1000 * c / mb for mb, c in got["nginx"])
    mbs = statistics.median(mb for mb, _ in got["devserver"])
    calls = dict(re.findall(r"^(devserver|nginx): syscalls_per_MB=([\d.]+)", out, re.M))
    kbs = [float(k) for k in re.findall(r"^devserver: .* segment_kB=([\d.]+)", out, re.M)]
    calls_of = {k: f"; {float(v):.0f} system calls per MB" for k, v in calls.items()}
    return Row(10, name, shlex.join(cmd), f"{ours:.2f} ms/MB ({mbs:.0f} MB delivered; {net:.2f} ms/MB less the "
               f"{float(idle.group(1)):.2f} s it spends with one viewer"
               f"{f'; segments of {statistics.median(kbs):.0f} kB' if kbs else ''}{calls_of.get('devserver', '')})",
               f"{ref:.2f} ms/MB (nginx, 1 worker, sendfile, the same segments as files"
               f"{calls_of.get('nginx', '')})", f"{ours / ref:.2f}",
               f"ffmpeg publishes 640x480 H.264 at a constant 800 kbit/s with Nellymoser sound, which the "
               f"devserver converts to AAC; each viewer asks for the playlist twice a "
               f"second and fetches each new segment on one keep-alive connection; net ratio {net / ref:.2f}; "
               "lower is better")


def row_startup(build, runs=15):
    client = os.path.join(build, "app", "vexa-encoder")
    floor = os.path.join(build, "bench", "startup", "vexa_bench_qt_floor")
    times = {"client": [], "floor": []}
    rss = {"client": [], "floor": []}
    with tempfile.TemporaryDirectory() as d:
        script = os.path.join(d, "quit.txt")
        with open(script, "w") as f:
            f.write("0 quit\n")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=d, XDG_CONFIG_HOME=os.path.join(d, "config"))
        cmds = {"client": [client, "--headless", "--script", script, "--record", os.path.join(d, "r.json")],
                "floor": [floor]}
        for i in range(runs + 1):
            for name, cmd in cmds.items():
                start = time.perf_counter()
                p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
                _, status, usage = os.wait4(p.pid, 0)
                elapsed = (time.perf_counter() - start) * 1000
                if status != 0:
                    return Row(7, "Start-up", "bench/startup/run.sh", note=f"{name} failed with status {status}")
                if i:  # the first round warms the page cache
                    times[name].append(elapsed)
                    rss[name].append(usage.ru_maxrss / 1024)
    c, f = statistics.median(times["client"]), statistics.median(times["floor"])
    cm, fm = statistics.median(rss["client"]), statistics.median(rss["floor"])
    cmd = f"bench/startup/run.sh (client) against {rel(floor)} (empty Qt program), {runs} runs each, alternating"
    return [
        Row(7, "Start-up to the signed-out look and exit, headless (median wall time)", cmd,
            f"{c:.1f} ms (min {min(times['client']):.1f}, max {max(times['client']):.1f})",
            f"{f:.1f} ms (empty QCoreApplication)", f"{c / f:.2f}",
            "lower is better"),
        Row("7b", "Resident memory at the signed-out look (median peak RSS)", cmd, f"{cm:.1f} MB",
            f"{fm:.1f} MB (empty QCoreApplication)", f"{cm / fm:.2f}", "lower is better"),
    ]


def row_window_startup(build, runs=15):
    client = os.path.join(build, "app", "vexa-encoder")
    floor = os.path.join(build, "bench", "startup", "vexa_bench_qt_window_floor")
    name = "Start-up to the login window drawn (median wall time from the fork, Qt offscreen)"
    cmd = (f"dbus-run-session -- sh scripts/with-keyring.sh python3 bench/report/window_startup.py "
           f"vexa-encoder (--window --report-drawn) {rel(floor)} {runs}")
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=d, XDG_CONFIG_HOME=os.path.join(d, "config"),
                   VEXA_PRIVATE_SESSION="1")
        code, out = run(["dbus-run-session", "--", "sh", os.path.join(ROOT, "scripts", "with-keyring.sh"),
                         "python3", os.path.join(HERE, "report", "window_startup.py"), client, floor, str(runs), d],
                        300, env=env, cwd=ROOT)
    got = dict((m.group(1), (float(m.group(2)), float(m.group(3)), float(m.group(4))))
               for m in re.finditer(r"^(client|floor) ([\d.]+) ([\d.]+) ([\d.]+)$", out, re.M))
    if code != 0 or len(got) != 2:
        return Row("7c", name, cmd, note=f"the run failed: {out.strip()[-300:]}")
    c, f = got["client"], got["floor"]
    return Row("7c", name, cmd, f"{c[0]:.1f} ms (min {c[1]:.1f}, max {c[2]:.1f})",
               f"{f[0]:.1f} ms (min {f[1]:.1f}, max {f[2]:.1f}; an empty 1280x720 QWidget)", f"{c[0] / f[0]:.2f}",
               "the client's first paint with the login window shown; QtWebEngine is not loaded by then; lower is better")


def wait_line(path, pattern, proc, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        with open(path) as f:
            m = re.search(pattern, f.read(), re.M)
        if m:
            return m
        if proc.poll() is not None:
            break
        time.sleep(0.1)
    return None


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()


def client_env(folder):
    return dict(os.environ, HOME=folder, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(folder, "client"))


class DevServer:
    """vexa-devserver on a loopback address of its own with the client's fixed media ports
    (1935, 80) or others, from the demo configuration it writes on its first start."""

    def __init__(self, build, folder, rtmp_ports=(1935, 80)):
        import json
        import random
        self.exe = os.path.join(build, "devserver", "vexa-devserver")
        self.folder = os.path.join(folder, f"devserver-{free_port()}")
        folder = self.folder
        os.makedirs(folder)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"))
        out = os.path.join(folder, "first.out")
        first = subprocess.Popen([self.exe, "--web-port", "0", "--rtmp-ports", "0"], stdout=open(out, "w"),
                                 stderr=subprocess.STDOUT, env=env)
        ok = wait_line(out, r"^listen: rtmp://", first)
        stop(first)
        if not ok:
            raise RuntimeError("devserver did not start: " + open(out).read()[-200:])
        with open(os.path.join(folder, "config", "vexa-devserver", "config.json")) as f:
            doc = json.load(f)
        self.host = f"127.{random.randint(1, 254)}.{random.randint(1, 254)}.{random.randint(2, 254)}"
        # A fixed web port, so that a restarted server is found where the client signed in.
        doc["listen"].update({"bind": self.host, "rtmp_ports": list(rtmp_ports), "web_port": free_port()})
        self.config = os.path.join(folder, "run.json")
        with open(self.config, "w") as f:
            json.dump(doc, f)
        # Third-party publishers get in with their title's stream key only.
        self.stream_keys = {t["s_name"]: t.get("stream_key", "")
                            for a in doc["accounts"] for t in a.get("titles", [])}
        self.runs = 0
        self.proc = None

    def start(self, wait_for="80"):
        self.runs += 1
        self.out = os.path.join(self.folder, f"devserver-{self.runs}.out")
        self.proc = subprocess.Popen([self.exe, "--config", self.config], stdout=open(self.out, "w"),
                                     stderr=subprocess.STDOUT)
        m = wait_line(self.out, r"^sign-in: (\S+) (\S+) (\S+)$", self.proc)
        if not m or not wait_line(self.out, rf"^listen: rtmp://.*:{wait_for} ", self.proc):
            raise RuntimeError("devserver did not start: " + open(self.out).read()[-200:])
        return m.groups()

    def wait_publish(self, seconds, also_ends=None):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            with open(self.out) as f:
                if re.search(r"^publish: ", f.read(), re.M):
                    return time.monotonic()
            if also_ends is not None and also_ends.poll() is not None:
                return None
            time.sleep(0.05)
        return None

    def kill(self):
        self.proc.kill()
        self.proc.wait()


def speed_test_once(build, folder, kbps):
    """One headless sign-in and connect to vexa-devserver through the throttling relay on the
    client's first probe port (1935 of the media host); returns the average and the verdict the
    speed test shows, and the relay's trace of the uplink (see uploads_in_trace)."""
    media_port = free_port()
    server = DevServer(build, folder, rtmp_ports=[media_port])
    relay = None
    trace = os.path.join(folder, f"relay-{kbps}.trace")
    try:
        address, user, password = server.start(wait_for=str(media_port))
        relay_out = os.path.join(folder, f"relay-{kbps}.out")
        relay = subprocess.Popen([os.path.join(build, "bench", "throttle_relay", "throttle_relay"), "--listen",
                                  f"{server.host}:1935", "--target", f"{server.host}:{media_port}", "--up-kbps",
                                  str(kbps), "--trace", trace], stdout=open(relay_out, "w"), stderr=subprocess.STDOUT)
        if not wait_line(relay_out, r"^listening ", relay):
            raise RuntimeError(f"the relay could not listen on {server.host}:1935: " + open(relay_out).read().strip())
        # Five writes of 800 kbit each at the set rate, with room for the sign-in and the probe.
        quit_s = 4 + 5 * 800 / kbps * 1.5 + 6
        script = os.path.join(folder, "connect.txt")
        with open(script, "w") as f:
            f.write(f"3 click connectButton_mc\n{quit_s:.0f} quit\n")
        dump = os.path.join(folder, f"dump-{kbps}.json")
        client = subprocess.run([os.path.join(build, "app", "vexa-encoder"), "--headless", "--server", address,
                                 "--user", user, "--password-stdin", "--record", os.path.join(folder, "r.json"),
                                 "--script", script, "--dump", dump], input=password + "\n", capture_output=True,
                                text=True, timeout=quit_s + 30, env=client_env(folder))
        if client.returncode != 0 or not os.path.exists(dump):
            raise RuntimeError(f"client exit {client.returncode}: {client.stderr[-200:]}")
        import json
        with open(dump) as f:
            elements = json.load(f)["elements"]
        average = elements.get("speed_mat_mc/ave_txt", {}).get("text", "")
        if not re.fullmatch(r"\d+(\.\d+)?", average):
            raise RuntimeError("the speed test showed no average; client said: " +
                               " / ".join(client.stdout.splitlines()[-3:]))
    finally:
        if relay:
            stop(relay)
        if server.proc:
            stop(server.proc)
    return float(average), elements.get("speed_mat_mc/hante_txt", {}).get("text", ""), uploads_in_trace(trace)


def uploads_in_trace(path, least_bytes=50000):
    """The speed test's uploads as the relay saw them: (bytes, seconds) for each run of uplink
    bytes of at least least_bytes between two downlink sends, timed from the arrival of its
    first byte at the relay to the downlink send that ends it (the server's acknowledgement)."""
    uploads, run_bytes, run_start = [], 0, None
    with open(path) as f:
        for line in f:
            t, way, what, n = line.split()
            if way == "up" and what == "in":
                if run_start is None:
                    run_start = float(t)
                run_bytes += int(n)
            elif way == "down" and what == "out":
                if run_bytes >= least_bytes:
                    uploads.append((run_bytes, float(t) - run_start))
                run_bytes, run_start = 0, None
    return uploads


def trimmed_average(speeds):
    """The speed test's average: the highest and the lowest of five dropped."""
    return (sum(speeds) - max(speeds) - min(speeds)) / (len(speeds) - 2)


def row_speed(build):
    cmd = ("vexa-devserver --config (bound to 127.X.Y.Z, rtmp port P); throttle_relay --listen 127.X.Y.Z:1935 (the media host of the sign-in) --target 127.X.Y.Z:P --up-kbps "
           "RATE --trace FILE; vexa-encoder --headless --server ADDR --user demo --password-stdin --script (click "
           "connectButton_mc) --dump; the speed test's average (speed_mat_mc/ave_txt)")
    name = "Speed-test accuracy through the throttling relay (average measured / set rate)"
    results = []
    with tempfile.TemporaryDirectory() as folder:
        for kbps in (300, 600, 2000):
            try:
                got, verdict, uploads = speed_test_once(build, folder, kbps)
            except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
                return not_measured(3, name, f"at {kbps} kbit/s: {e}", cmd)
            if len(uploads) != 5:
                return not_measured(3, name, f"at {kbps} kbit/s the relay's trace shows {len(uploads)} uploads, not 5", cmd)
            results.append((kbps, got, verdict, uploads))
    ours = ", ".join(f"{g:.0f} kbit/s ({v})" for _, g, v, _ in results)
    ref = ", ".join(f"{k} kbit/s" for k, _, _, _ in results)
    ratio = ", ".join(f"{g / k:.2f}" for k, g, _, _ in results)
    # What the relay let through during the uploads (from its trace), and what the test's formula
    # (100,000 bytes over the elapsed time) makes of an exact line with the bytes really sent.
    passed = ", ".join(f"{trimmed_average([b * 8 / s / 1000 for b, s in u]):.0f}" for _, _, _, u in results)
    wire = statistics.mean(b for _, _, _, u in results for b, _ in u)
    expected = ", ".join(f"{k * 100000 / wire:.0f}" for k, _, _, _ in results)
    off = ", ".join(f"{g / (k * 100000 / wire):.3f}" for k, g, _, _ in results)
    return Row(3, name, cmd, ours, ref + " (set on the relay)", ratio,
               "uplink held by the relay, the downlink free; verdict 低/中/高 in brackets; 1.00 is exact. "
               f"An upload is {wire:.0f} bytes on the wire (relay trace) but counts as 100,000, so an exact line "
               f"reads {expected} kbit/s; measured / that: {off}. The relay passed {passed} kbit/s during the uploads")


def restart_and_time(server, publisher, settle_s=5, down_s=1):
    """Kills the devserver while publisher broadcasts, restarts it after down_s; seconds from
    the restart until a publication arrives again (None: none within 60 s)."""
    time.sleep(settle_s)
    server.kill()
    time.sleep(down_s)
    server.start()
    restarted = time.monotonic()
    live = server.wait_publish(60, publisher)
    return None if live is None else live - restarted


def row_reconnect(build):
    name = "Reconnect time: devserver killed (SIGKILL) and restarted 1 s later during a broadcast, " \
           "restart to published again"
    cmd = ("vexa-encoder --headless --server ADDR --user demo --password-stdin --record R (sign-in remembered, "
           "automatic broadcast mode) --broadcast --title demo --for 90; "
           "kill -KILL devserver; restart; time to its next publish  vs  ffmpeg -re ... -f flv URL in a shell "
           "retry loop (1 s pause)")
    with tempfile.TemporaryDirectory() as folder:
        server = DevServer(build, folder)
        address, user, password = server.start()
        client = None
        try:
            # Coming back by itself is for a user who keeps the sign-in and broadcasts automatically.
            import json
            with open(os.path.join(folder, "r.json"), "w") as f:
                json.dump({"server_url": address, "userId": user, "param_check": "ON", "rtmpe_check": "OFF",
                           "cameradevice": 0, "broadcastautomode": "1"}, f)
            log = os.path.join(folder, "client.out")
            client = subprocess.Popen([os.path.join(build, "app", "vexa-encoder"), "--headless", "--server", address,
                                       "--user", user, "--password-stdin", "--record", os.path.join(folder, "r.json"),
                                       "--broadcast", "--title", "demo", "--for", "90"],
                                      stdin=subprocess.PIPE, stdout=open(log, "w"), stderr=subprocess.STDOUT,
                                      text=True, env=client_env(folder))
            client.stdin.write(password + "\n")
            client.stdin.close()
            if server.wait_publish(40, client) is None:
                with open(log) as f:
                    said = " / ".join(line.strip() for line in f.read().splitlines()[-2:])
                return not_measured(5, name, f"the headless client's broadcast does not start in this build "
                                             f"(it says: {said})", cmd)
            ours = restart_and_time(server, client)
            if ours is None:
                with open(log) as f:
                    said = [line.strip() for line in f if line.startswith("prompt: ")][-4:]
            stop(client)
            client = None
            url = f"rtmp://{server.host}:1935/live_receiver/demo?key={server.stream_keys['demo']}"
            loop = subprocess.Popen(
                ["bash", "-c", "while :; do ffmpeg -hide_banner -loglevel quiet -re -f lavfi -i "
                 "testsrc2=size=1280x720:rate=30 -c:v libx264 -preset veryfast -tune zerolatency -b:v 2500k "
                 f"-g 60 -f flv {url}; sleep 1; done"], start_new_session=True)
            try:
                server.kill()
                server.start()
                theirs = restart_and_time(server, loop) if server.wait_publish(30, loop) else None
            finally:
                os.killpg(loop.pid, 9)
                loop.wait()
        finally:
            if client:
                stop(client)
            if server.proc and server.proc.poll() is None:
                server.kill()
    shown_ours = "no publication within 60 s of the restart" if ours is None else f"{ours:.2f} s"
    if ours is None or theirs is None:
        shown_theirs = "ffmpeg retry loop did not publish again" if theirs is None else f"{theirs:.2f} s"
        why = "the client's last status lines: " + " / ".join(said) if ours is None else ""
        return Row(5, name, cmd, shown_ours, shown_theirs, "—", why)
    return Row(5, name, cmd, f"{ours:.2f} s", f"{theirs:.2f} s (ffmpeg in a retry loop)", f"{ours / theirs:.2f}",
               "lower is better")


# ---------------------------------------------------------------- report

def table(rows):
    out = ["| # | figure | ours | reference | ratio ours/ref | notes |", "|---|---|---|---|---|---|"]
    for r in rows:
        out.append(f"| {r.number} | {r.name} | {r.ours} | {r.reference} | {r.ratio} | {r.note} |")
    return out


# Hand-written sections of the page (profiles read off by hand) that a regeneration keeps.
KEPT_HEADINGS = ["## Where the fan-out time goes", "## Where the HTTP fan-out time goes"]


def kept_sections(text):
    out, keep = [], False
    for line in text.splitlines():
        if line.startswith("## "):
            keep = line.strip() in KEPT_HEADINGS
        if keep:
            out.append(line)
    while out and not out[-1].strip():
        out.pop()
    return out + [""] if out else []


def update_page(text, rows, note):
    """Puts `rows` into an existing page: a row or command of the same number is replaced, a new
    one goes in order; the other rows and the hand-written sections stay as they were."""
    lines = text.splitlines()
    numbers = {str(r.number) for r in rows}
    row_re, cmd_re = re.compile(r"^\| (\d[^ |]*) \|"), re.compile(r"^- (\d[^ :]*): `")

    def merge(pattern, fresh):
        at = [i for i, line in enumerate(lines) if pattern.match(line)]
        if not at:
            return
        kept = [lines[i] for i in at if pattern.match(lines[i]).group(1) not in numbers]
        merged = sorted(kept + fresh, key=lambda line: pattern.match(line).group(1))
        lines[at[0]:at[-1] + 1] = merged

    merge(row_re, table(rows)[2:])
    merge(cmd_re, [f"- {r.number}: `{r.command}`" for r in rows])
    # One line per partial run under the first paragraph, replacing an older one for the same rows.
    tag = f"Rows {', '.join(sorted(numbers))} measured "
    lines = [line for line in lines if not line.startswith(tag)]
    first_blank = lines.index("", 2) if "" in lines[2:] else len(lines)
    lines[first_blank:first_blank] = ["", tag + note]
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--out", help="the page to write (default docs/performance.md; none with --rows)")
    ap.add_argument("--no-build", action="store_true", help="use the build folder as it is")
    ap.add_argument("--rows", help="only these rows, e.g. 4,5 (the page is not written unless --out is given; "
                                   "then only these rows of it change)")
    args = ap.parse_args()
    wanted = {r.strip() for r in args.rows.split(",")} if args.rows else None
    if args.out is None and wanted is None:
        args.out = os.path.join(ROOT, "docs", "performance.md")
    build = os.path.abspath(args.build)
    if not args.no_build:
        subprocess.run(["cmake", "-S", ROOT, "-B", build], check=True, stdout=subprocess.DEVNULL)
        # Targets of parts not in this build are left out; their rows say so.
        known = subprocess.run(["cmake", "--build", build, "--target", "help"], capture_output=True, text=True).stdout
        targets = [t for t in TARGETS if re.search(rf"^\S*\b{re.escape(t)}\b:", known, re.M)]
        subprocess.run(["cmake", "--build", build, "-j", os.environ.get("VEXA_JOBS", "8"), "--target", *targets],
                       check=True, stdout=subprocess.DEVNULL)
    started = time.monotonic()
    rows = []

    def step(what, numbers, fn):
        if wanted is not None and not wanted & set(numbers):
            return
        print(f"report: {what} ...", file=sys.stderr, flush=True)
        t = time.monotonic()
        try:
            got = fn()
        except Exception as e:  # a broken row is reported, the others still run
            got = Row("?", what, "—", note=f"failed: {e}")
        rows.extend(got if isinstance(got, list) else [got])
        print(f"report: {what} done in {time.monotonic() - t:.0f} s", file=sys.stderr, flush=True)

    step("RTMP push", ["1"], lambda: row_push(build))
    step("RTMPS push", ["1b"], lambda: row_push_rtmps(build))
    step("encode cost", ["2"], lambda: row_encode(build))
    step("latency and memory", ["2b", "8"], lambda: rows_latency_memory(build))
    step("speed test", ["3"], lambda: row_speed(build))
    step("reconnect", ["5"], lambda: row_reconnect(build))
    step("adaptation", ["4"], lambda: row_adapt(build))
    for number, publishers, players, seconds in FANOUT_SHAPES:
        step(f"devserver fan-out {publishers}x{players}", [number],
             lambda number=number, publishers=publishers, players=players, seconds=seconds:
             row_fanout(build, number, publishers, players, seconds))
    step("start-up", ["7", "7b"], lambda: row_startup(build))
    step("browser viewers", ["9", "9b"], lambda: rows_browser(build))
    step("viewer HTTP fan-out", ["10"], lambda: row_viewer_fanout(build))
    step("window start-up", ["7c"], lambda: row_window_startup(build))
    rows.sort(key=lambda r: str(r.number))
    took = time.monotonic() - started

    md = ["# Performance", "",
          f"Measured {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} on {machine.describe()}, "
          f"by `python3 bench/report.py` in {took / 60:.1f} minutes. Each ratio is ours divided by the "
          "reference, both measured side by side in that one run; the machine was shared with other work, "
          "so single figures carry noise of some per cent.", ""]
    md += table(rows)
    md += ["", "## Commands", ""]
    for r in rows:
        md.append(f"- {r.number}: `{r.command}`")
    md += ["", "## Elsewhere", "",
           "- The 30-minute soak (memory and CPU over a long broadcast): [soak.md](soak.md), made by `scripts/soak.sh`.",
           "- The lost-media-server scenario ten rounds in a row: [reconnect-rounds.md](reconnect-rounds.md), "
           "made by `scripts/reconnect-rounds.sh`.",
           "- Adaptation over time in each quality mode: [broadcast_adaptation.svg](broadcast_adaptation.svg), "
           "made by `bench/broadcast_adapt/run.sh`.",
           "- Fault-injection runs: [faults.md](faults.md); fuzzing: [fuzzing.md](fuzzing.md); "
           "the suite under ASan/UBSan: [sanitizers.md](sanitizers.md).", ""]
    print("\n".join(table(rows)))
    for r in rows:
        print(f"- {r.number}: {r.command}")
    if args.out:
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        old = open(args.out).read() if os.path.exists(args.out) else ""
        if wanted is not None and old:
            page = update_page(old, rows, f"{datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} on "
                               f"{machine.describe()}, by `python3 bench/report.py --rows {args.rows}` in "
                               f"{took / 60:.1f} minutes, side by side in that run; the machine was shared "
                               "with other work.")
        else:
            page = "\n".join(md + kept_sections(old))
        with open(args.out, "w") as f:
            f.write(page)
        print(f"wrote {args.out} in {took:.0f} s")


if __name__ == "__main__":
    main()
