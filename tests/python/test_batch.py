"""Batches: the same results whatever the workers, the order or the engine."""

import sys

import numpy as np
import pytest

import drivefit
from conftest import HugeStack, Unconvertible, random_model, same_bits

MODEL = random_model(np.random.RandomState(9), 4)
A, B = drivefit.span_constraints()


def _jobs(count=24):
    rng = np.random.RandomState(1)
    return [dict(x0=rng.randint(0, 21, 8), **MODEL) for _ in range(count)]


def _same_results(a, b):
    assert len(a) == len(b)
    for x, y in zip(a, b):
        if isinstance(x, Exception):
            assert type(x) is type(y) and x.identifier == y.identifier and str(x) == str(y)
        elif isinstance(x, tuple):
            assert same_bits(x[0], y[0]) and same_bits(x[1], y[1])
        else:
            assert same_bits(x, y)


def test_worker_counts_give_the_same_results():
    jobs = _jobs()
    one = drivefit.batch(drivefit.level_search, jobs, seed=5, workers=1)
    for workers in (4, 16):
        _same_results(drivefit.batch("level_search", jobs, seed=5, workers=workers), one)


def test_job_i_is_the_search_on_its_documented_stream():
    jobs = _jobs(6)
    results = drivefit.batch("level_search", jobs, seed=77, workers=3)
    for i, job in enumerate(jobs):
        rng = np.random.RandomState([77, i])
        _same_results([results[i]], [drivefit.level_search(**job, rng=rng)])
        key, pos = drivefit._core.job_stream_state(77, i)
        assert np.array_equal(key, np.random.RandomState([77, i]).get_state()[1]) and pos == 624


@pytest.mark.parametrize("search,kwargs", [
    ("angle_search", dict(ampl=10.0, p0=np.arange(8) * 1.5, **MODEL)),
    ("level_search_multi", dict(MODEL)),
    ("angle_search_multi", dict(MODEL)),
])
def test_every_drawing_search_batches(search, kwargs):
    results = drivefit.batch(search, [kwargs] * 5, seed=3, workers=4)
    _same_results(results, [getattr(drivefit, search)(**kwargs, rng=np.random.RandomState([3, i]))
                            for i in range(5)])


def test_a_failing_job_keeps_the_others():
    jobs = _jobs(8)
    bad = dict(jobs[2], x0=np.full(8, 2.5))
    wrong_type = dict(jobs[4], Px=MODEL["Px"] + 1j)
    missing = {k: v for k, v in jobs[5].items() if k != "Fy"}
    mixed = jobs[:2] + [bad] + jobs[3:4] + [wrong_type, missing] + jobs[6:]
    results = drivefit.batch("level_search", mixed, seed=1, workers=4)
    good = drivefit.batch("level_search", jobs, seed=1, workers=4)
    assert isinstance(results[2], drivefit.errors.ArgumentValueError)
    assert results[2].identifier == "drivefit:nonInteger"
    assert isinstance(results[4], TypeError) and results[4].identifier == "drivefit:typeMismatch"
    assert isinstance(results[5], TypeError)
    for i in (0, 1, 3, 6, 7):
        _same_results([results[i]], [good[i]])


def test_a_key_the_search_does_not_take_is_named():
    job = _jobs(1)[0]
    results = drivefit.batch("level_search", [dict(job, rng=np.random.RandomState(1)),
                                              dict(job, x1=job["x0"])], workers=2)
    for result, key in zip(results, ("rng", "x1")):
        assert isinstance(result, drivefit.errors.ArgumentTypeError)
        assert result.identifier == "EMLRT:runTime:WrongNumberOfInputs"
        assert f'takes no argument "{key}"' in str(result) and "x0, Px, Fx, Py, Fy" in str(result)
    assert "seed" in str(results[0])


def _unconvertible_among_good(jobs):
    # (job index, what it holds instead, the error expected in its place)
    bad = [(1, dict(x0=[[1, 2], [3]]), drivefit.errors.ArgumentTypeError),
           (3, dict(Px=Unconvertible()), drivefit.errors.ArgumentTypeError),
           (6, dict(Py=HugeStack()), drivefit.errors.SearchMemoryError)]
    mixed = list(jobs)
    for i, change, _ in bad:
        mixed[i] = dict(jobs[i], **change)
    return mixed, {i: error for i, _, error in bad}


def _check_unconvertible_jobs(run):
    jobs = _jobs(10)
    mixed, errors = _unconvertible_among_good(jobs)
    results, good = run(mixed), run(jobs)
    for i, result in enumerate(results):
        if i in errors:
            assert type(result) is errors[i] and result.identifier
        else:
            _same_results([result], [good[i]])


def test_jobs_that_do_not_convert_are_errors_in_their_places():
    _check_unconvertible_jobs(lambda jobs: drivefit.batch("level_search", jobs, seed=4, workers=3))


def _batch_child(limit_code):
    # A child that runs a batch of 64 jobs on 64 workers after `limit_code`.
    import subprocess
    child = ("import resource, numpy as np, drivefit\n"
             "m = drivefit.drive_field_model(3)\n"
             "model = {k: m[k] for k in ('Px', 'Fx', 'Py', 'Fy')}\n"
             "jobs = [dict(x0=np.full(8, 10), **model)] * 64\n"
             "alone = drivefit.level_search(**jobs[5], rng=np.random.RandomState([0, 5]))\n"
             "def vm():\n"
             "    return next(int(l.split()[1]) * 1024 for l in open('/proc/self/status')\n"
             "                if l.startswith('VmSize'))\n"
             f"{limit_code}\n"
             "try:\n"
             "    r = drivefit.batch('level_search', jobs, workers=64, progress=False)\n"
             "    print('same' if np.array_equal(r[5][0], alone[0]) else 'differs')\n"
             "except drivefit.errors.ArgumentValueError as e:\n"
             "    print(e.identifier, e)\n")
    return subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                          timeout=120)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="address-space limits, /proc")
@pytest.mark.parametrize("headroom,expected", [
    (64 << 20, "same"),                   # room for a few threads' stacks: the pool is smaller
    (1 << 20, "drivefit:invalidOption"),  # room for none: refused before any job runs
])
def test_workers_the_system_cannot_start(headroom, expected):
    limit = f"resource.setrlimit(resource.RLIMIT_AS, (vm() + {headroom}, resource.RLIM_INFINITY))"
    done = _batch_child(limit)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[0] == expected, done.stdout


def test_progress_is_reported_and_arguments_checked():
    seen = []
    drivefit._core.run_batch("level_search", _jobs(4), 0, 0, 2, seen.append)
    assert seen and seen[-1] == 4
    with pytest.raises(ValueError):
        drivefit.batch("no_such_search", [])
    with pytest.raises(TypeError):
        drivefit.batch("level_search", [], seed=-1)
    assert drivefit.batch("level_search", [], seed=0) == []


@pytest.fixture(scope="module")
def dask_client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                       dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def test_a_local_dask_cluster_gives_the_thread_pool_results(dask_client):
    jobs = _jobs(30)
    jobs[7] = dict(jobs[7], x0=np.full(8, 21))
    local = drivefit.batch("level_search", jobs, seed=11, workers=4)
    _same_results(drivefit.batch("level_search", jobs, seed=11, client=dask_client, chunk_size=4),
                  local)
    assert isinstance(local[7], drivefit.errors.ArgumentValueError)


def test_jobs_that_do_not_convert_are_errors_in_their_places_on_dask(dask_client):
    _check_unconvertible_jobs(lambda jobs: drivefit.batch("level_search", jobs, seed=4,
                                                          client=dask_client, chunk_size=3))


@pytest.mark.parametrize("chunk_size", [-3, 0, 2.5, True])
def test_a_chunk_size_below_one_or_fractional_is_refused(dask_client, chunk_size):
    with pytest.raises(drivefit.errors.ArgumentValueError) as info:
        drivefit.batch("level_search", _jobs(40), client=dask_client, chunk_size=chunk_size)
    assert info.value.identifier == "drivefit:invalidOption" and "chunk_size" in str(info.value)


def test_polish_jobs_have_streams_of_their_own():
    jobs = [dict(MODEL, A=A, b=B)] * 6
    drivefit.reset_polish_streams()
    before = drivefit.level_search_polish(**MODEL, A=A, b=B)
    one = drivefit.batch("level_search_polish", jobs, seed=2, workers=1)
    _same_results(drivefit.batch("level_search_polish", jobs, seed=2, workers=4), one)
    assert not all(same_bits(one[0], r) for r in one[1:])  # every job its own streams
    # The process's own streams went on untouched by the batch.
    drivefit.reset_polish_streams()
    assert same_bits(drivefit.level_search_polish(**MODEL, A=A, b=B), before)


def test_progress_bar_on_a_terminal_and_in_a_log():
    import os
    import pty
    import subprocess
    import sys
    child = ("import numpy as np, drivefit\n"
             "m = drivefit.drive_field_model(3)\n"
             "jobs = [dict(x0=np.full(8, 10), **{k: m[k] for k in ('Px', 'Fx', 'Py', 'Fy')})] * 40\n"
             "drivefit.batch('level_search', jobs, workers=2)\n")
    main, terminal = pty.openpty()
    with open(os.devnull, "w") as devnull:
        shown = subprocess.run([sys.executable, "-c", child], stderr=terminal, stdout=devnull)
    os.close(terminal)
    seen = os.read(main, 65536).decode(errors="replace")
    os.close(main)
    assert shown.returncode == 0 and "40/40" in seen
    logged = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True)
    assert logged.returncode == 0 and "40/40" in logged.stderr
    quiet = child.replace("workers=2", "workers=2, progress=False")
    unasked = subprocess.run([sys.executable, "-c", quiet], capture_output=True, text=True)
    assert unasked.returncode == 0 and unasked.stderr == ""
