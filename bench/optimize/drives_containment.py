#!/usr/bin/python3
"""The kind "drives" against the kinds it contains, on the same targets.

    /usr/bin/python3 bench/optimize/drives_containment.py [--build DIR] [--seeds S] [--max-beads N]

Every model of the benchmark's families (bench_families.py, the quick set:
every kind's targets) is solved by drive_optimize as "drives", "amplitudes"
and "angles" (at the model's amplitude) with the same seeds, through the
Python module of the build. Prints, per family, the solves where "drives"
cost more than the best of the other two (beyond a relative 1e-12, the
rounding of its rim, and above the default tolerance, 1e-12 x the cost of
no drive, within which both have met the targets), those where it cost strictly less, and the median
time per solve of "drives" over that of "angles" on one thread. A report,
not a test.
"""
import argparse
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_families as fam  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(fam.ROOT, "build"))
    ap.add_argument("--seeds", type=int, default=2)
    ap.add_argument("--max-beads", type=int, default=100)
    args = ap.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import drivefit

    models = [m for m in fam.build_models(1, targets=fam.TARGETS, include_1000=False)
              if m["A"] is None and m["N"] <= args.max_beads]
    rows = {}
    for m in models:
        arrays = dict(Px=m["Px"], Fx=m["Fx"], Py=m["Py"], Fy=m["Fy"])
        for seed in range(1, args.seeds + 1):
            def solve(kind, **extra):
                began = time.perf_counter()
                r = drivefit.drive_optimize(kind, **arrays, threads=1, rng=np.random.RandomState(seed), **extra)
                return r.fun, time.perf_counter() - began
            drives, t_drives = solve("drives", amplitude=m["amplitude"])
            angles, t_angles = solve("angles", amplitude=m["amplitude"])
            best = angles
            if m["amplitude"] == 10.0:
                best = min(best, solve("amplitudes")[0])
            row = rows.setdefault(m["family"], {"solves": 0, "dearer": 0, "cheaper": 0, "ratios": []})
            row["solves"] += 1
            # Within drive_optimize's default tolerance both have met the targets.
            tolerance = 1e-12 * m["idle"]
            dearer = drives > best * (1 + 1e-12) and drives > tolerance
            if dearer and os.environ.get("SHOW_DEARER"):
                print(m["kind"], m["family"], m["targets"], seed, drives, best, m["idle"])
            row["dearer"] += dearer
            row["cheaper"] += drives < best * (1 - 1e-9)
            row["ratios"].append(t_drives / t_angles)
    print("%-20s %7s %7s %8s %24s" % ("family", "solves", "dearer", "cheaper", "time drives / angles"))
    total = dearer = 0
    for family in fam.FAMILY_NAMES:
        if family in rows:
            r = rows[family]
            total += r["solves"]
            dearer += r["dearer"]
            print("%-20s %7d %7d %8d %24.2f" % (family, r["solves"], r["dearer"], r["cheaper"], np.median(r["ratios"])))
    print("drives dearer than the best of amplitudes and angles in %d of %d solves" % (dearer, total))


if __name__ == "__main__":
    main()
