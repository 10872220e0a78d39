#!/usr/bin/python3
"""drive_optimize on model families, against a baseline build and its peers,
all in one run.

    /usr/bin/python3 bench/optimize/drive_optimize_bench.py [--build DIR]
        [--baseline DIR] [--quick | --smoke] [--builds-only [--best-of RESULTS_JSON]]
        [--seeds S] [--out DIR] [--workers W] [--families F,...] [--cpu C]
        [--no-scipy] [--no-ceres] [--summary-of RESULTS_JSON]

--build is the build tree to measure (default build), --baseline another
commit's build tree to measure beside it. Each is installed in a scratch
prefix and this folder's programs are built against it (CMakeLists.txt
here): optimize_driver runs that build's drive_optimize through the C++
API, and the harness takes turns between the builds solve by solve, so
both meet the same load. The peers: Ceres Solver's multistart
Levenberg-Marquardt (built where libceres-dev is installed) and an
exhaustive one-and-two-channel lattice sweep, in C++, and SciPy's
least_squares (or SLSQP under constraints), differential_evolution and
dual_annealing (where python3-scipy is installed). `./drivefit
bench-optimize` installs both and runs this.

The models are bench_families.py's. Every answer is recosted with one cost.
A hit on reachable targets is a cost at most 1e-6 x the cost of no drive; on
unreachable ones, within 1e-6 (relative) of the lowest cost any method found,
or at most drive_optimize's default tolerance (1e-12 x the cost of no drive).
Times are per solve, inside the program that ran it, drive_optimize and Ceres
on one thread (and drive_optimize with its default team beside it).
Writes OUT/summary.txt (printed too) and OUT/results.json; OUT defaults to
BUILD/bench/optimize. About 10 minutes; --quick about 2; --smoke seconds.

--builds-only is the quick comparison of two builds while working on
drive_optimize: the same models and seeds, only the one-thread solves of
the build and the baseline (no peers, no team, no time_limit calls), and
the same summary, written to OUT/builds_summary.txt and
OUT/builds_results.json. The reference for unreachable targets is then the
lower cost of the two builds, joined by the best costs of an earlier run on
the same models with --best-of OUT/results.json: with that, its hit figures
are the full report's.
"""
import argparse
import concurrent.futures as futures
import datetime
import json
import os
import random
import subprocess
import sys
import time
import warnings

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_families as fam  # noqa: E402

ROOT = fam.ROOT
REACH_HIT = 1e-6     # of the cost of no drive
NEAR_BEST = 1e-6     # relative to the best cost found
STOP_TOLERANCE = 1e-12  # drive_optimize's default, of the cost of no drive

# How much of everything each mode runs.
PLANS = {
    "full": {"per_case": 2, "per_case_1000": 1, "seeds": 3, "team_seeds": 1, "team_repeats": 3,
             "ceres_seeds": 1, "ceres_max_beads": 1000, "limit_calls": 3, "sweep_starts": 32, "sweep_starts_1000": 8,
             "scipy_global_max_beads": 30, "scipy_local_max_beads": 1000, "include_1000": True,
             "families": None, "targets": fam.TARGETS, "scipy_methods": None},
    "quick": {"per_case": 1, "per_case_1000": 1, "seeds": 1, "team_seeds": 1, "team_repeats": 3,
              "ceres_seeds": 1, "ceres_max_beads": 30, "limit_calls": 2, "sweep_starts": 16, "sweep_starts_1000": 4,
              "scipy_global_max_beads": 3, "scipy_local_max_beads": 10, "include_1000": True,
              "families": None, "targets": fam.TARGETS, "scipy_methods": None},
    "smoke": {"per_case": 1, "per_case_1000": 0, "seeds": 1, "team_seeds": 1, "team_repeats": 1,
              "ceres_seeds": 1, "ceres_max_beads": 10, "limit_calls": 0, "sweep_starts": 4, "sweep_starts_1000": 0,
              "scipy_global_max_beads": 0, "scipy_local_max_beads": 3, "include_1000": False,
              "families": ["field-3", "symmetric", "span-active"],
              "targets": (fam.TARGETS[0], fam.TARGETS[2]), "scipy_methods": ["least_squares", "slsqp"]},
}
LOCAL_PEERS = ("least_squares", "slsqp")  # multistart descents: cheap enough for many beads


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run_quiet(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), r.stdout[-4000:]))


def build_tools(build_dir, name, out, peers):
    """Installs build_dir and builds this folder's programs against it."""
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        sys.exit("%s is not a build tree (no CMakeCache.txt)" % build_dir)
    prefix = os.path.join(out, "tools", name, "prefix")
    tree = os.path.join(out, "tools", name, "build")
    run_quiet(["cmake", "--install", build_dir, "--prefix", prefix])
    # Without peers the tree keeps whatever it had: a builds-only run after a
    # full one in the same folder rebuilds nothing.
    run_quiet(["cmake", "-S", HERE, "-B", tree, "-DCMAKE_PREFIX_PATH=" + prefix]
              + (["-DDRIVEFIT_BENCH_PEERS=ON"] if peers else []))
    run_quiet(["cmake", "--build", tree, "-j", "4"])
    return {p: os.path.join(tree, p) for p in ("optimize_driver", "sweep_peer", "ceres_peer")
            if os.path.isfile(os.path.join(tree, p))}


def describe(build_dir):
    """The source commit of a build tree, as far as git tells."""
    source = None
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                source = line.split("=", 1)[1].strip()
    if not source:
        return build_dir
    r = subprocess.run(["git", "-C", source, "describe", "--always", "--dirty", "--exclude", "*"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    b = subprocess.run(["git", "-C", source, "rev-parse", "--abbrev-ref", "HEAD"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return "%s (%s %s)" % (build_dir, b.stdout.strip() or "?", r.stdout.strip() or "?")


class server:
    """One of the programs, answering a request a line; on the given
    processors only, if any (the threads it starts inherit them). This
    process holds OpenMP to one thread for its own libraries; a program
    whose default team is measured gets the machine's threads back."""

    def __init__(self, exe, models_file, cpus=None, team=False):
        env = dict(os.environ)
        if team:
            env.pop("OMP_NUM_THREADS", None)
        self.p = subprocess.Popen([exe, models_file], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1, env=env,
                                  preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)

    def ask(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        answer = self.p.stdout.readline().split()
        if not answer:
            sys.exit("%s stopped on: %s" % (self.p.args[0], line))
        return answer

    def close(self):
        self.p.stdin.write("quit\n")
        self.p.stdin.close()
        self.p.wait()


def optimize_record(answer):
    if answer[0] != "ok":
        sys.exit("drive_optimize failed: " + " ".join(answer[1:]))
    return {"seconds": float(answer[2]), "info_seconds": float(answer[3]), "starts": int(answer[4]),
            "threads": int(answer[5]), "stop": answer[6], "setting": [float(v) for v in answer[7:]]}


def peer_record(answer):
    if answer[0] != "ok":
        sys.exit("a peer failed: " + " ".join(answer[1:]))
    return {"seconds": float(answer[2]), "starts": int(answer[3]), "setting": [float(v) for v in answer[4:12]]}


def scipy_job(args):
    import scipy_peers
    m, method, seed = args
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        x, seconds = scipy_peers.solve(m, method, seed)
    return method, (None if x is None else [float(v) for v in x]), seconds


def have_scipy():
    try:
        import scipy  # noqa: F401
        return True
    except ImportError:
        return False


def quietest_processor():
    """The processor with the most idle time over half a second."""
    def idle():
        with open("/proc/stat") as f:
            return {int(w[0][3:]): int(w[4]) for w in (line.split() for line in f)
                    if w[0].startswith("cpu") and w[0] != "cpu"}
    before = idle()
    time.sleep(0.5)
    after = idle()
    allowed = os.sched_getaffinity(0)
    return max((c for c in after if c in allowed), key=lambda c: after[c] - before.get(c, 0))


def run_timed(models, models_file, plan, builds, ceres_exe, cpu):
    """drive_optimize of every build, one thread and (if the plan has team
    seeds) the default team, and Ceres, taking turns model by model and seed
    by seed. The one-thread
    programs all run on one processor: a program the system keeps on a
    processor shared with other work would otherwise run slower for minutes,
    and the ratios with it."""
    results = []
    pinned = {cpu}
    drivers = {name: server(exe, models_file, pinned) for name, exe in builds}
    with_team = plan["team_seeds"] > 0 or plan["limit_calls"] > 0
    teams = {name: server(exe, models_file, team=True) for name, exe in builds} if with_team else {}
    ceres = server(ceres_exe, models_file, pinned) if ceres_exe else None
    for d in list(drivers.values()) + list(teams.values()):  # a warm call each: no timing includes loading
        d.ask("solve 0 1 1 inf 0")
    if ceres:
        ceres.ask("solve 0 1 1")
    t0 = time.perf_counter()
    def ceres_call(i, m, r, seed):
        if (ceres and r < plan["ceres_seeds"] and m["A"] is None and m["N"] <= plan["ceres_max_beads"]
                and m["kind"] != "drives"):
            results.append(dict(peer_record(ceres.ask("solve %d %d 96" % (i, seed))),
                                model=i, method="ceres", seed=seed))

    for i, m in enumerate(models):
        for r in range(plan["seeds"]):
            seed = r + 1
            # The first call on a model finds the caches holding the last
            # model's data: Ceres goes before drive_optimize or after it, drawn
            # for each model and seed, so that neither always has them warm.
            ceres_first = random.Random(i * 1000003 + seed).random() < 0.5
            if ceres_first:
                ceres_call(i, m, r, seed)
            order = list(drivers.items())
            if (i + r) % 2:
                order.reverse()  # neither build always goes first
            for name, d in order:
                answer = d.ask("solve %d %d 1 inf 0" % (i, seed))
                if answer[0] == "unknown-kind":
                    continue  # a build from before the kind
                results.append(dict(optimize_record(answer), model=i, method=name, seed=seed))
                if r < plan["team_seeds"]:
                    # The team against one thread where both are free to move;
                    # which goes first is drawn for each model (the first call
                    # on a model finds the caches holding the last one's data;
                    # a plain alternation would follow the families' order of
                    # targets, reachable ones always on one side).
                    # Each side is its fastest of a few calls, taken in turns: one
                    # call a side is at the mercy of one migration or one
                    # neighbour's burst on a shared machine.
                    pair = ((0, " team"), (1, " free"))
                    fastest = {}
                    for _ in range(plan["team_repeats"]):
                        for threads, label in (pair if random.Random(i).random() < 0.5 else pair[::-1]):
                            rec = optimize_record(teams[name].ask("solve %d %d %d inf 0" % (i, seed, threads)))
                            if label not in fastest or rec["seconds"] < fastest[label]["seconds"]:
                                fastest[label] = rec
                    for label, rec in fastest.items():
                        results.append(dict(rec, model=i, method=name + label, seed=seed))
            if not ceres_first:
                ceres_call(i, m, r, seed)
        if (i + 1) % 50 == 0:
            log("drive_optimize and Ceres: %d of %d models, %.0f s" % (i + 1, len(models), time.perf_counter() - t0))
    # time_limit 1 ms at 1000 beads, with the default team, as a user would call it.
    limited = []
    for i, m in enumerate(models):
        if m["N"] == 1000:
            for r in range(plan["limit_calls"]):
                for name, d in teams.items():
                    answer = d.ask("solve %d %d 0 0.001 0" % (i, r + 1))
                    if answer[0] != "unknown-kind":
                        limited.append(dict(optimize_record(answer), model=i, method=name, seed=r + 1))
    for d in list(drivers.values()) + list(teams.values()):
        d.close()
    if ceres:
        ceres.close()
    return results, limited


def run_peers(models, models_file, plan, sweep_exe, use_scipy, workers):
    """The peers whose times are not compared: SciPy on processes of its own
    while the lattice sweep runs here."""
    results = []
    jobs = []
    if use_scipy:
        import scipy_peers
        allowed = plan["scipy_methods"]
        for i, m in enumerate(models):
            for method in scipy_peers.methods_for(m):
                limit = plan["scipy_local_max_beads" if method in LOCAL_PEERS else "scipy_global_max_beads"]
                if m["N"] <= limit and (not allowed or method in allowed):
                    jobs.append((i, method))
        jobs.sort(key=lambda j: -models[j[0]]["N"])  # the longest first
    pool = futures.ProcessPoolExecutor(max_workers=workers) if jobs else None
    pending = {pool.submit(scipy_job, (models[i], method, 1)): i for i, method in jobs} if pool else {}
    t0 = time.perf_counter()
    sweep = server(sweep_exe, models_file)
    for i, m in enumerate(models):
        starts = plan["sweep_starts_1000"] if m["N"] == 1000 else plan["sweep_starts"]
        if m["kind"] in fam.DISCRETE and starts:
            results.append(dict(peer_record(sweep.ask("solve %d 1 %d" % (i, starts))), model=i, method="sweep", seed=1))
    sweep.close()
    log("lattice sweep: %.0f s" % (time.perf_counter() - t0))
    for done, f in enumerate(futures.as_completed(pending), 1):
        method, x, seconds = f.result()
        results.append({"model": pending[f], "method": method, "seed": 1, "seconds": seconds, "setting": x})
        if done % 100 == 0:
            log("scipy: %d of %d solves, %.0f s" % (done, len(pending), time.perf_counter() - t0))
    if pool:
        pool.shutdown()
    return results


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build tree to measure")
    ap.add_argument("--baseline", help="another build tree, measured beside it")
    ap.add_argument("--out", help="default BUILD/bench/optimize")
    mode = ap.add_mutually_exclusive_group()
    mode.add_argument("--quick", action="store_true", help="fewer models and peers: about 2 minutes")
    mode.add_argument("--smoke", action="store_true", help="a few models: does everything still run")
    ap.add_argument("--workers", type=int, default=max(2, min(8, (os.cpu_count() or 2) // 2)),
                    help="processes for the SciPy peers")
    ap.add_argument("--families", help="only these, e.g. field-1,field-2,rank-one")
    ap.add_argument("--cpu", type=int, help="the processor of the one-thread solves (default: the quietest)")
    ap.add_argument("--summary-of", metavar="RESULTS_JSON", help="print the summary of an earlier run")
    ap.add_argument("--no-scipy", action="store_true")
    ap.add_argument("--no-ceres", action="store_true")
    ap.add_argument("--builds-only", action="store_true",
                    help="only the one-thread solves of the build and the baseline")
    ap.add_argument("--best-of", metavar="RESULTS_JSON",
                    help="with --builds-only: the best costs of an earlier run on the same models join the reference")
    ap.add_argument("--seeds", type=int, help="drive_optimize calls a model on one thread (default: the mode's)")
    args = ap.parse_args()
    if args.summary_of:
        with open(args.summary_of) as f:
            saved = json.load(f)
        builds = [b for b in ("drive_optimize", "baseline") if any(r["method"] == b for r in saved["results"])]
        print(summarise(saved["models"], saved["results"], saved["time_limit"], saved["context"], builds,
                        saved.get("earlier_best")))
        return
    if args.best_of and not args.builds_only:
        ap.error("--best-of goes with --builds-only")
    mode_name = "smoke" if args.smoke else "quick" if args.quick else "full"
    plan = dict(PLANS[mode_name])
    if args.families:
        plan["families"] = args.families.split(",")
    if args.seeds is not None:
        plan["seeds"] = args.seeds
    if args.builds_only:
        plan.update(team_seeds=0, limit_calls=0)
        args.no_ceres = args.no_scipy = True
    build = os.path.abspath(args.build)
    out = os.path.abspath(args.out or os.path.join(build, "bench", "optimize"))
    os.makedirs(out, exist_ok=True)
    began = time.time()
    load_before = os.getloadavg()

    log("building the benchmark's programs against", build)
    tools = build_tools(build, "build", out, peers=not args.builds_only)
    builds = [("drive_optimize", tools["optimize_driver"])]
    if args.baseline:
        base = build_tools(os.path.abspath(args.baseline), "baseline", out, peers=False)
        builds.append(("baseline", base["optimize_driver"]))
    use_ceres = "ceres_peer" in tools and not args.no_ceres
    use_scipy = have_scipy() and not args.no_scipy

    try:
        models = fam.build_models(plan["per_case"], per_case_1000=plan["per_case_1000"], targets=plan["targets"],
                                  include_1000=plan["include_1000"], only_families=plan["families"])
    except ValueError as e:
        sys.exit(str(e))
    earlier_best = best_costs_of(args.best_of, models) if args.best_of else None
    models_file = os.path.join(out, "models.bin")
    fam.write_models(models_file, models)
    log("%d models" % len(models))

    cpu = args.cpu if args.cpu is not None else quietest_processor()
    log("one-thread solves on processor %d" % cpu)
    results, limited = run_timed(models, models_file, plan, builds, tools["ceres_peer"] if use_ceres else None, cpu)
    if not args.builds_only:
        results += run_peers(models, models_file, plan, tools["sweep_peer"], use_scipy, args.workers)
    for rec in results + limited:
        m = models[rec["model"]]
        rec["cost"] = (fam.exact_cost(m)(fam.drive_of(m["kind"], rec["setting"], m["amplitude"]))
                       if rec["setting"] is not None else float("nan"))

    context = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "build": describe(build), "baseline": describe(os.path.abspath(args.baseline)) if args.baseline else None,
        "mode": mode_name + (" builds-only" if args.builds_only else ""), "processors": os.cpu_count(), "cpu": cpu, "load": (load_before, os.getloadavg()),
        "minutes": (time.time() - began) / 60, "plan": plan,
        "ceres": "off" if args.no_ceres else "on" if use_ceres else "not installed (libceres-dev)",
        "scipy": "off" if args.no_scipy else "on" if use_scipy else "not installed (python3-scipy)",
    }
    text = summarise(models, results, limited, context, [name for name, _ in builds], earlier_best)
    print(text)
    prefix = "builds_" if args.builds_only else ""
    with open(os.path.join(out, prefix + "summary.txt"), "w") as f:
        f.write(text + "\n")
    with open(os.path.join(out, prefix + "results.json"), "w") as f:
        json.dump({"context": context, "results": results, "time_limit": limited, "earlier_best": earlier_best,
                   "models": [{k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in m.items()
                               if k not in ("Px", "Py", "Fx", "Fy", "A", "b")} for m in models]}, f)


def best_costs_of(results_json, models):
    """The lowest cost of every model in an earlier run's results, which
    must have made the same models (the same mode and families)."""
    with open(results_json) as f:
        saved = json.load(f)
    key = ("kind", "family", "targets", "N", "idle")
    if [[m[k] for k in key] for m in saved["models"]] != [[m[k] for k in key] for m in models]:
        sys.exit("%s: not a run on these models (give the same mode and --families)" % results_json)
    best = {}
    for r in saved["results"]:
        if r["setting"] is not None and not np.isnan(r["cost"]):
            best[r["model"]] = min(best.get(r["model"], np.inf), r["cost"])
    return best


# ---------------------------------------------------------------- summary

def summarise(models, results, limited, ctx, builds, earlier_best=None):
    best = {}
    # Keys of a run read back from its JSON file are strings.
    for i, c in (earlier_best or {}).items():
        best[int(i)] = c
    for r in results:
        if not np.isnan(r["cost"]):
            best[r["model"]] = min(best.get(r["model"], np.inf), r["cost"])

    def hit(r):
        m = models[r["model"]]
        if m["reachable"]:
            return r["cost"] <= REACH_HIT * m["idle"]
        return r["cost"] <= max(best[r["model"]] * (1 + NEAR_BEST), STOP_TOLERANCE * m["idle"])

    for r in results:
        r["hit"] = bool(hit(r)) if not np.isnan(r["cost"]) else False
    methods = builds + ["ceres", "least_squares", "slsqp", "differential_evolution", "dual_annealing", "sweep"]
    methods = [x for x in methods if any(r["method"] == x for r in results)]
    short = {"drive_optimize": "new", "baseline": "baseline", "drive_optimize team": "new team",
             "baseline team": "base team", "drive_optimize free": "new free", "baseline free": "base free",
             "ceres": "ceres", "least_squares": "lsq",
             "slsqp": "slsqp", "differential_evolution": "de", "dual_annealing": "da", "sweep": "sweep"}

    cells = {}  # (kind, family, reachable, method) -> list of records
    for r in results:
        m = models[r["model"]]
        cells.setdefault((m["kind"], m["family"], m["reachable"], r["method"]), []).append(r)
    families = sorted({(m["kind"], m["family"]) for m in models},
                      key=lambda k: (fam.KINDS.index(k[0]), family_order(k[1])))
    peers = [x for x in methods if x not in builds]
    fw = max([17] + [len(f) for _, f in families])  # the family column

    def label(kind, family):
        return "%-10s %-*s" % (kind, fw, family)
    team_run = any(r["method"] == builds[0] + " team" for r in results)

    def rate(kind, family, reach, method):
        rs = cells.get((kind, family, reach, method))
        return None if not rs else 100.0 * np.mean([r["hit"] for r in rs])

    def median_ms(kind, family, reach, method):
        rs = cells.get((kind, family, reach, method))
        return None if not rs else 1e3 * float(np.median([r["seconds"] for r in rs]))

    L = []
    L.append("drive_optimize on model families, %s (%s run, %.1f minutes)" % (ctx["date"], ctx["mode"], ctx["minutes"]))
    L.append("build:    %s" % ctx["build"])
    if ctx["baseline"]:
        L.append("baseline: %s" % ctx["baseline"])
    L.append("machine: %d processors, load average %.1f before, %.1f after; one-thread solves on processor %s" % (
        ctx["processors"], ctx["load"][0][0], ctx["load"][1][0], ctx.get("cpu", "?")))
    seeds = ctx["plan"]["seeds"]
    columns = ", ".join("%s = %s" % (short[x], x) for x in methods)
    if team_run or peers:
        L.append("%d models; drive_optimize %d call(s) a model on one thread (seeds 1 ...) and 1 with its default team;"
                 % (len(models), seeds))
        L.append("Ceres %s; SciPy %s; one call a model of each peer. Columns: %s" % (
            "on, not under constraints" if ctx["ceres"] == "on" else ctx["ceres"], ctx["scipy"], columns))
        L.append("A hit: reachable targets, cost <= 1e-6 x the cost of no drive; unreachable, within 1e-6 of the best")
        L.append("cost any method found (or at most 1e-12 x the cost of no drive).")
    else:
        L.append("%d models; drive_optimize %d call(s) a model on one thread (seeds 1 ...); no team, no peers."
                 % (len(models), seeds))
        L.append("Columns: %s" % columns)
        L.append("A hit: reachable targets, cost <= 1e-6 x the cost of no drive; unreachable, within 1e-6 of the best")
        L.append("cost %s (or at most 1e-12 x the cost of no drive)." % (
            "a build found here or any method in the earlier run given" if earlier_best else "either build found"))

    def pct(v):
        return "-" if v is None else "%.0f" % v

    # The figures drive_optimize is judged by, per kind, before the tables.
    L.append("")
    L.append("per kind, drive_optimize (one thread): hits over every family and the family lowest;")
    L.append("speed: median ratios of times per solve, same model and seed (reachable / unreachable)" +
             (";" if team_run else ""))
    if team_run:
        L.append("team/one below 1: the team is slower")

    # A speed ratio is the median over the solves both methods made of the
    # same model from the same seed, each timed right after the other: the
    # spread of times between models cancels.
    timed = {(r["model"], r["seed"], r["method"]): r["seconds"] for r in results}

    def ratio(k, f, reach, slow, fast):
        pairs = [timed[(r["model"], r["seed"], slow)] / r["seconds"]
                 for r in cells.get((k, f, reach, fast), [])
                 if (r["model"], r["seed"], slow) in timed and r["seconds"] > 0]
        return float(np.median(pairs)) if pairs else None

    def both(k, f, slow, fast):
        r = [ratio(k, f, reach, slow, fast) for reach in (True, False)]
        return "/".join("-" if v is None else "%.2f" % v for v in r)

    new = builds[0]
    for kind in fam.KINDS:
        parts = []
        for reach, word in ((True, "reachable"), (False, "unreachable")):
            per = [(rate(kind, f, reach, new), f) for k, f in families if k == kind]
            per = [(v, f) for v, f in per if v is not None]
            rs = [r["hit"] for r in results if r["method"] == new and models[r["model"]]["kind"] == kind
                  and models[r["model"]]["reachable"] == reach]
            if rs:
                low = min(per)
                parts.append("%s %.1f%%" % (word, 100 * np.mean(rs)) +
                             (" (lowest %.0f%% %s)" % low if low[0] < 100 else ""))
        L.append("  %-10s %s" % (kind, "; ".join(parts)))
        speed = []
        if "baseline" in methods:
            speed.append("baseline/new at 10 beads %s, at 100 %s" % (
                both(kind, "field-10", "baseline", new), both(kind, "field-100", "baseline", new)))
        if "ceres" in methods:
            speed.append("ceres/new at 10 beads %s (ceres hits %s/%s)" % (
                both(kind, "field-10", "ceres", new), pct(rate(kind, "field-10", True, "ceres")),
                pct(rate(kind, "field-10", False, "ceres"))))
        if "least_squares" in methods:
            speed.append("lsq/new at 10 beads %s" % both(kind, "field-10", "least_squares", new))
        teams = [(ratio(kind, f, reach, new + " free", new + " team"), f) for k, f in families if k == kind
                 for reach in (True, False)]
        teams = [t for t in teams if t[0] is not None]
        if teams:
            worst = min(teams)
            speed.append("team/one lowest %.2f (%s)" % worst)
        L.append("  %-10s %s" % ("", "; ".join(speed)))

    def table(title, fmt):
        L.append("")
        L.append(title)
        L.append(label("kind", "family") + "".join("%12s" % short[x] for x in methods))
        for kind, family in families:
            row = [fmt(kind, family, x) for x in methods]
            L.append(label(kind, family) + "".join(" %11s" % c for c in row))

    table("hits %: reachable / unreachable",
          lambda k, f, x: "%s/%s" % (pct(rate(k, f, True, x)), pct(rate(k, f, False, x))))

    def ms(v):
        return "-" if v is None else "%.3g" % v if v < 100 else "%.0f" % v

    table("median ms per solve (one thread): reachable / unreachable",
          lambda k, f, x: "%s/%s" % (ms(median_ms(k, f, True, x)), ms(median_ms(k, f, False, x))))

    # Ratios of medians: how many times faster drive_optimize is.
    L.append("")
    L.append("speed of drive_optimize: median ratios of times per solve, same model and seed (reachable / unreachable):")
    header = label("kind", "family")
    cols = []
    if "baseline" in methods:
        cols.append(("baseline/new", "baseline", "drive_optimize"))
    if "ceres" in methods:
        cols.append(("ceres/new", "ceres", "drive_optimize"))
    if "least_squares" in methods:
        cols.append(("lsq/new", "least_squares", "drive_optimize"))
    if team_run:
        cols.append(("team/one", "drive_optimize free", "drive_optimize team"))
        if "baseline" in methods:
            cols.append(("base team/one", "baseline free", "baseline team"))
        L.append("(team/one: one thread's time over the team's, both on programs free to use every processor)")
    L.append(header + "".join("%18s" % c[0] for c in cols))

    for kind, family in families:
        L.append(label(kind, family) + "".join("%18s" % both(kind, family, s, fa) for _, s, fa in cols))

    # Per kind over every family.
    L.append("")
    L.append("per kind, over every family: hits % reachable / unreachable (solves)")
    for kind in fam.KINDS:
        parts = []
        for x in methods:
            rs = [r for (k, _, _, mm), v in cells.items() if k == kind and mm == x for r in v]
            if not rs:
                continue
            re = [r["hit"] for r in rs if models[r["model"]]["reachable"]]
            un = [r["hit"] for r in rs if not models[r["model"]]["reachable"]]
            parts.append("%s %s/%s (%d)" % (short[x], pct(100 * np.mean(re)) if re else "-",
                                            pct(100 * np.mean(un)) if un else "-", len(rs)))
        L.append("  %-10s " % kind + ", ".join(parts))

    # Where drive_optimize misses.
    for name in builds:
        misses = [r for r in results if r["method"] == name and not r["hit"]]
        L.append("")
        L.append("%s misses: %d of %d one-thread solves" % (
            name, len(misses), sum(r["method"] == name for r in results)))
        by = {}
        for r in misses:
            m = models[r["model"]]
            by.setdefault((m["kind"], m["family"], m["targets"]), []).append(r)
        for (kind, family, targets), rs in sorted(by.items(), key=lambda kv: (fam.KINDS.index(kv[0][0]), family_order(kv[0][1]))):
            m0 = models[rs[0]["model"]]
            worst = max(rs, key=lambda r: (r["cost"] - best[r["model"]]) / models[r["model"]]["idle"])
            wm = models[worst["model"]]
            who = sorted({x["method"] for x in results if x["model"] == worst["model"] and x["cost"] <= best[worst["model"]] * (1 + NEAR_BEST)})
            who = [short.get(w, w) for w in who] or ["the earlier run"]
            if m0["reachable"]:
                what = "worst cost %.3g x no drive" % (worst["cost"] / wm["idle"])
            else:
                what = "worst %.7g x the best (best by %s)" % (worst["cost"] / best[worst["model"]], ", ".join(who))
            L.append("  %s %-11s %2d of %2d  %s" % (
                label(kind, family), targets, len(rs), len(cells_of(results, models, name, kind, family, targets)), what))

    # Peers that beat drive_optimize on a lattice model.
    for name in builds if peers else []:
        beaten = []
        for i, m in enumerate(models):
            if m["kind"] not in fam.DISCRETE:
                continue
            ours = [r["cost"] for r in results if r["model"] == i and r["method"] == name]
            rivals = [r for r in results if r["model"] == i and r["method"] in peers and not np.isnan(r["cost"])]
            if ours and rivals:
                p = min(rivals, key=lambda r: r["cost"])
                if min(ours) > p["cost"] * (1 + NEAR_BEST) and min(ours) > STOP_TOLERANCE * m["idle"]:
                    beaten.append((m, min(ours), p))
        L.append("")
        L.append("lattice models where a peer beat every one-thread call of %s: %d" % (name, len(beaten)))
        for m, c, p in beaten[:20]:
            L.append("  %s %-11s ours %.7g, %s %.7g (%.3g %% lower)" % (
                label(m["kind"], m["family"]), m["targets"], c, p["method"], p["cost"], 100 * (1 - p["cost"] / c)))

    if limited:
        L.append("")
        L.append("time_limit 1 ms at 1000 beads, default team (%d calls each):" % (len(limited) // len(builds)))
        for name in builds:
            rs = [r for r in limited if r["method"] == name]
            worse = sum(r["cost"] > models[r["model"]]["idle"] for r in rs)
            walls = [1e3 * r["seconds"] for r in rs]
            infos = [1e3 * r["info_seconds"] for r in rs]
            stops = {}
            for r in rs:
                stops[r["stop"]] = stops.get(r["stop"], 0) + 1
            L.append("  %-15s costlier than no drive: %d of %d; wall ms median %.3g, max %.3g; "
                     "info.time ms median %.3g, max %.3g; stop %s" % (
                         name, worse, len(rs), np.median(walls), max(walls), np.median(infos), max(infos),
                         ", ".join("%s %d" % kv for kv in sorted(stops.items()))))
    return "\n".join(L)


def cells_of(results, models, name, kind, family, targets):
    return [r for r in results if r["method"] == name and models[r["model"]]["kind"] == kind
            and models[r["model"]]["family"] == family and models[r["model"]]["targets"] == targets]


def family_order(name):
    return fam.FAMILY_NAMES.index(name) if name in fam.FAMILY_NAMES else len(fam.FAMILY_NAMES)


if __name__ == "__main__":
    main()
