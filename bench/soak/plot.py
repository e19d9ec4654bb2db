#!/usr/bin/env python3
"""Draws one soak run (bench/soak/soak.py) as OUT/NAME.svg and writes its figures to
OUT/NAME.json: least-squares slopes after the warm-up of the client's CPU per encoded frame and
resident memory, and the same of the control (a fixed encode in a loop) that tells the shared
machine's drift from the client's own. bench/soak/page.py turns the figures into docs/soak.md.

    bench/soak/plot.py --samples NAME.csv --pipeline NAME-pipeline.csv --out DIR --name NAME
        [--seconds N] [--exit RC] [--total k=v ...] [--exclude FROM-TO ...]

--exclude leaves out samples taken in that span (seconds from the start), e.g. while perf
recorded the client, which costs it CPU; OUT/NAME-excluded.txt adds spans, one "FROM-TO why"
a line, written beside a running soak.
"""

import argparse
import csv
import datetime
import json
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "report"))
import machine  # noqa: E402

WARM_UP_S = 60  # allocator pools and codec buffers fill in the first minute


def fit(xs, ys):
    """Least-squares slope, intercept and the slope's standard error."""
    n = len(xs)
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    if n < 3 or sxx == 0:
        return 0.0, my, 0.0
    b = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx
    a = my - b * mx
    resid = sum((y - a - b * x) ** 2 for x, y in zip(xs, ys))
    return b, a, math.sqrt(resid / (n - 2) / sxx)


def solve(a, b):
    """Solves the small system a x = b (Gauss-Jordan with pivoting); None when singular."""
    n = len(b)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        if abs(m[p][c]) < 1e-12:
            return None
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


def trend_beside(client, control):
    """client = a + b * control + c * t over the samples both have: c is the client's own
    trend once what the machine does to the control (scaled by b) is taken out."""
    at = dict(control)
    pts = [(t, y, at[t]) for t, y in client if t in at]
    if len(pts) < 10:
        return None
    rows = [[1.0, k, t] for t, _, k in pts]
    ys = [y for _, y, _ in pts]
    xtx = [[sum(r[i] * r[j] for r in rows) for j in range(3)] for i in range(3)]
    xty = [sum(r[i] * y for r, y in zip(rows, ys)) for i in range(3)]
    coef = solve(xtx, xty)
    if coef is None:
        return None
    resid = sum((y - sum(c * x for c, x in zip(coef, r))) ** 2 for r, y in zip(rows, ys))
    sigma2 = resid / (len(pts) - 3)
    col = solve(xtx, [0.0, 0.0, 1.0])  # third column of the inverse
    se = math.sqrt(sigma2 * col[2]) if col and col[2] > 0 else 0.0
    mean = statistics.fmean(ys)
    return {"n": len(pts), "mean": mean, "sensitivity": coef[1],
            "slope_per_h": coef[2] * 3600, "slope_pct_per_h": coef[2] * 3600 * 100 / mean,
            "se_pct_per_h": se * 3600 * 100 / mean}


def trend(points):
    """Figures of one series [(t, y)]: mean, slope per hour, the same in % of the mean."""
    if len(points) < 3:
        return None
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    b, a, se = fit(xs, ys)
    mean = statistics.fmean(ys)
    pct = 100 * 3600 / mean if mean else 0.0
    return {"n": len(points), "mean": mean, "median": statistics.median(ys),
            "slope_per_h": b * 3600, "slope_pct_per_h": b * pct, "se_pct_per_h": se * pct,
            "first": a + b * xs[0], "last": a + b * xs[-1], "t0": xs[0], "t1": xs[-1]}


def series(rows, key, excluded):
    out = []
    for r in rows:
        v = r.get(key, "")
        if v in ("", None) or excluded(float(r["t_s"])):
            continue
        out.append((float(r["t_s"]), float(v)))
    return out


def per_frame(rows, who, excluded):
    """CPU milliseconds per encoded frame between consecutive samples."""
    out = []
    for prev, cur in zip(rows, rows[1:]):
        if f"{who}_frames" not in cur or cur[f"{who}_frames"] in ("", None):
            return []
        frames = int(cur[f"{who}_frames"]) - int(prev[f"{who}_frames"])
        t = float(cur["t_s"])
        if frames <= 0 or excluded(float(prev["t_s"])) or excluded(t):
            continue
        out.append((t, 1000 * (float(cur[f"{who}_cpu_s"]) - float(prev[f"{who}_cpu_s"])) / frames))
    return out


def polyline(points, x0, y0, w, h, xmax, ymax, colour, dash=""):
    pts = " ".join(f"{x0 + w * x / xmax:.1f},{y0 + h - h * min(y, ymax) / ymax:.1f}" for x, y in points)
    extra = f' stroke-dasharray="{dash}"' if dash else ""
    width = "2" if dash else "1"
    return f'<polyline fill="none" stroke="{colour}" stroke-width="{width}"{extra} points="{pts}"/>'


def panel(title, lines, x0, y0, w, h, xmax, unit, ymax=None):
    values = [y for _, pts, _, _ in lines for _, y in pts]
    ymax = ymax or (max(values + [1]) * 1.15)
    out = [f'<rect x="{x0}" y="{y0}" width="{w}" height="{h}" fill="none" stroke="#888"/>',
           f'<text x="{x0}" y="{y0 - 8}" font-size="13">{title}</text>']
    for i in range(5):
        y = ymax * i / 4
        yy = y0 + h - h * i / 4
        out.append(f'<line x1="{x0}" y1="{yy:.1f}" x2="{x0 + w}" y2="{yy:.1f}" stroke="#eee"/>')
        out.append(f'<text x="{x0 - 6}" y="{yy + 4:.1f}" font-size="10" text-anchor="end">{y:.3g}</text>')
    for i in range(7):
        t = xmax * i / 6
        xx = x0 + w * i / 6
        out.append(f'<text x="{xx:.1f}" y="{y0 + h + 14}" font-size="10" text-anchor="middle">{t / 60:.0f} min</text>')
    out.append(f'<text x="{x0 - 44}" y="{y0 + h / 2}" font-size="10" transform="rotate(-90 {x0 - 44} {y0 + h / 2})" '
               f'text-anchor="middle">{unit}</text>')
    for k, (name, pts, colour, dash) in enumerate(lines):
        if pts:
            out.append(polyline(pts, x0, y0, w, h, xmax, ymax, colour, dash))
        out.append(f'<text x="{x0 + w - 4}" y="{y0 + 14 + 13 * k}" font-size="11" fill="{colour}" '
                   f'text-anchor="end">{name}</text>')
    return out


def fit_line(tr):
    return [(tr["t0"], tr["first"]), (tr["t1"], tr["last"])] if tr else []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--samples", required=True)
    ap.add_argument("--pipeline", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--name", required=True)
    ap.add_argument("--seconds", type=int, default=0)
    ap.add_argument("--exit", type=int, default=0)
    ap.add_argument("--total", action="append", default=[])
    ap.add_argument("--exclude", action="append", default=[])
    ap.add_argument("--date", default=datetime.date.today().isoformat())
    args = ap.parse_args()
    with open(args.samples) as f:
        rows = list(csv.DictReader(f))
    with open(args.pipeline) as f:
        reports = list(csv.DictReader(f))
    if len(rows) < 3:
        sys.exit("too few samples")
    # Anonymous memory sampled beside a run that did not record it.
    anon_file = os.path.join(args.out, f"{args.name}-anon.csv")
    if "client_anon_kb" not in rows[0] and os.path.exists(anon_file):
        with open(anon_file) as f:
            anon_rows = list(csv.DictReader(f))
    else:
        anon_rows = rows
    total = dict(kv.split("=", 1) for kv in args.total)
    excluded_file = os.path.join(args.out, f"{args.name}-excluded.txt")
    if os.path.exists(excluded_file):
        with open(excluded_file) as f:
            args.exclude += [line.split()[0] for line in f if line.strip()]
    spans = [tuple(float(x) for x in e.split("-", 1)) for e in args.exclude]

    def excluded(t):
        return t < WARM_UP_S or any(a <= t <= b for a, b in spans)

    def kb_to_mb(points):
        return [(t, y / 1024) for t, y in points]

    s = {
        "client_ms_per_frame": per_frame(rows, "client", excluded),
        "control_ms_per_frame": per_frame(rows, "control", excluded),
        "client_rss_mb": kb_to_mb(series(rows, "client_rss_kb", excluded)),
        "control_rss_mb": kb_to_mb(series(rows, "control_rss_kb", excluded)),
        "server_rss_mb": kb_to_mb(series(rows, "server_rss_kb", excluded)),
        "client_anon_mb": kb_to_mb(series(anon_rows, "client_anon_kb", excluded)),
        "control_anon_mb": kb_to_mb(series(anon_rows, "control_anon_kb", excluded)),
        "server_anon_mb": kb_to_mb(series(anon_rows, "server_anon_kb", excluded)),
        "client_cpu_pct": series(rows, "client_cpu_pct", excluded),
        "control_cpu_pct": series(rows, "control_cpu_pct", excluded),
        "server_cpu_pct": series(rows, "server_cpu_pct", excluded),
        "load1": series(rows, "load1", excluded),
    }
    # The client's cost in units of the control's over the same span: what the machine does to
    # both cancels out.
    control_at = dict(s["control_ms_per_frame"])
    s["client_over_control"] = [(t, y / control_at[t]) for t, y in s["client_ms_per_frame"]
                                if control_at.get(t)]
    trends = {k: trend(v) for k, v in s.items()}
    trends["client_beside_control"] = trend_beside(s["client_ms_per_frame"], s["control_ms_per_frame"])
    lat = [float(r["latency_median_ms"]) for r in reports if float(r.get("latency_median_ms") or -1) >= 0]
    fps = [float(r["play_fps"]) for r in reports if r.get("play_fps")]
    t_end = float(rows[-1]["t_s"])
    summary = {
        "name": args.name, "date": args.date, "machine": machine.describe(),
        "planned_s": args.seconds, "duration_s": t_end, "samples": len(rows), "exit": args.exit,
        "interval_s": round(t_end / max(len(rows) - 1, 1), 1), "warm_up_s": WARM_UP_S,
        "excluded": args.exclude, "total": total, "trends": trends,
        "latency_period_median_ms": [min(lat), max(lat)] if lat else None,
        "play_fps": [min(fps), max(fps)] if fps else None,
    }
    with open(os.path.join(args.out, f"{args.name}.json"), "w") as f:
        json.dump(summary, f, indent=1)

    xmax = max(t_end, 1)
    blue, orange, green, red = "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728"
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="860" height="820" font-family="sans-serif">',
           '<rect width="100%" height="100%" fill="white"/>']
    cpf, kpf = trends["client_ms_per_frame"], trends["control_ms_per_frame"]
    lines = [("client", s["client_ms_per_frame"], blue, ""), ("control (fixed x264 encode)", s["control_ms_per_frame"], orange, "")]
    if cpf:
        lines.append((f"client fit {cpf['slope_pct_per_h']:+.2f} %/h", fit_line(cpf), red, "6 4"))
    if kpf:
        lines.append((f"control fit {kpf['slope_pct_per_h']:+.2f} %/h", fit_line(kpf), "#8c564b", "6 4"))
    top = max([y for _, y in s["client_ms_per_frame"]] + [1])
    svg += panel("CPU per encoded frame (ms), after the warm-up", lines, 70, 40, 760, 220, xmax, "ms/frame",
                 ymax=min(top, 3 * (cpf["median"] if cpf else top)) * 1.1)
    rss = trends["client_rss_mb"]
    svg += panel("Resident memory (MB)", [
        ("client (publish 1280x720 + monitor playback)", s["client_rss_mb"], blue, ""),
        (f"client fit {rss['slope_per_h']:+.2f} MB/h" if rss else "client fit", fit_line(rss), red, "6 4"),
        ("control", s["control_rss_mb"], orange, ""),
        ("devserver", s["server_rss_mb"], green, ""),
        ("client, anonymous part", s["client_anon_mb"], "#9467bd", "")], 70, 320, 760, 200, xmax, "MB")
    svg += panel(f"CPU (% of one core, per {summary['interval_s']:g} s)", [
        ("client", s["client_cpu_pct"], blue, ""), ("control", s["control_cpu_pct"], orange, ""),
        ("devserver", s["server_cpu_pct"], green, "")], 70, 580, 760, 200, xmax, "%")
    svg.append("</svg>")
    with open(os.path.join(args.out, f"{args.name}.svg"), "w") as f:
        f.write("\n".join(svg) + "\n")
    if cpf:
        print(f"{args.name}: client {cpf['slope_pct_per_h']:+.2f} %/h of {cpf['mean']:.2f} ms/frame"
              + (f", control {kpf['slope_pct_per_h']:+.2f} %/h of {kpf['mean']:.2f} ms/frame" if kpf else "")
              + (f", client RSS {rss['slope_pct_per_h']:+.2f} %/h" if rss else ""))


if __name__ == "__main__":
    main()
