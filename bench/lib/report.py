#!/usr/bin/env python3
"""Prints the benchmark table and the ratio lines from sample lines.

Reads lines "sample <pair> <side> <seconds> [key=value ...]" on stdin (other lines pass through);
side is "project" or the peer's name. For each pair, in order of appearance, prints min and
median of each side, a "spread <pair> ..." line (the ratios of single pairs: least, quartiles,
most, and the ratio over each half of the pairs) and then "ratio <pair> <peer median / project
median>" (above 1: the project is faster). Extra key=value figures (cpu_s, rss_kib, ...) are shown as their medians.
"""
import statistics
import sys


def parse(lines):
    pairs = {}
    for line in lines:
        words = line.split()
        if len(words) >= 4 and words[0] == "sample":
            pair, side, seconds = words[1], words[2], float(words[3])
            extras = dict(w.split("=", 1) for w in words[4:] if "=" in w)
            pairs.setdefault(pair, {}).setdefault(side, []).append((seconds, extras))
        else:
            sys.stdout.write(line)
            sys.stdout.flush()
    return pairs


def spread(pair, project, peer):
    """How far one pair's ratio strays from the next: the ratio of each pair of runs (in the order
    they ran) and the medians of the first and the second half of the pairs, which agree once the
    median has settled."""
    each = sorted(b / a for a, b in zip(project, peer) if a > 0)
    if len(each) < 2:
        return
    half = len(each) // 2
    first = statistics.median(project[:half]), statistics.median(peer[:half])
    second = statistics.median(project[half:]), statistics.median(peer[half:])
    quartiles = statistics.quantiles(each, n=4) if len(each) >= 4 else [each[0], statistics.median(each), each[-1]]
    print(f"spread {pair} pairs {len(each)} min {each[0]:.2f} q1 {quartiles[0]:.2f} median {quartiles[1]:.2f}"
          f" q3 {quartiles[2]:.2f} max {each[-1]:.2f} halves {first[1] / first[0]:.2f} {second[1] / second[0]:.2f}")


def report(pairs):
    print(f"{'pair':<30}{'side':<12}{'runs':>5}{'min ms':>12}{'median ms':>12}  other medians")
    ratios = []
    for pair, sides in pairs.items():
        project = sides.get("project", [])
        peers = [s for s in sides if s != "project"]
        for side in ["project"] + peers:
            samples = sides.get(side, [])
            if not samples:
                continue
            times = [s for s, _ in samples]
            keys = sorted({k for _, e in samples for k in e})
            other = "  ".join(
                f"{k} {statistics.median(float(e[k]) for _, e in samples if k in e):g}" for k in keys)
            print(f"{pair:<30}{side:<12}{len(times):>5}{min(times) * 1e3:>12.2f}"
                  f"{statistics.median(times) * 1e3:>12.2f}  {other}")
        if project and peers:
            peer = statistics.median(s for s, _ in sides[peers[0]])
            ratios.append((pair, peer / statistics.median(s for s, _ in project)))
            spread(pair, [s for s, _ in project], [s for s, _ in sides[peers[0]]])
    for pair, value in ratios:
        print(f"ratio {pair} {value:.2f}")
    return 0 if ratios else 1


if __name__ == "__main__":
    sys.exit(report(parse(sys.stdin)))
