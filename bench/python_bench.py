"""drivefit for Python, timed (run with /usr/bin/python3, the package importable):

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [--jobs 10000]

1. Call overhead at N = 10: level_search called from Python against the same
   searches run straight from C++ on the same arguments and stream, in this run.
2. Batch throughput of level_search jobs at N = 10: the thread pool on every
   processor against one worker, and against a plain Python loop of single calls.
Medians of a few repetitions; every figure is a ratio to a baseline of this run.
"""

import argparse
import os
import statistics
import time

import numpy as np

import drivefit
from drivefit import _core


def model(N, order):
    rng = np.random.RandomState(10)
    m = {
        "Px": (rng.random_sample((N, 16, 16)) - 0.5) * 1e-13,
        "Fx": (rng.random_sample(N) - 0.5) * 1e-12,
        "Py": (rng.random_sample((N, 16, 16)) - 0.5) * 1e-13,
        "Fy": (rng.random_sample(N) - 0.5) * 1e-12,
    }
    if order == "F":
        m = {k: np.asfortranarray(v) for k, v in m.items()}
    return m


def median_time(fn, repeats=5):
    return statistics.median(timings(fn, repeats))


def timings(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return times


def call_overhead(calls, rounds=61, beads=10):
    x0 = np.full(8, 10.0)
    print(f"call overhead, level_search at N = {beads}, {calls} calls "
          f"(the fastest of {rounds} interleaved repetitions each):")
    for order in ("F", "C"):
        m = model(beads, order)
        state = np.random.RandomState(1).get_state()

        def from_python():
            rng = np.random.RandomState()
            rng.set_state(state)
            for _ in range(calls):
                drivefit.level_search(x0, m["Px"], m["Fx"], m["Py"], m["Fy"], rng=rng)

        def from_cpp():
            rng = np.random.RandomState()
            rng.set_state(state)
            _core.time_level_searches(x0, m["Px"], m["Fx"], m["Py"], m["Fy"], rng, calls)

        cpp, python = float("inf"), float("inf")
        for _ in range(rounds):  # interleaved, so that both see the same load
            cpp = min(cpp, timings(from_cpp, 1)[0] / calls)
            python = min(python, timings(from_python, 1)[0] / calls)
        print(f"  {order}-order stacks: {python * 1e6:8.2f} us from Python, {cpp * 1e6:8.2f} us "
              f"from C++: {python / cpp:.3f} x, {(python - cpp) * 1e6:+.2f} us a call")


def throughput(count):
    m = model(10, "C")
    rng = np.random.RandomState(4)
    jobs = [dict(x0=rng.randint(0, 21, 8), **m) for _ in range(count)]
    cores = len(os.sched_getaffinity(0))
    print(f"batch throughput, {count} level_search jobs at N = 10 (median of 3; "
          f"load average {os.getloadavg()[0]:.1f} on {cores} processors):")

    def pool(workers):
        return median_time(lambda: drivefit.batch("level_search", jobs, seed=1, workers=workers,
                                                  progress=False), 3)

    one = pool(1)
    for workers in sorted({2, 4, 8, cores} - {cores}):
        t = pool(workers)
        print(f"  {workers:2d} workers {count / t:9.0f} jobs/s: {one / t:.2f} x one worker")
    every = pool(cores)

    def loop():
        r = np.random.RandomState(1)
        for job in jobs:
            drivefit.level_search(**job, rng=r)

    plain = median_time(loop, 3)
    print(f"  one worker {count / one:9.0f} jobs/s; {cores} workers {count / every:9.0f} jobs/s: "
          f"{one / every:.2f} x one worker = {one / every / cores:.2f} x the processor count")
    print(f"  a Python loop of single calls {count / plain:9.0f} jobs/s: the pool on {cores} "
          f"workers is {plain / every:.2f} x the loop, one worker {plain / one:.2f} x")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=10000)
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--beads", type=int, default=10)
    a = parser.parse_args()
    call_overhead(a.calls, beads=a.beads)
    throughput(a.jobs)
