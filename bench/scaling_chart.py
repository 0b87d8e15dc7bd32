#!/usr/bin/env python3
"""Draws the TSV of bench/scaling.sh as an SVG chart: one panel a document, the speed-up of each
input size (wall time of --jobs 1 over that of --jobs N, the medians of the rounds) against N,
with the ideal line. Standard library only.

    python3 bench/scaling_chart.py scaling.tsv docs/bench/parallel-scaling.svg
"""
import csv
import sys
from xml.sax.saxutils import escape

PANEL_W, PANEL_H = 360, 280
LEFT, RIGHT, TOP, BOTTOM = 50, 20, 40, 50
JOBS = [1, 2, 4, 8]
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"]
TITLES = {"record": "Record document (pretty JSON)", "array": "Top-level array to JSON Lines"}


def main(tsv_path, svg_path):
    rows = list(csv.DictReader(open(tsv_path, encoding="utf-8"), delimiter="\t"))
    documents = list(dict.fromkeys(row["document"] for row in rows))
    sizes = list(dict.fromkeys(row["size"] for row in rows))
    top = max(8.0, max(1.0 / float(row["ratio"]) for row in rows))
    width = len(documents) * (PANEL_W + LEFT + RIGHT)
    height = PANEL_H + TOP + BOTTOM + 20 * len(sizes)
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>']
    for d, document in enumerate(documents):
        x0 = d * (PANEL_W + LEFT + RIGHT) + LEFT
        y0 = TOP

        def px(jobs):
            return x0 + (JOBS.index(jobs)) * PANEL_W / (len(JOBS) - 1)

        def py(speed_up):
            return y0 + PANEL_H - (speed_up - 1) * PANEL_H / (top - 1)

        out.append(f'<text x="{x0 + PANEL_W / 2}" y="{y0 - 15}" text-anchor="middle" '
                   f'font-weight="bold">{escape(TITLES.get(document, document))}</text>')
        for level in range(1, int(top) + 1):
            y = py(level)
            out.append(f'<line x1="{x0}" y1="{y}" x2="{x0 + PANEL_W}" y2="{y}" stroke="#ddd"/>')
            out.append(f'<text x="{x0 - 8}" y="{y + 4}" text-anchor="end">{level}×</text>')
        for jobs in JOBS:
            x = px(jobs)
            out.append(f'<line x1="{x}" y1="{y0}" x2="{x}" y2="{y0 + PANEL_H}" stroke="#eee"/>')
            out.append(f'<text x="{x}" y="{y0 + PANEL_H + 18}" text-anchor="middle">{jobs}</text>')
        out.append(f'<text x="{x0 + PANEL_W / 2}" y="{y0 + PANEL_H + 36}" '
                   f'text-anchor="middle">--jobs</text>')
        ideal = " ".join(f"{px(j)},{py(min(j, top))}" for j in JOBS)
        out.append(f'<polyline points="{ideal}" fill="none" stroke="#999" '
                   f'stroke-dasharray="4 4"/>')
        for s, size in enumerate(sizes):
            colour = COLOURS[s % len(COLOURS)]
            points = []
            for row in rows:
                if row["document"] == document and row["size"] == size:
                    points.append((px(int(row["jobs"])), py(1.0 / float(row["ratio"]))))
            out.append('<polyline points="' + " ".join(f"{x:.1f},{y:.1f}" for x, y in points) +
                       f'" fill="none" stroke="{colour}" stroke-width="2"/>')
            for x, y in points:
                out.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="3" fill="{colour}"/>')
            ly = y0 + PANEL_H + 52 + 18 * s
            out.append(f'<line x1="{x0}" y1="{ly - 4}" x2="{x0 + 24}" y2="{ly - 4}" '
                       f'stroke="{colour}" stroke-width="2"/>')
            out.append(f'<text x="{x0 + 30}" y="{ly}">{escape(size)}B input</text>')
        out.append(f'<text x="{x0 + 130}" y="{y0 + PANEL_H + 52}" fill="#777">- - ideal '
                   f'(N×)</text>')
        out.append(f'<text transform="translate({x0 - 38},{y0 + PANEL_H / 2}) rotate(-90)" '
                   f'text-anchor="middle">speed-up over --jobs 1 (wall)</text>')
    out.append("</svg>")
    with open(svg_path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: scaling_chart.py SCALING_TSV OUTPUT_SVG")
    main(sys.argv[1], sys.argv[2])
