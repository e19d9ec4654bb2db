#!/usr/bin/env python3
"""Writes docs/soak.md from the soak runs in a folder (NAME.json and NAME.svg from
bench/soak/plot.py), longest run first, with DIR/findings.md (what the runs showed, written by
hand) after the figures.

    bench/soak/page.py [--runs docs/soak] [--page docs/soak.md]
"""

import argparse
import glob
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
FLAT_PCT_PER_H = 2.0


def pct(tr):
    return f"{tr['slope_pct_per_h']:+.2f} % ± {tr['se_pct_per_h']:.2f}" if tr else "—"


def yes(ok):
    return "yes" if ok else "**no**"


def section(run, rel):
    tr = run["trends"]
    cpf, kpf = tr.get("client_ms_per_frame"), tr.get("control_ms_per_frame")
    rss, anon = tr.get("client_rss_mb"), tr.get("client_anon_mb")
    minutes = run["duration_s"] / 60
    out = [f"## {run['name']}: {minutes:.0f} minute{'' if round(minutes) == 1 else 's'}, {run['date']}", "",
           f"Machine: {run['machine']}. {run['samples']} samples every {run['interval_s']:g} s, "
           f"pipeline exit status {run['exit']}; fits after the first {run['warm_up_s']} s"
           + (f", leaving out {', '.join(run['excluded'])} s (perf recording the client)" if run["excluded"] else "")
           + ".", "", f"![{run['name']}]({rel}/{run['name']}.svg)", "",
           "| figure | client | control | devserver |", "|---|---|---|---|"]

    def cell(key, fmt):
        t = tr.get(key)
        return fmt.format(**t) if t else "—"

    out += [
        f"| CPU per encoded frame, mean | {cell('client_ms_per_frame', '{mean:.2f} ms')} | "
        f"{cell('control_ms_per_frame', '{mean:.2f} ms')} | |",
        f"| CPU per encoded frame, slope per hour (± standard error) | {pct(cpf)} | {pct(kpf)} | |",
        f"| client per frame over control per frame, mean and slope per hour | "
        f"{cell('client_over_control', '{mean:.3f}, {slope_pct_per_h:+.2f} % ± {se_pct_per_h:.2f}')} | | |",
        f"| client per frame with the control's part taken out (client = a + b × control + c × t), "
        f"slope c per hour | {cell('client_beside_control', '{slope_pct_per_h:+.2f} % ± {se_pct_per_h:.2f} (b = {sensitivity:.2f})')} | | |",
        f"| CPU, mean (% of one core) | {cell('client_cpu_pct', '{mean:.1f} %')} | "
        f"{cell('control_cpu_pct', '{mean:.1f} %')} | {cell('server_cpu_pct', '{mean:.1f} %')} |",
        f"| CPU, slope per hour | {cell('client_cpu_pct', '{slope_per_h:+.1f} points')} | "
        f"{cell('control_cpu_pct', '{slope_per_h:+.1f} points')} | {cell('server_cpu_pct', '{slope_per_h:+.1f} points')} |",
        f"| resident memory, mean | {cell('client_rss_mb', '{mean:.1f} MB')} | "
        f"{cell('control_rss_mb', '{mean:.1f} MB')} | {cell('server_rss_mb', '{mean:.1f} MB')} |",
        f"| resident memory, slope per hour | {cell('client_rss_mb', '{slope_per_h:+.2f} MB ({slope_pct_per_h:+.2f} %)')} | "
        f"{cell('control_rss_mb', '{slope_per_h:+.2f} MB ({slope_pct_per_h:+.2f} %)')} | "
        f"{cell('server_rss_mb', '{slope_per_h:+.2f} MB ({slope_pct_per_h:+.2f} %)')} |",
        f"| anonymous resident memory, mean | {cell('client_anon_mb', '{mean:.1f} MB')} | "
        f"{cell('control_anon_mb', '{mean:.1f} MB')} | {cell('server_anon_mb', '{mean:.1f} MB')} |",
        f"| anonymous resident memory, slope per hour | {cell('client_anon_mb', '{slope_per_h:+.2f} MB ({slope_pct_per_h:+.2f} %)')} | "
        f"{cell('control_anon_mb', '{slope_per_h:+.2f} MB ({slope_pct_per_h:+.2f} %)')} | "
        f"{cell('server_anon_mb', '{slope_per_h:+.2f} MB ({slope_pct_per_h:+.2f} %)')} |",
        "",
    ]
    if cpf and kpf:
        diff = cpf["slope_pct_per_h"] - kpf["slope_pct_per_h"]
        se = (cpf["se_pct_per_h"] ** 2 + kpf["se_pct_per_h"] ** 2) ** 0.5
        out += [
            f"- Client CPU per encoded frame flat (slope within ±{FLAT_PCT_PER_H:g} % of the mean per hour): "
            f"{yes(abs(cpf['slope_pct_per_h']) <= FLAT_PCT_PER_H)} ({cpf['slope_pct_per_h']:+.2f} %/h).",
            f"- Within the control's slope (client minus control {diff:+.2f} %/h ± {se:.2f}, not steeper "
            f"than the control by more than twice that error): {yes(diff <= 2 * se)}.",
        ]
    own = tr.get("client_beside_control")
    if own:
        out.append(f"- The client's own trend, with the machine's part (the control scaled by b) taken out: "
                   f"{own['slope_pct_per_h']:+.2f} %/h ± {own['se_pct_per_h']:.2f}; flat: "
                   f"{yes(abs(own['slope_pct_per_h']) <= FLAT_PCT_PER_H)}.")
    load = tr.get("load1")
    if load:
        out.append(f"- Machine load (1-minute load average) over the run: mean {load['mean']:.1f}.")
    mem = anon or rss
    if mem:
        out.append(f"- Client memory flat ({'anonymous ' if anon else ''}resident, slope within "
                   f"±{FLAT_PCT_PER_H:g} % per hour): {yes(abs(mem['slope_pct_per_h']) <= FLAT_PCT_PER_H)} "
                   f"({mem['slope_per_h']:+.2f} MB/h, {mem['slope_pct_per_h']:+.2f} %/h).")
    total = run.get("total", {})
    if total:
        lat, fps = run.get("latency_period_median_ms"), run.get("play_fps")
        out.append(
            f"- Playback: {total.get('pictures', '?')} pictures decoded, {total.get('lost', '?')} frame numbers "
            f"missing, {total.get('unreadable', '?')} unreadable stamps; capture-to-picture latency median "
            f"{total.get('latency_median_ms', '?')} ms, 95th percentile {total.get('latency_p95_ms', '?')} ms"
            + (f" (period medians {lat[0]:.0f} to {lat[1]:.0f} ms)" if lat else "")
            + (f"; playback {fps[0]:.1f} to {fps[1]:.1f} fps" if fps else "")
            + (f"; {total['encoded']} video frames encoded" if "encoded" in total else "") + ".")
    name = run["name"]
    raw = [f"[{name}.csv]({rel}/{name}.csv)", f"[{name}-pipeline.csv]({rel}/{name}-pipeline.csv)"]
    if os.path.exists(os.path.join(ROOT, "docs", rel, f"{name}-anon.csv")):
        raw.append(f"[{name}-anon.csv]({rel}/{name}-anon.csv)")
    out += ["", "Raw samples: " + ", ".join(raw) + ".", ""]
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", default=os.path.join(ROOT, "docs", "soak"))
    ap.add_argument("--page", default=os.path.join(ROOT, "docs", "soak.md"))
    args = ap.parse_args()
    runs = []
    for path in glob.glob(os.path.join(args.runs, "*.json")):
        with open(path) as f:
            runs.append(json.load(f))
    runs.sort(key=lambda r: (-r["duration_s"], r["date"]), reverse=False)
    rel = os.path.relpath(args.runs, os.path.dirname(args.page))
    md = [
        "# Soak: long broadcasts with the monitor playing, beside a control",
        "",
        "`scripts/soak.sh` (30 minutes, the quick form) or `scripts/soak.sh --seconds 7200` (two hours)",
        "runs `bench/soak/soak.py`: the synthetic camera (1280x720, 30 fps, H.264 Main at 2500 kbit/s)",
        "and microphone (Speex) are published through the client's encoders and RTMP client",
        "(`vexa_bench_pipeline run`) to `vexa-devserver` (application `live_receiver`), and the same",
        "process plays the stream back from the monitor application `live_zadmin` and decodes every",
        "picture. Beside it runs the control: ffmpeg encoding a fixed two-second clip of the same test",
        "pattern in a loop, paced at 30 fps with the client's x264 settings (veryfast, zerolatency,",
        "Main, no B-frames, 4 threads, 2500 kbit/s). The machine is shared with other engineers'",
        "builds and tests: what moves the control moves the client too, so the client's own trend is",
        "its slope beside the control's. Every few seconds both are read from /proc: CPU time over the",
        "video frames each encoded in that span (the client counts its encoder's output, ffmpeg reports",
        "its progress), resident memory and its anonymous part (the process's own memory; the kernel",
        "may drop mapped library pages from the resident set when the machine runs short).",
        "",
    ]
    findings = os.path.join(args.runs, "findings.md")
    if os.path.exists(findings):
        with open(findings) as f:
            md += [f.read().rstrip(), ""]
    for run in runs:
        md += section(run, rel)
    with open(args.page, "w") as f:
        f.write("\n".join(md))
    print(f"wrote {args.page} from {len(runs)} runs")


if __name__ == "__main__":
    main()
