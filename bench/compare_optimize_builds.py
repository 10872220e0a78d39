#!/usr/bin/python3
"""drive_optimize of two builds on the same model families, in one run.

Runs build/bench/drivefit_optimize_families of a base build and of this one
case by case, one after the other (so both see the same load), and prints
per case the hit rate of each and the ratio of their median times. A hit:
cost <= 1e-6 x the cost of no drive for targets of a known setting, else
within 1e-6 (relative) of the lowest cost either build found, or within
1e-9 x the cost of no drive of it (noisy targets that are still reachable).

    /usr/bin/python3 bench/compare_optimize_builds.py BASE_BINARY NEW_BINARY
        [--runs R] [--threads T] [--match PART] [--reference]
"""
import argparse
import os
import statistics
import subprocess
import sys


def run(binary, runs, threads, case, reference):
    env = dict(os.environ, REFERENCE="1" if reference else "0")
    out = subprocess.run([binary, str(runs), str(threads), case], capture_output=True, text=True,
                         env=env, check=True).stdout
    rows = []
    for line in out.splitlines():
        f = line.split()
        rows.append({"cost": float(f[5]), "idle": float(f[6]), "ref": float(f[7]), "ms": float(f[8]),
                     "targets": f[3].split("/")[0], "stop": f[10]})
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("base")
    ap.add_argument("new")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--match", default="")
    ap.add_argument("--reference", action="store_true", help="the new build's 256 starts as a reference too")
    a = ap.parse_args()
    cases = subprocess.run([a.new, "1", "1", "list"], capture_output=True, text=True,
                           check=True).stdout.split()
    cases = [c for c in cases if a.match in c]
    print(f"{'case':34s} {'base hit':>8s} {'new hit':>8s} {'base ms':>9s} {'new ms':>9s} {'speed-up':>8s}")
    totals = {"base": [0, 0], "new": [0, 0]}
    for case in cases:
        base = run(a.base, a.runs, a.threads, case, False)
        new = run(a.new, a.runs, a.threads, case, a.reference)
        hits = {}
        for name, rows in (("base", base), ("new", new)):
            h = 0
            for j, r in enumerate(rows):
                if r["targets"] in ("known", "active"):
                    ok = r["cost"] <= 1e-6 * r["idle"]
                else:
                    best = min(base[j]["cost"], new[j]["cost"], new[j]["ref"])
                    ok = r["cost"] <= best + 1e-6 * abs(best) + 1e-9 * r["idle"]
                h += ok
            hits[name] = 100.0 * h / len(rows)
            totals[name][0] += h
            totals[name][1] += len(rows)
        mb = statistics.median(r["ms"] for r in base)
        mn = statistics.median(r["ms"] for r in new)
        print(f"{case:34s} {hits['base']:7.0f}% {hits['new']:7.0f}% {mb:9.3f} {mn:9.3f} {mb / mn:7.1f}x")
        sys.stdout.flush()
    for name in ("base", "new"):
        h, n = totals[name]
        print(f"{name}: {h} hits of {n} solves ({100.0 * h / max(n, 1):.1f} %)")


if __name__ == "__main__":
    main()
