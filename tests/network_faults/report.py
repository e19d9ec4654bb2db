"""Writes the network-fault results (run.py's JSON files) as a Markdown report with a plot of
the first scenario's send-buffer length and delivered frame rate (gnuplot, SVG).
  report.py RESULTS-DIR REPORT.md PLOT.svg COMMAND"""

import datetime
import json
import os
import platform
import subprocess
import sys


def load(folder, name):
    path = os.path.join(folder, name + ".json")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def cpu():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def plot(impaired, svg_path):
    """Send-buffer length L and buffer time T (left axis) and the viewer's frames per second
    (right axis) over the run's time."""
    data_path = svg_path + ".dat"
    rates = dict(impaired.get("viewer_rates", []))
    with open(data_path, "w") as f:
        f.write("# t_s L_s T_s sent_fps\n")
        for s in impaired["samples"]:
            if s["L"] is not None:
                f.write(f"{s['t']} {s['L']} {s['T']} {s['fps']}\n")
        f.write("\n\n# t_s viewer_fps\n")
        for t, n in sorted(rates.items(), key=lambda x: int(x[0])):
            f.write(f"{int(t) + 0.5} {n}\n")
    # Room above the buffer time, which would sit on the frame's edge.
    top = max([s["L"] for s in impaired["samples"] if s["L"] is not None] +
              [s["T"] for s in impaired["samples"] if s["T"] is not None] + [1]) + 1
    script = f"""
set terminal svg size 900,420 dynamic font "sans,12"
set output "{svg_path}"
set xlabel "seconds since the client started"
set ylabel "seconds"
set y2label "frames per second"
set y2tics
set ytics nomirror
set yrange [0:{top}]
set y2range [0:40]
set key outside bottom center horizontal
set grid
plot "{data_path}" index 0 using 1:2 with lines lw 2 title "send-buffer length L", \\
     "{data_path}" index 0 using 1:3 with lines dt 2 title "buffer time T", \\
     "{data_path}" index 1 using 1:2 axes x1y2 with steps title "frames delivered to the viewer"
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.remove(data_path)


def fmt(v, unit=""):
    return "—" if v is None else f"{v}{unit}"


def main():
    folder, report, svg, command = sys.argv[1:5]
    out = []
    w = out.append
    w("# Network faults between test hosts\n")
    w("The client and the devserver run on two test hosts, network namespaces that the run makes "
      "and removes, joined through a third that holds the line: a vde hub on a tap and wirefilter "
      "(delay and jitter each way, bandwidth) between two bridges, and nftables rules on the "
      "client's host (loss each way, partitions). A viewer (ffprobe) on the server's host reads "
      "the published stream and timestamps each video frame as it arrives. The client's send "
      "overlay (buffer time T, buffer length L, frame rate) and working quality are read once a "
      "second from its screen model; its status messages from its output.\n")
    w(f"- Written: {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC")
    w(f"- Machine: {cpu()}, {os.cpu_count()} cores, Linux {platform.release()}")
    w(f"- Command: `{command}`\n")

    r = load(folder, "impaired")
    if r:
        res, fails = r["result"], r["failures"]
        line = res.get("line", {})
        w("## A bad mobile line: 100 ms round trip, ±20 ms jitter, 1 Mbit/s, 1 % loss each way\n")
        w(f"Wirefilter delays each way by {line.get('delay_ms')} ± {line.get('jitter_ms')} ms and "
          f"limits each way to {line.get('bytes_per_s')} bytes/s; nftables drops "
          f"{line.get('loss_percent')} % of the packets each way.\n")
        w(f"![send-buffer length and delivered frame rate]({os.path.basename(svg)})\n")
        v, ff, over = res.get("viewer", {}), res.get("ffmpeg", {}), res.get("ffmpeg_over_line", {})
        fv, ov = ff.get("viewer", {}), over.get("viewer", {})

        def rates(x):
            return (f"{fmt(x.get('mean_fps'))} / {fmt(x.get('min_fps'))} / {fmt(x.get('max_fps'))}"
                    f" / {fmt(x.get('stdev_fps'))}")

        def lag(x):
            return f"{fmt(x.get('lag_growth_s'), ' s')} / {fmt(x.get('lag_max_s'), ' s')}"
        w("| | the client | ffmpeg, fixed, at the client's rate | ffmpeg, fixed, over the line |")
        w("| --- | ---: | ---: | ---: |")
        w(f"| on air after start | {fmt(res.get('on_air_s'), ' s')} | — | — |")
        w(f"| send buffer over its buffer time until | {fmt(res.get('settled_after_s'), ' s')} after going on air | — | — |")
        w(f"| largest send-buffer length L | {fmt(res.get('max_L_s'), ' s')} | — | — |")
        w(f"| video bit rate | {fmt(res.get('client_video_kbps'), ' kbit/s')} (measured) | "
          f"{fmt(ff.get('kbps'), ' kbit/s')} (set) | {fmt(over.get('kbps'), ' kbit/s')} (set) |")
        w(f"| frames a second at the viewer: mean / least / most / deviation | {rates(v)} | {rates(fv)} | {rates(ov)} |")
        w(f"| lag behind real time: growth over the run / largest | {lag(res)} | {lag(ff)} | {lag(over)} |")
        w(f"| frames missing at the viewer (timestamp gaps), last 60 s | {fmt(res.get('viewer_missing_frames'))} | — | — |")
        w(f"| last frame at the viewer after the publisher's end | — | {fmt(ff.get('drained_after_end_s'), ' s')} | {fmt(over.get('drained_after_end_s'), ' s')} |")
        w("")
        w("The client's frame rates are of its last 60 s on air; ffmpeg's of its run from 5 s "
          "after the viewer's first frame to 5 s before its end (the viewer's probing hands over "
          "its first seconds at once).\n")
        w("The lag is each frame's arrival at the viewer less its timestamp, measured from the "
          "least value of the viewer's first 5 s: how far the picture fell behind real time. "
          "The largest is of the frames after those 5 s.\n")
        if res.get("prompts"):
            w("Messages after going on air: " + "; ".join(f"{t} s \"{p}\"" for t, p in res["prompts"]) + "\n")
        outcome(w, fails, res)
        plot(res, svg)

    r = load(folder, "partition")
    if r:
        res, fails = r["result"], r["failures"]
        w(f"## A {res.get('cut_s')} s partition mid-broadcast on the same line\n")
        w(f"- Cut at {fmt(res.get('cut_at_s'), ' s')}, healed at {fmt(res.get('healed_at_s'), ' s')}; "
          f"reconnect road taken: {'yes' if res.get('reconnect_road') else 'no (the connection lived through the cut)'}")
        if not res.get("reconnect_road"):
            w("- TCP retransmits through a cut this short, so the connection lives: the send "
              "control steps down while the send buffer fills, and the step-ups run on the "
              "impaired line once it has drained")
        tcp = res.get("tcp_at_heal") or {}
        w(f"- TCP at the heal: its retransmission wait doubled {fmt(tcp.get('backoff'))} times, "
          f"next retransmission in {fmt(tcp.get('next_retransmission_s'), ' s')}; sending again "
          f"{fmt(res.get('tcp_resumed_after_heal_s'), ' s')} after the heal (read once a second)")
        w(f"- First frame at the viewer after the heal: {fmt(res.get('frames_again_after_heal_s'), ' s')}")
        w(f"- Quality back to the preset ({fmt(res.get('preset_q'))}), 30 fps and an empty send buffer: "
          f"{fmt(res.get('back_after_heal_s'), ' s')} after the heal")
        dead = res.get("dead_connection")
        w(f"- The devserver's publisher connection: {'ended ' + str(dead) + ' s after the cut' if dead is not None else 'kept (it was not dead)'}")
        rec = res.get("recording")
        if isinstance(rec, dict):
            recorded = sum(p["frames_in_file"] for p in rec.get("parts", []))
            w(f"- Video frames in the local recording: {recorded}; received by the viewer, which "
              f"joined just after the start: {fmt(res.get('viewer_frames'))}")
        w("")
        prompts(w, res)
        recording(w, res)
        outcome(w, fails, res)

    r = load(folder, "outage")
    if r:
        res, fails = r["result"], r["failures"]
        w("## A cut that outlasts the send control: the reconnect road\n")
        w("The line stays cut until the client has given up on it and the devserver has ended "
          "the dead connection by itself (nothing from the client can reach it to end it), at "
          "least 5 s after the client gave up; then it is healed.\n")
        w(f"- The client gave up and took the reconnect road {fmt(res.get('gave_up_after_s'), ' s')} after the cut")
        w(f"- The devserver freed the dead connection {fmt(res.get('dead_connection_freed_after_cut_s'), ' s')} after the cut "
          "(its bound: `rtmp_silent_peer_timeout_ms`, 40000 by default, of silence from the peer; "
          "before the devserver had that limit, it still held the connection when this run's "
          "60 s wait ran out)")
        w(f"- Healed {fmt(res.get('healed_after_cut_s'), ' s')} after the cut; on air again "
          f"{fmt(res.get('on_air_after_heal_s'), ' s')} after the heal"
          f"{' (its sign-in fell in the cut and waited 30 s to try again)' if res.get('sign_in_retried') else ''}\n")
        prompts(w, res)
        recording(w, res)
        outcome(w, fails, res)

    r = load(folder, "flap")
    if r:
        res, fails = r["result"], r["failures"]
        w(f"## A line that flaps: 5 s down, 5 s up, {res.get('rounds')} times\n")
        w("The line has the bad line's delay, jitter and bandwidth, without loss. Each cut "
          "doubles TCP's retransmission timeout, so a retransmission often falls in the next "
          "cut: the send buffer hardly drains while the line flaps and the send control steps "
          "down (or, at its last step, reconnects).\n")
        w(f"- Resident memory before / after: {fmt(res.get('rss_kib_before'), ' KiB')} / {fmt(res.get('rss_kib_after'), ' KiB')}")
        w(f"- Threads before / after: {fmt(res.get('threads_before'))} / {fmt(res.get('threads_after'))}")
        w(f"- On air with an empty send buffer {fmt(res.get('on_air_again_s'), ' s')} after the last heal; "
          f"took the reconnect road: {'yes' if res.get('reconnected') else 'no'}\n")
        w("| time (s) | resident memory (KiB) | threads |")
        w("| ---: | ---: | ---: |")
        for t, rss, threads in res.get("usage", []):
            w(f"| {t} | {fmt(rss)} | {fmt(threads)} |")
        w("")
        w("Messages from the first cut on: " +
          "; ".join(f"{t} s \"{p}\"" for t, p in res.get("prompts", []) if p) + "\n")
        outcome(w, fails, res)

    r = load(folder, "assist")
    if r:
        res, fails = r["result"], r["failures"]
        w("## Remote assistance with the field user behind the bad line\n")
        w("The instructor's host is the server's; each command is timed from the instructor's "
          "command pipe to the field user's screen model showing it, read through its screen "
          f"dump as fast as it answers (a reading every {fmt(res.get('reading_every_s'), ' s')}, "
          "which bounds how late a figure may be).\n")
        w("| command | rounds | median | p95 | most |")
        w("| --- | ---: | ---: | ---: | ---: |")
        for kind, v in res.get("latency_s", {}).items():
            w(f"| {kind} | {v['n']} | {fmt(v['p50'], ' s')} | {fmt(v['p95'], ' s')} | {fmt(v['max'], ' s')} |")
        rv = res.get("return_video_fps", {})
        w(f"\nThe return video at the field user: least {fmt(rv.get('min'), ' fps')}, mean "
          f"{fmt(rv.get('mean'), ' fps')} over {fmt(rv.get('samples'))} readings.\n")
        outcome(w, fails, res)

    with open(report, "w", encoding="utf-8") as f:
        f.write("\n".join(out).rstrip() + "\n")


def prompts(w, res):
    w("| time (s) | message |")
    w("| ---: | --- |")
    for t, p in res.get("prompts", []):
        w(f"| {t} | {p} |")
    w("")


def recording(w, res):
    rec = res.get("recording")
    if rec is None:
        return
    if isinstance(rec, str):
        w(f"Local recording: {rec}.\n")
        return
    w("Local recording (its index beside what ffprobe reads from each part):\n")
    w("| part | frames encoded (index) | frames in the file | gap before | largest timestamp step |")
    w("| --- | ---: | ---: | ---: | ---: |")
    for p in rec.get("parts", []):
        gap = p.get("gap_before_ms")
        w(f"| {p['file']} | {p['indexed_frames']} | {p['frames_in_file']} | "
          f"{'—' if gap is None else str(gap) + ' ms'} | {p['largest_step_s']} s |")
    w("")


def outcome(w, fails, res=None):
    if res and res.get("ran_at"):
        w(f"Ran {res['ran_at']}, {res.get('seconds')} s.\n")
    if fails:
        w("Outcome: **failed**: " + "; ".join(fails) + "\n")
    else:
        w("Outcome: passed.\n")


if __name__ == "__main__":
    main()
