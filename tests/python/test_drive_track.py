"""drive_track, Tracker and batch("drive_track") for NumPy callers: smooth
reachable paths met on every frame within max_step, the same results as the
Octave plug-in's options give, whatever the threads, and errors by
identifier."""

import numpy as np
import pytest

import drivefit
from conftest import same_bits

MODEL = drivefit.drive_field_model(6)
KINDS = ["levels", "amplitudes", "phases", "angles"]
T = 30


def _path(kind, t):
    angle = 2 * np.pi * (0.5 * t / T + np.arange(8) / 8)
    if kind in ("phases", "angles"):
        s = np.mod(2 * np.arange(8) + 3 * np.sin(angle) + 4 * t / T, 16)
        return np.mod(np.round(s), 16) if kind == "phases" else s
    s = 4 * np.sin(angle + 0.7 * np.arange(8)) + 1.5 * np.cos(angle)
    return np.round(s) if kind == "levels" else s


def _drive(kind, s):
    if kind in ("levels", "amplitudes"):
        return np.concatenate([s, np.zeros(8)])
    return np.concatenate([10 * np.cos(s * np.pi / 8), 10 * np.sin(s * np.pi / 8)])


def _targets(kind):
    path = np.array([_path(kind, t) for t in range(T)]).T
    fx, fy = np.zeros((6, T)), np.zeros((6, T))
    for t in range(T):
        _, fx[:, t], fy[:, t] = drivefit.drive_cost(_drive(kind, path[:, t]), MODEL["Px"], MODEL["Fx"],
                                                    MODEL["Py"], MODEL["Fy"])
    return path, fx, fy


def _change(kind, a, b):
    d = np.abs(b - a)
    return np.minimum(d, 16 - d) if kind in ("phases", "angles") else d


@pytest.mark.parametrize("kind", KINDS)
def test_every_frame_of_a_smooth_path_hits_within_max_step(kind):
    path, fx, fy = _targets(kind)
    step = max(2.0, _change(kind, path[:, :-1], path[:, 1:]).max()) if kind in ("levels", "phases") \
        else 2 * _change(kind, path[:, :-1], path[:, 1:]).max()
    r = drivefit.drive_track(kind, MODEL["Px"], fx, MODEL["Py"], fy, start=path[:, 0], max_step=step)
    assert r.settings.shape == (8, T) and r.hits.all()
    assert _change(kind, np.column_stack([path[:, 0], r.settings[:, :-1]]), r.settings).max() <= step
    # The generator form, frame by frame, gives the same bits.
    tracker = drivefit.Tracker(MODEL, kind, start=path[:, 0], max_step=step)
    for t in range(T):
        frame = tracker.step(fx[:, t], fy[:, t])
        assert same_bits(frame.setting, r.settings[:, t]) and same_bits(frame.cost, r.costs[t])
    assert tracker.frames == T
    # A model per frame (the same one repeated): the same results.
    per_frame = drivefit.drive_track(kind, np.repeat(MODEL["Px"][..., None], T, axis=3), fx,
                                     np.repeat(MODEL["Py"][..., None], T, axis=3), fy,
                                     start=path[:, 0], max_step=step)
    assert same_bits(per_frame.settings, r.settings)


def test_results_do_not_depend_on_threads_and_batch_gives_each_job_its_stream():
    _, fx, fy = _targets("phases")
    runs = [drivefit.drive_track("phases", MODEL["Px"], fx, MODEL["Py"], fy, starts=16, threads=n,
                                 rng=np.random.RandomState([3, 0])) for n in (1, 3)]
    assert same_bits(runs[0].settings, runs[1].settings) and same_bits(runs[0].costs, runs[1].costs)
    jobs = [dict(kind="phases", Px=MODEL["Px"], Fx=fx, Py=MODEL["Py"], Fy=fy, starts=16, threads=1)] * 2
    batched = drivefit.batch("drive_track", jobs, seed=3, workers=2)
    assert same_bits(batched[0].settings, runs[0].settings)


@pytest.mark.parametrize("options, identifier", [
    (dict(max_step=0.0), "drivefit:invalidOption"),
    (dict(max_step=0.5), "drivefit:invalidOption"),       # less than a lattice step
    (dict(fallback_factor=0.5), "drivefit:invalidOption"),
    (dict(starts=0), "drivefit:invalidOption"),
    (dict(start=np.full(8, 30.0)), "drivefit:invalidOption"),
])
def test_bad_options_are_refused_and_the_next_call_works(options, identifier):
    with pytest.raises(drivefit.errors.DrivefitError) as caught:
        drivefit.Tracker(MODEL, "levels", **options)
    assert caught.value.identifier == identifier
    tracker = drivefit.Tracker(MODEL, "levels")
    with pytest.raises(drivefit.errors.DrivefitError) as caught:
        tracker.step(MODEL["Fx"][:-1], MODEL["Fy"])
    assert caught.value.identifier == "drivefit:typeMismatch"
    assert tracker.step(MODEL["Fx"], MODEL["Fy"]).within_tolerance and tracker.frames == 1
