"""Ctrl-C in a long search: KeyboardInterrupt soon, nothing left behind."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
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


TWO_THREADS = r"""
import threading, numpy as np, drivefit
rng = np.random.RandomState(1)
N = 60000
Px = (rng.random_sample((N, 16, 16)) - 0.5) * 1e-13
Py = (rng.random_sample((N, 16, 16)) - 0.5) * 1e-13
F = np.zeros(N)
x0 = np.full(8, 10)
third = dict(x0=x0, Px=Px[:N // 3], Fx=F[:N // 3], Py=Py[:N // 3], Fy=F[:N // 3])
whole = dict(x0=x0, Px=Px, Fx=F, Py=Py, Fy=F)
# (the background thread's work, the main thread's), each running for
# seconds past the signal a second in.
rounds = [
    (lambda: drivefit.batch("level_search", [third] * 12, workers=2, progress=False),
     lambda: [drivefit.level_search(**whole) for _ in range(4)]),
    (lambda: [drivefit.level_search(**whole) for _ in range(2)],
     lambda: drivefit.batch("level_search", [whole] * 8, workers=2, progress=False)),
]
for background, main in rounds:
    seen = {}
    def run_background():
        try:
            results = background()
            failed = any(isinstance(r, BaseException) for r in results)
            seen["background"] = "failures" if failed else "clean"
        except BaseException as e:
            seen["background"] = type(e).__name__
    thread = threading.Thread(target=run_background)
    thread.start()
    print("start", flush=True)
    try:
        main()
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    thread.join()
    print(seen["background"], flush=True)
"""


@pytest.mark.skipif(not hasattr(signal, "SIGINT") or os.name != "posix", reason="POSIX signals")
def test_ctrl_c_stops_the_main_threads_searches_and_no_others():
    # The background thread runs a batch while the main thread searches, then
    # searches while the main thread runs a batch.
    child = subprocess.Popen([sys.executable, "-c", TWO_THREADS], stdout=subprocess.PIPE,
                             text=True, env=dict(os.environ))
    try:
        for _ in range(2):
            assert child.stdout.readline().strip() == "start"
            time.sleep(1.0)
            child.send_signal(signal.SIGINT)
            assert child.stdout.readline().strip() == "interrupted"
            assert child.stdout.readline().strip() == "clean"
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()


def test_a_batch_stopped_in_one_thread_leaves_another_threads_batch_alone():
    import threading

    import drivefit
    from conftest import random_model

    jobs = [dict(x0=np.full(8, 10), **random_model(np.random.RandomState(5), 6000))] * 16

    class Stop(Exception):
        pass

    def stop(done):
        raise Stop

    stopped = []

    def stopped_batch():
        try:
            drivefit._core.run_batch("level_search", jobs, 0, 0, 2, stop)
        except Stop:
            stopped.append(True)

    thread = threading.Thread(target=stopped_batch)
    thread.start()
    results = drivefit.batch("level_search", jobs, seed=3, workers=2, progress=False)
    thread.join()
    assert stopped
    assert not any(isinstance(r, BaseException) for r in results)
    alone = drivefit.level_search(**jobs[15], rng=np.random.RandomState([3, 15]))
    assert np.array_equal(results[15][0], alone[0]) and results[15][1] == alone[1]


FORKED_BY_A_THREAD = r"""
import os, signal, threading, numpy as np, drivefit
rng = np.random.RandomState(1)
N = 60000
Px = (rng.random_sample((N, 16, 16)) - 0.5) * 1e-13
F = np.zeros(N)
def fork_and_search():
    pid = os.fork()
    if pid == 0:  # the forking thread is the child's main thread
        # A handler that only notes the signal: a search it does not stop
        # runs to its end and returns.
        signal.signal(signal.SIGINT, lambda *args: None)
        threading.Timer(1.0, os.kill, (os.getpid(), signal.SIGINT)).start()
        try:
            drivefit.angle_search(10.0, np.zeros(8), Px, F, Px, F)
            print("finished", flush=True)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        os._exit(0)
    os.waitpid(pid, 0)
thread = threading.Thread(target=fork_and_search)
thread.start()
thread.join()
"""


@pytest.mark.skipif(not hasattr(os, "fork"), reason="fork")
def test_ctrl_c_reaches_the_searches_of_a_child_forked_by_another_thread():
    done = subprocess.run([sys.executable, "-W", "ignore", "-c", FORKED_BY_A_THREAD],
                          capture_output=True, text=True, timeout=60)
    assert done.stdout.strip() == "interrupted", (done.stdout, done.stderr)
