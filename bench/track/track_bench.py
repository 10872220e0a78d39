#!/usr/bin/python3
"""The tracker against a cold drive_optimize per frame, in the same run.

    taskset -c 3 /usr/bin/python3 bench/track/track_bench.py [--build DIR]
        [--frames T] [--cold-every K] [--out DIR] [--quick]

Paths on the example's physics (drive_field_model): "smooth" (a setting of
each kind moving smoothly, reachable), "noisy" (those targets with 5 %
noise), "jumps" (a new pattern mid-sequence), at 5, 10 and 30 beads, all
four kinds. The tracker runs each sequence through drivefit.Tracker.run
(one call a sequence, the frames in C++); every K-th frame is also solved
cold by drivefit.drive_optimize (threads=1, a stream of its own) for the
time ratio and, on the noisy paths, on every frame for the cost check.
Times are per frame, measured inside the C++ code, of each sequence's
second run (the first, untimed, leaves the process's first calls behind;
the same through Octave). Pin the run to one core (taskset). Writes OUT/track_summary.txt (printed too), OUT/track.json and
OUT/track.svg, a picture of each channel's setting and the cost per frame
of the 10-bead paths whose targets jump, drawn by a small SVG writer of its own.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np

KINDS = ("levels", "amplitudes", "phases", "angles")
BEADS = (5, 10, 30)
SCENARIOS = ("smooth", "noisy", "jumps")


def path_setting(kind, t, frames, phase=0.0):
    angle = 2 * np.pi * (0.5 * t / frames + np.arange(8) / 8 + phase)
    if kind in ("phases", "angles"):
        s = np.mod(2 * np.arange(8) + 3 * np.sin(angle) + 4 * t / frames, 16)
        return np.mod(np.round(s), 16) if kind == "phases" else s
    s = 4 * np.sin(angle + 0.7 * np.arange(8)) + 1.5 * np.cos(angle)
    return np.round(s) if kind == "levels" else s


def drive_of(kind, s):
    if kind in ("levels", "amplitudes"):
        return np.concatenate([s, np.zeros(8)])
    return np.concatenate([10 * np.cos(s * np.pi / 8), 10 * np.sin(s * np.pi / 8)])


def change(kind, a, b):
    d = np.abs(b - a)
    return np.minimum(d, 16 - d) if kind in ("phases", "angles") else d


def sequence(drivefit, model, kind, scenario, frames, rng):
    path = np.array([path_setting(kind, t, frames, 0.37 if (scenario == "jumps" and t >= frames // 2) else 0.0)
                     for t in range(frames)]).T
    n = model["Px"].shape[0]
    fx, fy = np.zeros((n, frames)), np.zeros((n, frames))
    for t in range(frames):
        _, fx[:, t], fy[:, t] = drivefit.drive_cost(drive_of(kind, path[:, t]), model["Px"], model["Fx"],
                                                    model["Py"], model["Fy"])
    if scenario == "noisy":
        fx *= 1 + 0.05 * rng.standard_normal(fx.shape)
        fy *= 1 + 0.05 * rng.standard_normal(fy.shape)
    return path, fx, fy


def percentile(values, q):
    return float(np.percentile(np.asarray(values), q)) if len(values) else float("nan")


def run_case(drivefit, kind, beads, scenario, frames, cold_every):
    model = drivefit.drive_field_model(beads)
    path, fx, fy = sequence(drivefit, model, kind, scenario, frames, np.random.RandomState(beads))
    slew = change(kind, path[:, :-1], path[:, 1:]).max()
    step = max(2.0, slew) if kind in ("levels", "phases") else 2 * slew
    options = dict(start=path[:, 0], threads=1)
    if scenario == "smooth":
        options["max_step"] = step
    # The sequence once untimed: the process's first use of each of the
    # tracker's paths (page faults, first calls) is not a frame's cost.
    drivefit.Tracker(model, kind, rng=np.random.RandomState([1, beads]), **options).run(fx, fy)
    began = time.perf_counter()
    tracker = drivefit.Tracker(model, kind, rng=np.random.RandomState([1, beads]), **options)
    r = tracker.run(fx, fy)
    whole = time.perf_counter() - began
    idle = np.array([drivefit.drive_cost(np.zeros(16), model["Px"], fx[:, t], model["Py"], fy[:, t])[0]
                     for t in range(frames)])
    cold_frames = range(0, frames, 1 if scenario == "noisy" else cold_every)
    cold_time, cold_cost = [], {}
    for t in cold_frames:
        c = drivefit.drive_optimize(kind, model["Px"], fx[:, t], model["Py"], fy[:, t], threads=1,
                                    rng=np.random.RandomState([2, t]))
        cold_time.append(c.time)
        cold_cost[t] = c.fun
    warm_times = r.frame_time[1:]  # the first frame is the start's
    near = [r.costs[t] <= cold_cost[t] * (1 + 1e-3) + 1e-12 * idle[t] for t in cold_cost]
    steps = change(kind, r.settings[:, :-1], r.settings[:, 1:]).max(axis=0)
    return dict(kind=kind, beads=beads, scenario=scenario, frames=frames, whole_us=1e6 * whole / frames,
                sequence=dict(Px=model["Px"], Py=model["Py"], Fx=fx, Fy=fy, start=path[:, 0],
                              max_step=options.get("max_step", np.inf)),
                median_us=1e6 * float(np.median(warm_times)), p99_us=1e6 * percentile(warm_times, 99),
                cold_median_us=1e6 * float(np.median(cold_time)),
                hits=int(np.count_nonzero(r.costs <= 1e-6 * idle)), fallbacks=r.fallbacks,
                near_cold=float(np.mean(near)), largest_step=float(steps.max()), path_step=float(slew),
                max_step=options.get("max_step"),
                settings=r.settings.tolist() if (scenario == "jumps" and beads == 10) else None,
                costs=r.costs.tolist() if (scenario == "jumps" and beads == 10) else None)


OCTAVE_TIMING = r"""
addpath('{mex}');
d = load('{data}');
kinds = {{'levels', 'amplitudes', 'phases', 'angles'}};
for k = 1:numel(kinds)
  c = d.(kinds{{k}});
  % The same sequence once untimed: the plug-in's first use of each of its
  % paths (loading, first calls) is not a frame's cost.
  drive_track(kinds{{k}}, c.Px, c.Fx, c.Py, c.Fy, 'start', c.start, 'max_step', c.max_step, 'threads', 1);
  tic;
  [s, costs, info] = drive_track(kinds{{k}}, c.Px, c.Fx, c.Py, c.Fy, 'start', c.start, 'max_step', c.max_step, 'threads', 1);
  whole = toc;
  t = sort(info.frame_time(2:end));
  printf('%s %.3f %.3f %.3f %d\n', kinds{{k}}, 1e6 * median(t), 1e6 * t(ceil(0.99 * numel(t))), 1e6 * whole / numel(info.frame_time), info.hits);
end
"""


def octave_timing(build, rows):
    """The smooth 10-bead sequences through the Octave plug-in, in the same run."""
    mex = os.path.join(os.path.abspath(build), "mex")
    if not os.path.exists(os.path.join(mex, "drive_track.mex")):
        return []
    import scipy.io
    cases = {r["kind"]: r["sequence"] for r in rows if r["scenario"] == "smooth" and r["beads"] == 10}
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "sequences.mat")
        scipy.io.savemat(data, cases)
        out = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--no-init-file", "--eval",
                              OCTAVE_TIMING.format(mex=mex, data=data)],
                             capture_output=True, text=True, check=True).stdout
    timed = []
    for line in out.split("\n"):
        parts = line.split()
        if len(parts) == 5:
            timed.append(dict(kind=parts[0], median_us=float(parts[1]), p99_us=float(parts[2]),
                              whole_us=float(parts[3]), hits=int(parts[4])))
    return timed


def summary(rows):
    lines = ["tracker per frame against a cold drive_optimize per frame (one thread, same run)",
             f"{'scenario':8} {'kind':10} {'N':>3} {'median us':>10} {'p99 us':>8} {'whole us':>8} {'cold us':>9} "
             f"{'ratio':>7} {'hits':>9} {'near cold':>9} {'fallbk':>6} {'step':>6} {'path':>6}"]
    for r in rows:
        lines.append(f"{r['scenario']:8} {r['kind']:10} {r['beads']:>3} {r['median_us']:>10.1f} "
                     f"{r['p99_us']:>8.1f} {r['whole_us']:>8.1f} {r['cold_median_us']:>9.1f} "
                     f"{r['cold_median_us'] / r['median_us']:>6.0f}x {r['hits']:>4}/{r['frames']:<4} "
                     f"{100 * r['near_cold']:>8.1f}% {r['fallbacks']:>6} {r['largest_step']:>6.2f} "
                     f"{r['path_step']:>6.2f}")
    return "\n".join(lines) + "\n"


def octave_summary(timed):
    lines = ["the smooth 10-bead sequences through the Octave plug-in drive_track (one call a sequence)",
             f"{'kind':10} {'median us':>10} {'p99 us':>8} {'whole us':>8} {'hits':>5}"]
    for t in timed:
        lines.append(f"{t['kind']:10} {t['median_us']:>10.1f} {t['p99_us']:>8.1f} {t['whole_us']:>8.1f} {t['hits']:>5}")
    return "\n".join(lines) + "\n"


def svg_plot(rows, path):
    """Each channel's setting over the frames and the cost per frame, for
    the 10-bead path of each kind whose targets jump mid-sequence: a plain SVG."""
    picked = [r for r in rows if r["settings"] is not None]
    width, panel, gap = 900, 150, 40
    height = len(picked) * (2 * panel + gap) + gap
    colours = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"]
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="sans-serif" font-size="12">', '<rect width="100%" height="100%" fill="white"/>']
    top = gap
    for r in picked:
        s = np.array(r["settings"])
        c = np.array(r["costs"])
        frames = s.shape[1]
        x = lambda t: 60 + (width - 80) * t / max(frames - 1, 1)

        def polyline(values, lo, hi, y0, colour):
            span = hi - lo if hi > lo else 1.0
            pts = " ".join(f"{x(t):.1f},{y0 + panel - panel * (v - lo) / span:.1f}" for t, v in enumerate(values))
            return f'<polyline fill="none" stroke="{colour}" stroke-width="1.2" points="{pts}"/>'

        out.append(f'<text x="60" y="{top - 8}">{r["kind"]}, {r["beads"]} beads, a new pattern mid-sequence: '
                   f'each channel\'s setting</text>')
        lo, hi = float(s.min()), float(s.max())
        for e in range(8):
            out.append(polyline(s[e], lo, hi, top, colours[e]))
        out.append(f'<rect x="60" y="{top}" width="{width - 80}" height="{panel}" fill="none" stroke="#999"/>')
        out.append(f'<text x="5" y="{top + 12}">{hi:.3g}</text><text x="5" y="{top + panel}">{lo:.3g}</text>')
        top += panel + 20
        logc = np.log10(np.maximum(c, 1e-30))
        out.append(f'<text x="60" y="{top - 4}">log10 cost per frame</text>')
        out.append(polyline(logc, float(logc.min()), float(logc.max()), top, "#000"))
        out.append(f'<rect x="60" y="{top}" width="{width - 80}" height="{panel}" fill="none" stroke="#999"/>')
        out.append(f'<text x="5" y="{top + 12}">{logc.max():.2f}</text>'
                   f'<text x="5" y="{top + panel}">{logc.min():.2f}</text>')
        top += panel + gap
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--frames", type=int, default=300)
    parser.add_argument("--cold-every", type=int, default=5)
    parser.add_argument("--out", default=None)
    parser.add_argument("--quick", action="store_true", help="60 frames, 10 beads")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    import drivefit
    out = args.out or os.path.join(args.build, "bench", "track")
    os.makedirs(out, exist_ok=True)
    frames = 60 if args.quick else args.frames
    beads = (10,) if args.quick else BEADS
    rows = [run_case(drivefit, kind, n, scenario, frames, args.cold_every)
            for scenario in SCENARIOS for kind in KINDS for n in beads]
    text = summary(rows) + "\n" + octave_summary(octave_timing(args.build, rows))
    print(text, end="")
    with open(os.path.join(out, "track_summary.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(out, "track.json"), "w") as f:
        json.dump([{k: v for k, v in r.items() if k != "sequence"} for r in rows], f)
    svg_plot(rows, os.path.join(out, "track.svg"))


if __name__ == "__main__":
    main()
