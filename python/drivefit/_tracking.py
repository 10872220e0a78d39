"""drive_track and Tracker: the best drive for every frame of a moving pattern."""

from __future__ import annotations

import concurrent.futures
from dataclasses import dataclass
from typing import Any, Iterable, List, Mapping, Optional

import numpy as np

from . import _core


@dataclass(frozen=True)
class TrackFrame:
    """One frame's result: its setting (8 values), cost and how it was found."""
    setting: np.ndarray
    cost: float
    idle_cost: float        # the cost of no drive on the frame's targets
    within_tolerance: bool  # cost <= tolerance * idle_cost
    searched: bool          # a full drive_optimize search ran (first frame, fallback)
    fallback: bool          # the warm result fell behind and a fallback ran
    fallback_kept: bool     # and its result was kept
    evaluations: int
    seconds: float


@dataclass(frozen=True)
class TrackResult:
    """A sequence's results: settings (8 x T), costs (T) and per-frame records."""
    settings: np.ndarray
    costs: np.ndarray
    hits: np.ndarray
    searched: np.ndarray
    fallback: np.ndarray
    fallback_kept: np.ndarray
    evaluations: np.ndarray
    frame_time: np.ndarray

    @property
    def fallbacks(self) -> int:
        return int(np.count_nonzero(self.fallback))


class Tracker:
    """A sequence of frames on one model, each frame warm from the last.

    tracker = Tracker(model, kind, *, max_step=inf, fallback=True,
                      fallback_factor=2, rng=None, **drive_optimize options)
    frame = tracker.step(Fx, Fy)

    model is a mapping with "Px" and "Py" (N x 16 x 16; drive_field_model's
    dict will do). Each step takes one target per bead in Fx and Fy and
    returns a TrackFrame. The full searches (the first frame without a
    "start", and every fallback) draw from a copy of rng's MT19937 stream
    taken when the tracker is made: the same stream and frames give the
    same results, whatever "threads". step_model(Px, Fx, Py, Fy) takes a
    frame on stacks of its own (the beads where they now are).
    """

    def __init__(self, model: Mapping[str, Any], kind: str, **options: Any):
        self._core = _core.Tracker(kind, model["Px"], model["Py"], **options)

    def step(self, Fx: Any, Fy: Any) -> TrackFrame:
        return TrackFrame(*self._core.step(Fx, Fy))

    def step_model(self, Px: Any, Fx: Any, Py: Any, Fy: Any) -> TrackFrame:
        return TrackFrame(*self._core.step_model(Px, Fx, Py, Fy))

    def run(self, Fx: Any, Fy: Any) -> TrackResult:
        """Every column of Fx and Fy (N x T) in turn."""
        return TrackResult(*self._core.run(Fx, Fy))

    @property
    def frames(self) -> int:
        return self._core.frames


def drive_track(kind: str, Px: Any, Fx: Any, Py: Any, Fy: Any, **options: Any) -> TrackResult:
    """The best drive setting for every frame of a moving pattern.

    r = drive_track(kind, Px, Fx, Py, Fy, *, max_step=inf, fallback=True,
                    fallback_factor=2, rng=None, **drive_optimize options)

    Fx and Fy are N x T (one column a frame); Px and Py are N x 16 x 16 (one
    model for all frames) or N x 16 x 16 x T (the model of each frame). As
    the Octave plug-in drive_track: each frame starts from the previous
    frame's setting, within max_step of it in every channel, and gets a full
    search only when the warm result falls behind. Returns a TrackResult
    (settings 8 x T, costs, and per frame: hits, searched, fallback,
    fallback_kept, evaluations, frame_time).
    """
    Px = np.asarray(Px)
    Py = np.asarray(Py)
    Fx = np.asarray(Fx, dtype=float)
    Fy = np.asarray(Fy, dtype=float)
    per_frame = Px.ndim == 4 or Py.ndim == 4
    first_px = Px[..., 0] if Px.ndim == 4 else Px
    first_py = Py[..., 0] if Py.ndim == 4 else Py
    tracker = Tracker({"Px": first_px, "Py": first_py}, kind, **options)
    if not per_frame:
        return tracker.run(Fx, Fy)
    frames = [tracker.step_model(Px[..., t] if Px.ndim == 4 else Px, Fx[:, t],
                                 Py[..., t] if Py.ndim == 4 else Py, Fy[:, t])
              for t in range(Fx.shape[1])]
    return TrackResult(
        np.array([f.setting for f in frames]).T.reshape(8, len(frames)),
        np.array([f.cost for f in frames]), np.array([f.within_tolerance for f in frames]),
        np.array([f.searched for f in frames]), np.array([f.fallback for f in frames]),
        np.array([f.fallback_kept for f in frames]), np.array([f.evaluations for f in frames]),
        np.array([f.seconds for f in frames]))


def batch_track(jobs: Iterable[Mapping[str, Any]], seed: int, workers: int) -> List[Any]:
    """batch("drive_track", ...): job i draws from RandomState([seed, i])."""
    jobs = list(jobs)

    def one(index: int, job: Mapping[str, Any]) -> Any:
        try:
            if "rng" in job:
                raise TypeError("a batch job takes no rng: each has its own stream")
            return drive_track(**job, rng=np.random.RandomState([seed, index]))
        except Exception as error:  # one bad job does not lose the others
            return error

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(workers, len(jobs) or 1))) as pool:
        return list(pool.map(one, range(len(jobs)), jobs))
