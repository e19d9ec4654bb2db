#!/usr/bin/env python3
"""Plots the samples of broadcast_adapt as one SVG: per quality mode, the send buffer and its
buffer time beside the lag of the unadapted ffmpeg publisher (top), and the picture quality and
frame rate (bottom). Standard library only.

    plot.py SAMPLES.csv EVENTS.csv OUT.svg [SUMMARY.txt]
"""
import csv
import sys
from xml.sax.saxutils import escape

W, PANEL_H, GAP, LEFT, RIGHT, TOP = 900, 150, 34, 60, 60, 40
COLOURS = {"L": "#d62728", "T": "#7f7f7f", "lag": "#1f77b4", "q": "#2ca02c", "f": "#9467bd"}


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def load(samples_path, events_path):
    modes = {}
    with open(samples_path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            modes.setdefault(row["mode"], []).append(row)
    events = {}
    with open(events_path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            events.setdefault(row["mode"], []).append((number(row["t_s"]), row["text"]))
    return modes, events


def polyline(points, x_of, y_of, colour, dash=""):
    runs, run = [], []
    for x, y in points:
        if y is None:
            if run:
                runs.append(run)
            run = []
        else:
            run.append(f"{x_of(x):.1f},{y_of(y):.1f}")
    if run:
        runs.append(run)
    style = f' stroke-dasharray="{dash}"' if dash else ""
    return "".join(f'<polyline fill="none" stroke="{colour}" stroke-width="1.6"{style} points="{" ".join(r)}"/>'
                   for r in runs)


def panel(out, y0, rows, t_max, series, y_max, label_left, label_right=None, right_max=None, right_series=()):
    x_of = lambda t: LEFT + (W - LEFT - RIGHT) * t / t_max
    y_of = lambda v, m=y_max: y0 + PANEL_H - PANEL_H * min(v, m) / m
    out.append(f'<rect x="{LEFT}" y="{y0}" width="{W - LEFT - RIGHT}" height="{PANEL_H}" fill="none" stroke="#ccc"/>')
    for i in range(0, 5):
        v = y_max * i / 4
        out.append(f'<text x="{LEFT - 6}" y="{y_of(v) + 4:.1f}" font-size="10" text-anchor="end">{v:g}</text>')
        if right_max:
            rv = right_max * i / 4
            out.append(f'<text x="{W - RIGHT + 6}" y="{y_of(v) + 4:.1f}" font-size="10">{rv:g}</text>')
    out.append(f'<text x="14" y="{y0 + PANEL_H / 2}" font-size="11" transform="rotate(-90 14 {y0 + PANEL_H / 2})" '
               f'text-anchor="middle">{escape(label_left)}</text>')
    if label_right:
        out.append(f'<text x="{W - 14}" y="{y0 + PANEL_H / 2}" font-size="11" '
                   f'transform="rotate(90 {W - 14} {y0 + PANEL_H / 2})" text-anchor="middle">{escape(label_right)}</text>')
    for key, dash in series:
        pts = [(number(r["t_s"]), number(r[key])) for r in rows]
        out.append(polyline(pts, x_of, y_of, COLOURS[key[0] if key != "ffmpeg_lag_s" else "lag"], dash))
    for key in right_series:
        pts = [(number(r["t_s"]), None if number(r[key]) is None else number(r[key]) * y_max / right_max)
               for r in rows]
        out.append(polyline(pts, x_of, y_of, COLOURS[key]))
    return x_of


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    modes, events = load(sys.argv[1], sys.argv[2])
    summary = open(sys.argv[4], encoding="utf-8").read().splitlines() if len(sys.argv) > 4 else []
    t_max = max(number(r["t_s"]) or 0 for rows in modes.values() for r in rows)
    t_max = max(10, (int(t_max / 10) + 1) * 10)
    height = TOP + len(modes) * (2 * PANEL_H + 3 * GAP) + 60
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{height}" font-family="sans-serif">',
           '<rect width="100%" height="100%" fill="white"/>',
           f'<text x="{LEFT}" y="22" font-size="14">Uplink 3000 → 800 kbit/s during a 720p broadcast: adaptive '
           f'client vs ffmpeg at a fixed 2500 kbit/s</text>']
    y = TOP
    for mode, rows in modes.items():
        drop = next((s for s in summary if s.startswith(mode + ":")), "")
        lmax = max([number(r["L_s"]) or 0 for r in rows] + [number(r["T_s"]) or 0 for r in rows] +
                   [number(r["ffmpeg_lag_s"]) or 0 for r in rows] + [5])
        lmax = (int(lmax / 5) + 1) * 5
        out.append(f'<text x="{LEFT}" y="{y + 12}" font-size="13" font-weight="bold">{escape(mode)} priority</text>')
        x_of = panel(out, y + 18, rows, t_max, [("L_s", ""), ("T_s", "4 3"), ("ffmpeg_lag_s", "")], lmax,
                     "seconds")
        drop_t = None
        if drop and "drop at " in drop:
            drop_t = number(drop.split("drop at ")[1].split(" s")[0])
        if drop_t is not None:
            out.append(f'<line x1="{x_of(drop_t):.1f}" y1="{y + 18}" x2="{x_of(drop_t):.1f}" '
                       f'y2="{y + 18 + 2 * PANEL_H + GAP}" stroke="#000" stroke-dasharray="2 3"/>')
            out.append(f'<text x="{x_of(drop_t) + 4:.1f}" y="{y + 30}" font-size="10">800 kbit/s</text>')
        y2 = y + 18 + PANEL_H + GAP
        panel(out, y2, rows, t_max, [("q", "")], 100, "quality", "fps", 30, ["f"])
        for t, text in events.get(mode, []):
            if t is None:
                continue
            out.append(f'<line x1="{x_of(t):.1f}" y1="{y2 + PANEL_H}" x2="{x_of(t):.1f}" y2="{y2 + PANEL_H + 6}" '
                       f'stroke="#555"><title>{escape(text)}</title></line>')
        for i in range(0, int(t_max) + 1, 10):
            out.append(f'<text x="{x_of(i):.1f}" y="{y2 + PANEL_H + 18}" font-size="10" text-anchor="middle">{i}s</text>')
        y = y2 + PANEL_H + 2 * GAP
    legend = [("L", "client send buffer L"), ("T", "client buffer time T (dashed)"), ("lag", "ffmpeg lag behind real time"),
              ("q", "client picture quality q"), ("f", "client frame rate f")]
    x = LEFT
    for key, text in legend:
        out.append(f'<rect x="{x}" y="{height - 30}" width="12" height="4" fill="{COLOURS[key]}"/>')
        out.append(f'<text x="{x + 16}" y="{height - 25}" font-size="11">{escape(text)}</text>')
        x += 170
    out.append("</svg>")
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
