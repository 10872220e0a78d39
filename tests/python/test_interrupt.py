"""Ctrl-C in a long search: KeyboardInterrupt soon, nothing left behind."""

import os
import signal
import subprocess
import sys
import time

import pytest

CHILD = r"""
import sys, time, numpy as np, drivefit
rng = np.random.RandomState(1)
N = 60000
Px = (rng.random_sample((N, 16, 16)) - 0.5) * 1e-13
Py = (rng.random_sample((N, 16, 16)) - 0.5) * 1e-13
F = np.zeros(N)
small = {k: v[:3] for k, v in dict(Px=Px, Fx=F, Py=Py, Fy=F).items()}
before = drivefit.level_search_multi(**small, rng=np.random.RandomState(2))
jobs = [dict(x0=np.full(8, 10), Px=Px, Fx=F, Py=Py, Fy=F)] * 8
# Each call runs well past the signal a second in: level_search takes about
# a second on this model, so it runs four times in a row.
calls = [
    lambda: [drivefit.level_search(np.full(8, 10), Px, F, Py, F) for _ in range(4)],
    lambda: drivefit.angle_search(10.0, np.zeros(8), Px, F, Py, F),
    lambda: drivefit.batch("level_search", jobs, workers=4, progress=False),
    # A million starts on 500 beads: far more than a second.
    lambda: drivefit.drive_optimize("levels", Px[:500], F[:500], Py[:500], F[:500],
                                    starts=10**6, tolerance=0.0),
    lambda: drivefit.drive_optimize("angles", Px[:500], F[:500], Py[:500], F[:500],
                                    starts=10**6, tolerance=0.0, rng=np.random.default_rng(1)),
]
for call in calls:
    print("start", flush=True)
    try:
        call()
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted %.6f" % time.time(), flush=True)
after = drivefit.level_search_multi(**small, rng=np.random.RandomState(2))
print("same" if np.array_equal(before, after) else "differs", flush=True)
"""


@pytest.mark.skipif(not hasattr(signal, "SIGINT") or os.name != "posix", reason="POSIX signals")
def test_ctrl_c_raises_keyboard_interrupt_quickly():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    latencies = []
    try:
        for _ in range(5):
            assert child.stdout.readline().strip() == "start"
            time.sleep(1.0)
            sent = time.time()
            child.send_signal(signal.SIGINT)
            word, *stamp = child.stdout.readline().split()
            assert word == "interrupted"
            latencies.append(float(stamp[0]) - sent)
        assert child.stdout.readline().strip() == "same"
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
    assert max(latencies) < 0.5, latencies
