#!/usr/bin/env python3
"""Draws a timeline that game_frame_bench recorded (FH_BENCH_TIMELINE=<folder>) as an SVG picture.

One row per thread (the game's frames, the graphics thread, the workload and present threads),
each span a bar coloured by what the thread did or waited on; a tick marks every present. Below
the picture, a table sums each row's spans per kind over the whole file.

    python3 bench/timeline_picture.py timeline_1280_display.tsv picture.svg [--from MS] [--span MS]

--from and --span choose the slice drawn (milliseconds from the window's start; default the first
500 ms); the table always covers the whole file.
"""
import argparse
import collections
import html

COLOURS = {
    "game_frame": "#4c72b0",
    "graphics_task": "#55a868",
    "screen_update": "#8172b2",
    "display_frame": "#55a868",
    "present_draw": "#64b5cd",
    "present": "#000000",
    "gpu_wait": "#c44e52",
    "workload_slot_wait": "#dd8452",
    "present_slot_wait": "#dd8452",
    "present_id_wait": "#937860",
    "workload_id_wait": "#937860",
    "shown_wait": "#da8bc3",
    "rendered_wait": "#da8bc3",
    "target_access_wait": "#ccb974",
    "worker_wait": "#ff9da7",
    "pacing_sleep": "#bbbbbb",
    "swap_chain_wait": "#8c8c8c",
    "work_wait": "#eeeeee",
}
# Spans that lie inside another span of the same thread are drawn as a thinner bar over it.
NESTED = {"gpu_wait", "workload_slot_wait", "present_slot_wait", "target_access_wait", "worker_wait", "present"}
ROWS = ["game", "Gfx Thread", "Vesmer Workload", "Vesmer Present", "Vesmer Idle"]


def row_of(lane, kind):
    if kind == "game_frame":
        return "game"
    return lane


def read(path):
    spans = []
    with open(path, encoding="utf-8") as file:
        for line in file:
            if line.startswith("#") or not line.strip():
                continue
            lane, kind, begin, end, ident = line.rstrip("\n").split("\t")
            spans.append((row_of(lane, kind), kind, int(begin), int(end), ident))
    return spans


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("timeline")
    parser.add_argument("picture")
    parser.add_argument("--from", dest="start", type=float, default=0.0)
    parser.add_argument("--span", type=float, default=500.0)
    args = parser.parse_args()

    spans = read(args.timeline)
    rows = [r for r in ROWS if any(s[0] == r for s in spans)]
    begin_ns = int(args.start * 1e6)
    end_ns = int((args.start + args.span) * 1e6)
    left, width, row_height, top = 130, 1400, 34, 30
    scale = width / (end_ns - begin_ns)

    out = []
    height = top + row_height * len(rows) + 60 + 18 * (len(COLOURS) // 4 + 1)
    out.append(f'<svg xmlns="http://www.w3.org/2000/svg" width="{left + width + 20}" height="{height}" '
               'font-family="sans-serif" font-size="11">')
    out.append(f'<text x="{left}" y="16">{html.escape(args.timeline)}: {args.start:g} to '
               f'{args.start + args.span:g} ms</text>')
    for ms in range(0, int(args.span) + 1, 50 if args.span > 200 else 10):
        x = left + ms * 1e6 * scale
        out.append(f'<line x1="{x:.1f}" y1="{top}" x2="{x:.1f}" y2="{top + row_height * len(rows)}" '
                   'stroke="#dddddd"/>')
        out.append(f'<text x="{x:.1f}" y="{top + row_height * len(rows) + 12}" text-anchor="middle">'
                   f'{args.start + ms:g}</text>')
    for index, row in enumerate(rows):
        y = top + index * row_height
        out.append(f'<text x="4" y="{y + row_height / 2 + 4}">{html.escape(row)}</text>')
        # Outer spans first: a thread records a nested span before the one around it.
        for lane, kind, begin, end, ident in sorted(spans, key=lambda s: s[1] in NESTED):
            if lane != row or end <= begin_ns or begin >= end_ns:
                continue
            x0 = left + (max(begin, begin_ns) - begin_ns) * scale
            x1 = left + (min(end, end_ns) - begin_ns) * scale
            nested = kind in NESTED
            bar_y = y + (row_height * 0.45 if nested else 4)
            bar_h = row_height * 0.45 if nested else row_height - 8
            colour = COLOURS.get(kind, "#999999")
            if kind == "present":
                out.append(f'<line x1="{x0:.2f}" y1="{y}" x2="{x0:.2f}" y2="{y + row_height}" stroke="#000" '
                           'stroke-width="1.5"/>')
                continue
            out.append(f'<rect x="{x0:.2f}" y="{bar_y:.1f}" width="{max(x1 - x0, 0.5):.2f}" height="{bar_h:.1f}" '
                       f'fill="{colour}"><title>{kind} {ident}: {(end - begin) / 1e6:.2f} ms</title></rect>')
    legend_y = top + row_height * len(rows) + 34
    for i, (kind, colour) in enumerate(COLOURS.items()):
        x = left + (i % 4) * 300
        y = legend_y + (i // 4) * 18
        out.append(f'<rect x="{x}" y="{y - 10}" width="12" height="12" fill="{colour}" stroke="#888"/>')
        out.append(f'<text x="{x + 18}" y="{y}">{kind}</text>')
    out.append("</svg>")
    with open(args.picture, "w", encoding="utf-8") as file:
        file.write("\n".join(out))

    totals = collections.defaultdict(float)
    counts = collections.Counter()
    last = max((s[3] for s in spans), default=0)
    for lane, kind, begin, end, _ in spans:
        totals[(lane, kind)] += (end - begin) / 1e6
        counts[(lane, kind)] += 1
    print(f"{'thread':<18}{'kind':<22}{'spans':>8}{'ms':>12}{'share':>8}")
    for (lane, kind), total in sorted(totals.items()):
        print(f"{lane:<18}{kind:<22}{counts[(lane, kind)]:>8}{total:>12.1f}{total / (last / 1e6):>8.1%}")


if __name__ == "__main__":
    main()
