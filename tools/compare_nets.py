#!/usr/bin/env python3
"""Compares two outputs of `pelkor_bench_fill_scenes --nets`: per scene,
whether statuses, solves and net size match, how far the outcome value
moved, and the largest move of a control point coordinate relative to the
net's size."""
import sys


def read(path):
    scenes, lines = {}, open(path).read().splitlines()
    i = 0
    while i < len(lines):
        head = lines[i]
        name = head.split()[0]
        values = []
        if i + 1 < len(lines) and lines[i + 1].startswith(("0x", "-0x")):
            values = [float.fromhex(v) for v in lines[i + 1].split()]
            i += 1
        scenes[name] = (head, values)
        i += 1
    return scenes


a, b = read(sys.argv[1]), read(sys.argv[2])
worst = 0.0
for name, (head_a, net_a) in a.items():
    head_b, net_b = b.get(name, ("missing", []))
    fields_a, fields_b = head_a.split(), head_b.split()
    # The outcome value follows "outcome s/e"; the hash ends the line.
    value_at = fields_a.index("outcome") + 2
    same_head = (fields_a[:value_at] + fields_a[value_at + 1:-1]
                 == fields_b[:value_at] + fields_b[value_at + 1:-1])
    value_a, value_b = float.fromhex(fields_a[value_at]), float.fromhex(fields_b[value_at])
    value_move = abs(value_a - value_b) / (abs(value_a) or 1.0)
    if len(net_a) != len(net_b) or not net_a:
        print(f"{name:18} shape differs" if net_a != net_b else f"{name:18} no net")
        continue
    size = max(abs(v) for v in net_a) or 1.0
    move = max(abs(x - y) for x, y in zip(net_a, net_b)) / size
    worst = max(worst, move)
    print(f"{name:18} {'same' if net_a == net_b else 'moved'} relative move {move:.3e}"
          f"  outcome value move {value_move:.1e}"
          f"{'' if same_head else '  STATUS/SOLVES/NET DIFFER'}")
print(f"largest relative move {worst:.3e}")
