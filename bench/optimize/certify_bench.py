"""drive_optimize with certify on the optimisation benchmark's model
families: how many lattice calls it proves within 1 s and within 10 s, how
many boxes it bounds, and whether every certified setting costs no more
than the cheapest any peer found.

    /usr/bin/python3 bench/optimize/certify_bench.py --build build
        [--time-limit 10] [--threads 4] [--max-beads 30] [--per-case 1]
        [--no-peers] [--workers 4] [--out DIR]

The models are those of bench_families.py for "levels" and "phases" at
--max-beads beads or fewer (every family, every kind of target). Each is
solved once by drive_optimize with certify and time_limit --time-limit on
--threads threads, one call at a time; "within 1 s" counts the calls whose
whole time (search and proof) was at most 1 s. The peers run first, on
--workers processes of their own: drive_optimize without certify, and
SciPy's least_squares multistart, differential_evolution and
dual_annealing (at most 10 beads for the two global ones), as the
optimisation benchmark runs them. A report, never a test: it checks
nothing, and writes certify_summary.txt and certify_results.json to --out
(default BUILD/bench/optimize).
"""
import argparse
import concurrent.futures as futures
import datetime
import json
import os
import sys
import time
import warnings

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_families as fam  # noqa: E402

GLOBAL_PEER_MAX_BEADS = 10
# A certified cost above a peer's by more than this (relative) is a fault,
# unless it is within drive_optimize's tolerance (of the cost of no drive),
# where a certificate says only that.
SAME_COST = 1e-12
TOLERANCE = 1e-12


def load_drivefit(build):
    sys.path.insert(0, os.path.join(os.path.abspath(build), "python"))
    import drivefit
    return drivefit


def peer_job(job):
    """(model index, method, setting or None) of one peer solve."""
    i, m, method, build = job
    if method == "drive_optimize":
        drivefit = load_drivefit(build)
        r = drivefit.drive_optimize(m["kind"], m["Px"], m["Fx"], m["Py"], m["Fy"], threads=1,
                                    amplitude=m["amplitude"] if m["kind"] == "phases" else None,
                                    rng=np.random.RandomState(1))
        return i, method, [float(v) for v in r.x]
    import scipy_peers
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x, _ = scipy_peers.solve(m, method, 1)
    return i, method, None if x is None else [float(v) for v in x]


def peer_methods(m, with_scipy):
    methods = ["drive_optimize"]
    if with_scipy:
        methods.append("least_squares")
        if m["N"] <= GLOBAL_PEER_MAX_BEADS:
            methods += ["differential_evolution", "dual_annealing"]
    return methods


def group_of(m):
    return "<= 10 beads" if m["N"] <= 10 else "> 10 beads"


def summarise(models, records, context):
    lines = ["drive_optimize certify on the model families (%s)" % context["date"],
             "build %s; %d models; time limit %g s, %d threads a call, one call at a time; "
             "%d processors, load %.1f before, %.1f after; %.1f minutes"
             % (context["build"], len(models), context["time_limit"], context["threads"],
                context["processors"], context["load"][0], context["load"][1], context["minutes"]),
             ""]
    header = "%-7s %-12s %-11s %6s %9s %9s %12s %12s %8s" % (
        "kind", "beads", "targets", "models", "<= 1 s", "<= 10 s", "median nodes", "max nodes", "cheaper")
    lines.append(header)
    lines.append("-" * len(header))
    for kind in fam.DISCRETE:
        for group in ("<= 10 beads", "> 10 beads"):
            for reach in (True, False):
                rs = [r for r in records if models[r["model"]]["kind"] == kind and
                      group_of(models[r["model"]]) == group and models[r["model"]]["reachable"] == reach]
                if not rs:
                    continue
                one = sum(r["certified"] and r["seconds"] <= 1.0 for r in rs)
                ten = sum(r["certified"] and r["seconds"] <= 10.0 for r in rs)
                nodes = [r["nodes"] for r in rs]
                cheaper = sum(r["cost"] < r["search_cost"] for r in rs)
                lines.append("%-7s %-12s %-11s %6d %8.0f%% %8.0f%% %12.3g %12.3g %8d" % (
                    kind, group, "reachable" if reach else "unreachable", len(rs), 100.0 * one / len(rs),
                    100.0 * ten / len(rs), float(np.median(nodes)), float(max(nodes)), cheaper))
    lines.append("")
    lines.append("cheaper: calls where the proof found a setting cheaper than the search's own.")
    faults = [r for r in records if r["certified"] and r["peer_best"] is not None and
              r["cost"] > r["peer_best"] + max(SAME_COST * abs(r["peer_best"]),
                                               TOLERANCE * models[r["model"]]["idle"])]
    below = sum(r["peer_best"] is not None and r["cost"] < r["peer_best"] * (1 - SAME_COST) for r in records)
    lines.append("certified results dearer than a peer's best: %d of %d certified" % (
        len(faults), sum(r["certified"] for r in records)))
    lines.append("results cheaper than every peer's: %d (by more than the tolerance: %d)" % (below, sum(
        r["peer_best"] is not None and r["cost"] < r["peer_best"] - TOLERANCE * models[r["model"]]["idle"]
        for r in records)))
    for r in faults:
        m = models[r["model"]]
        lines.append("  FAULT %s %s %s: %.17g > %.17g" % (m["kind"], m["family"], m["targets"], r["cost"], r["peer_best"]))
    lines.append("")
    lines.append("not certified within %g s:" % context["time_limit"])
    for r in records:
        if not r["certified"]:
            m = models[r["model"]]
            lines.append("  %-7s %-18s %-11s lower bound / cost %.3f, %.3g nodes" % (
                m["kind"], m["family"], m["targets"], r["lower_bound"] / r["cost"] if r["cost"] > 0 else 1.0,
                r["nodes"]))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(fam.ROOT, "build"), help="the build tree to measure")
    ap.add_argument("--out", help="default BUILD/bench/optimize")
    ap.add_argument("--time-limit", type=float, default=10.0)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--max-beads", type=int, default=30)
    ap.add_argument("--per-case", type=int, default=1)
    ap.add_argument("--families", help="only these, e.g. field-1,field-2,rank-one")
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--no-scipy", action="store_true")
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--summary-of", metavar="RESULTS_JSON", help="print the summary of an earlier run")
    args = ap.parse_args()
    if args.summary_of:
        with open(args.summary_of) as f:
            saved = json.load(f)
        print(summarise(saved["models"], saved["records"], saved["context"]))
        return
    build = os.path.abspath(args.build)
    out = os.path.abspath(args.out or os.path.join(build, "bench", "optimize"))
    os.makedirs(out, exist_ok=True)
    drivefit = load_drivefit(build)
    began = time.time()
    load_before = os.getloadavg()[0]

    models = [m for m in fam.build_models(args.per_case, include_1000=False,
                                          only_families=args.families.split(",") if args.families else None)
              if m["kind"] in fam.DISCRETE and m["N"] <= args.max_beads]
    print("%d models" % len(models), file=sys.stderr)

    peer_best = [None] * len(models)
    if not args.no_peers:
        jobs = [(i, m, method, build) for i, m in enumerate(models)
                for method in peer_methods(m, not args.no_scipy)]
        with futures.ProcessPoolExecutor(max_workers=args.workers) as pool:
            for i, method, x in pool.map(peer_job, jobs):
                if x is None:
                    continue
                m = models[i]
                c = fam.exact_cost(m)(fam.drive_of(m["kind"], x, m["amplitude"]))
                if peer_best[i] is None or c < peer_best[i]:
                    peer_best[i] = c
        print("peers: %.0f s" % (time.time() - began), file=sys.stderr)

    records = []
    for i, m in enumerate(models):
        amplitude = m["amplitude"] if m["kind"] == "phases" else None
        search = drivefit.drive_optimize(m["kind"], m["Px"], m["Fx"], m["Py"], m["Fy"], amplitude=amplitude,
                                         threads=args.threads, rng=np.random.RandomState(1))
        t0 = time.perf_counter()
        r = drivefit.drive_optimize(m["kind"], m["Px"], m["Fx"], m["Py"], m["Fy"], amplitude=amplitude,
                                    threads=args.threads, certify=True, time_limit=args.time_limit,
                                    rng=np.random.RandomState(1))
        seconds = time.perf_counter() - t0
        records.append({"model": i, "certified": bool(r.certified), "seconds": seconds, "nodes": int(r.nodes),
                        "cost": float(r.fun), "lower_bound": float(r.lower_bound), "search_cost": float(search.fun),
                        "setting": [float(v) for v in r.x], "peer_best": peer_best[i]})
        print("%-7s %-18s %-11s certified %-5s %7.3f s %12d nodes" % (
            m["kind"], m["family"], m["targets"], r.certified, seconds, r.nodes), file=sys.stderr)

    context = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
               "build": build, "time_limit": args.time_limit, "threads": args.threads,
               "processors": os.cpu_count(), "load": (load_before, os.getloadavg()[0]),
               "minutes": (time.time() - began) / 60}
    text = summarise(models, records, context)
    print(text)
    with open(os.path.join(out, "certify_summary.txt"), "w") as f:
        f.write(text + "\n")
    with open(os.path.join(out, "certify_results.json"), "w") as f:
        json.dump({"context": context, "records": records,
                   "models": [{k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in m.items()
                               if k not in ("Px", "Py", "Fx", "Fy", "A", "b")} for m in models]}, f)


if __name__ == "__main__":
    main()
