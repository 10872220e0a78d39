#!/usr/bin/python3
"""drive_optimize against general optimisers and the five searches.

Builds the models in Octave (make_models.m, drive_field_model's physics),
times drive_optimize and the five searches on them in Octave
(run_plugins.m), then SciPy's dual_annealing, differential_evolution (with
and without integrality) and Nelder-Mead from random starts on the same
matrices with one shared cost, all in this one run. Prints hit rates and
median times per solve, the speed ratios, and writes a plot of the cost
reached against the time taken.

    /usr/bin/python3 bench/optimize/drive_optimize_bench.py [--out DIR] [--per-case K]
        [--runs R] [--peer-runs P] [--workers W] [--sizes 5,10,30,100]
"""
import argparse
import concurrent.futures as futures
import os
import subprocess
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np
import scipy.io
from scipy import optimize

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WEIGHT = 3.339997057833991e-11
KINDS = ("levels", "amplitudes", "phases", "angles")
DISCRETE = ("levels", "phases")


class shared_cost:
    """The searches' cost of a 16-element drive vector, for every method."""

    def __init__(self, m):
        n = m["Px"].shape[0]
        self.px = m["Px"].reshape(n, 256, order="F")
        self.py = m["Py"].reshape(n, 256, order="F")
        self.fx = m["Fx"].ravel()
        self.fy = m["Fy"].ravel()

    def __call__(self, u):
        uu = np.outer(u, u).ravel(order="F")
        ex = (self.px @ uu - self.fx) * 1e15
        ey = (self.py @ uu - WEIGHT - self.fy) * 1e15
        return float(ex @ ex + ey @ ey)


def drive(kind, x):
    x = np.asarray(x, dtype=float)
    if kind in ("levels", "amplitudes"):
        return np.concatenate([x, np.zeros(8)])
    t = x * np.pi / 8
    return np.concatenate([10 * np.cos(t), 10 * np.sin(t)])


def to_setting(kind, x):
    if kind == "levels":
        return np.clip(np.round(x), -10, 10)
    if kind == "phases":
        return np.mod(np.round(x), 16)
    return np.asarray(x)


def bounds_of(kind):
    return [(-10, 10)] * 8 if kind in ("levels", "amplitudes") else [(0, 16)] * 8


def peer_solve(args):
    """One SciPy solve: (model index, method, drive vector, seconds)."""
    i, m, method, seed = args
    kind = m["kind"]
    cost = shared_cost(m)
    f = lambda x: cost(drive(kind, to_setting(kind, x)))
    bounds = bounds_of(kind)
    rng = np.random.default_rng(seed)
    t0 = time.perf_counter()
    if method == "dual_annealing":
        x = optimize.dual_annealing(f, bounds, seed=seed).x
    elif method == "de_integrality":
        b = [(-10, 10)] * 8 if kind == "levels" else [(0, 15)] * 8
        x = optimize.differential_evolution(f, b, seed=seed, integrality=[True] * 8).x
    elif method == "differential_evolution":
        x = optimize.differential_evolution(f, bounds, seed=seed).x
    elif method == "nelder_mead":
        best = None
        for _ in range(10):
            x0 = np.array([rng.uniform(lo, hi) for lo, hi in bounds])
            r = optimize.minimize(f, x0, method="Nelder-Mead", bounds=bounds)
            if best is None or r.fun < best.fun:
                best = r
        x = best.x
    else:
        raise ValueError(method)
    t = time.perf_counter() - t0
    return i, method, drive(kind, to_setting(kind, x)), t


def peers_for(kind):
    if kind in DISCRETE:
        return ["dual_annealing", "de_integrality", "differential_evolution", "nelder_mead"]
    return ["dual_annealing", "differential_evolution", "nelder_mead"]


def octave(expr):
    cmd = ["octave-cli", "--no-history", "--no-init-file", "--quiet", "--eval",
           "addpath('%s', '%s', '%s'); %s" % (os.path.join(ROOT, "build", "mex"),
                                            os.path.join(ROOT, "examples"), HERE, expr)]
    subprocess.run(cmd, check=True)


def load_models(path):
    raw = scipy.io.loadmat(path, squeeze_me=False)["models"]
    models = []
    for j in range(raw.shape[1]):
        e = raw[0, j]
        models.append({
            "kind": str(e["kind"][0]), "N": int(e["N"][0, 0]), "reachable": bool(e["reachable"][0, 0]),
            "Px": np.asarray(e["Px"], dtype=float).reshape(int(e["N"][0, 0]), 16, 16, order="F")
            if e["Px"].ndim == 3 else np.asarray(e["Px"], dtype=float).reshape(-1, 16, 16, order="F"),
            "Py": np.asarray(e["Py"], dtype=float).reshape(int(e["N"][0, 0]), 16, 16, order="F")
            if e["Py"].ndim == 3 else np.asarray(e["Py"], dtype=float).reshape(-1, 16, 16, order="F"),
            "Fx": np.asarray(e["Fx"], dtype=float).ravel(), "Fy": np.asarray(e["Fy"], dtype=float).ravel(),
            "idle": float(e["idle"][0, 0]),
        })
    return models


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "bench", "optimize"))
    ap.add_argument("--per-case", type=int, default=4, help="models per kind, size and reach")
    ap.add_argument("--runs", type=int, default=5, help="runs of each plug-in per model")
    ap.add_argument("--peer-runs", type=int, default=1, help="runs of each SciPy method per model")
    ap.add_argument("--workers", type=int, default=6, help="processes for the SciPy solves")
    ap.add_argument("--sizes", default="5,10,30,100")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    model_file = os.path.join(args.out, "models.mat")
    plugin_file = os.path.join(args.out, "plugins.mat")
    sizes = [int(s) for s in args.sizes.split(",")]

    octave("make_models('%s', %d)" % (model_file, args.per_case))
    models = load_models(model_file)
    octave("run_plugins('%s', '%s', %d)" % (model_file, plugin_file, args.runs))
    raw = scipy.io.loadmat(plugin_file, squeeze_me=True)["results"]
    rows = []  # (model index, method, drive, seconds)
    methods = [str(x) for x in np.atleast_1d(raw["method"].item())]
    model_index = np.atleast_1d(raw["model"].item()).astype(int) - 1
    drives = np.asarray(raw["drive"].item()).reshape(16, -1)
    seconds = np.atleast_1d(raw["seconds"].item())
    for j in range(len(methods)):
        rows.append((int(model_index[j]), methods[j], drives[:, j], float(seconds[j])))

    jobs = [(i, m, method, 1000 * r + i) for i, m in enumerate(models) if m["N"] in sizes
            for method in peers_for(m["kind"]) for r in range(args.peer_runs)]
    t0 = time.perf_counter()
    with futures.ProcessPoolExecutor(max_workers=args.workers) as pool:
        for done, row in enumerate(pool.map(peer_solve, jobs, chunksize=1), 1):
            rows.append(row)
            if done % 20 == 0:
                print("scipy: %d of %d solves, %.0f s" % (done, len(jobs), time.perf_counter() - t0),
                      file=sys.stderr, flush=True)
    summarise(models, rows, sizes, args.out)


def summarise(models, rows, sizes, out):
    costs = {}
    for i, method, u, t in rows:
        costs.setdefault(i, []).append((method, shared_cost(models[i])(u), t))
    best = {i: min(c for _, c, _ in v) for i, v in costs.items()}

    def hit(i, c):
        m = models[i]
        if m["reachable"]:
            return c <= 1e-6 * m["idle"]
        return c <= best[i] * (1 + 1e-6)

    table = {}  # (kind, N, reachable, method) -> [hits], [times]
    for i, v in costs.items():
        m = models[i]
        if m["N"] not in sizes:
            continue
        for method, c, t in v:
            e = table.setdefault((m["kind"], m["N"], m["reachable"], method), ([], []))
            e[0].append(hit(i, c))
            e[1].append(t)
    lines = ["%-10s %4s %-11s %-22s %6s %7s %11s" % ("kind", "N", "targets", "method", "solves", "hits", "median ms")]
    for key in sorted(table, key=lambda k: (KINDS.index(k[0]), k[1], not k[2], k[3] != "drive_optimize", k[3])):
        hits, times = table[key]
        lines.append("%-10s %4d %-11s %-22s %6d %6.1f%% %11.3f" % (
            key[0], key[1], "reachable" if key[2] else "unreachable", key[3], len(hits),
            100.0 * np.mean(hits), 1e3 * np.median(times)))
    lines.append("")
    lines.append("per kind, over every size and target (and at N = 10 for the times):")
    for kind in KINDS:
        per = {}
        for (k, n, reach, method), (hits, times) in table.items():
            if k != kind:
                continue
            p = per.setdefault(method, {"hits": [], "reach": [], "unreach": [], "t10": []})
            p["hits"] += hits
            (p["reach"] if reach else p["unreach"]).extend(hits)
            if n == 10:
                p["t10"] += times
        ours = per.get("drive_optimize")
        if not ours:
            continue
        rate = np.mean(ours["hits"])
        others = [(abs(np.mean(p["hits"]) - rate), name) for name, p in per.items() if name != "drive_optimize"]
        nearest = min(others)[1] if others else None
        for name in ["drive_optimize"] + sorted(n for n in per if n != "drive_optimize"):
            p = per[name]
            t10 = 1e3 * np.median(p["t10"]) if p["t10"] else float("nan")
            lines.append("  %-10s %-22s reachable %6.1f%%  unreachable %6.1f%%  median at N=10 %10.3f ms" % (
                kind, name, 100 * np.mean(p["reach"]) if p["reach"] else float("nan"),
                100 * np.mean(p["unreach"]) if p["unreach"] else float("nan"), t10))
        if nearest and per[nearest]["t10"] and ours["t10"]:
            ratio = np.median(per[nearest]["t10"]) / np.median(ours["t10"])
            lines.append("  %-10s nearest hit rate: %s, %.0f x the time of drive_optimize at N = 10" % (kind, nearest, ratio))
    text = "\n".join(lines)
    print(text)
    with open(os.path.join(out, "summary.txt"), "w") as f:
        f.write(text + "\n")
    plot(models, costs, best, out)


def plot(models, costs, best, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(2, 2, figsize=(11, 8.5))
    markers = {}
    for ax, kind in zip(axes.ravel(), KINDS):
        per = {}
        for i, v in costs.items():
            if models[i]["kind"] != kind:
                continue
            for method, c, t in v:
                # The cost above the best any method reached, per cost of no drive.
                gap = max((c - best[i]) / models[i]["idle"], 1e-18)
                per.setdefault(method, ([], []))
                per[method][0].append(t)
                per[method][1].append(gap)
        for method in sorted(per, key=lambda n: n != "drive_optimize"):
            t, g = per[method]
            marker = markers.setdefault(method, "os^vD<>ph*"[len(markers) % 10])
            ax.scatter(t, g, s=12 if method != "drive_optimize" else 18, marker=marker, alpha=0.6, label=method)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_title(kind)
        ax.set_xlabel("time per solve (s)")
        ax.set_ylabel("(cost - best found) / cost of no drive")
        ax.axhline(1e-6, color="grey", lw=0.5, ls="--")
        ax.legend(fontsize=7, loc="upper right")
    fig.suptitle("cost reached against time, N = 5 ... 100 (floor 1e-18: the best found)")
    fig.tight_layout()
    path = os.path.join(out, "drive_optimize_bench.png")
    fig.savefig(path, dpi=90)
    print("plot:", path)


if __name__ == "__main__":
    main()
