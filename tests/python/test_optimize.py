"""drive_optimize for NumPy callers: its result object, its streams, its
options and their errors, on the thread pool and on Dask."""

import pickle

import numpy as np
import pytest

import drivefit
from conftest import random_model, same_bits

FIELD = {k: v for k, v in drivefit.drive_field_model(5).items() if k in ("Px", "Fx", "Py", "Fy")}
MODEL = random_model(np.random.RandomState(6), 4)
FEW = dict(starts=12, threads=2)


def _same_result(a, b):
    assert same_bits(a.x, b.x) and same_bits(a.fun, b.fun)
    assert (a.nfev, a.starts, a.stop) == (b.nfev, b.starts, b.stop)


def _state(rng):
    return rng.bit_generator.state if isinstance(rng, np.random.Generator) else rng.get_state(legacy=False)


def _same_state(a, b):
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(_same_state(a[k], b[k]) for k in a)
    return np.array_equal(a, b)


def _drawn(rng, twin, limit=1000):
    """The uniforms rng drew: what twin, its copy from before, draws to catch up."""
    draw = twin.random if isinstance(twin, np.random.Generator) else twin.random_sample
    for drawn in range(limit):
        if _same_state(_state(twin), _state(rng)):
            return drawn
        draw()
    raise AssertionError("the generator went further than expected")


def _octave_twister(seed):
    # A Generator over MT19937 in the state of RandomState(seed).
    return drivefit.from_octave_state(drivefit.to_octave_state(np.random.RandomState(seed)),
                                      np.random.Generator(np.random.MT19937()))


GENERATORS = [
    ("RandomState", lambda: np.random.RandomState(3)),
    ("Generator_MT19937", lambda: _octave_twister(3)),
    ("default_rng", lambda: np.random.default_rng(3)),
    ("Generator_Philox", lambda: np.random.Generator(np.random.Philox(3))),
    ("RandomState_PCG64", lambda: np.random.RandomState(np.random.PCG64(3))),
]


@pytest.mark.parametrize("kind", ["levels", "amplitudes", "phases", "angles"])
def test_result_reads_like_scipys_and_carries_octaves_info(kind):
    r = drivefit.drive_optimize(kind, **FIELD, **FEW, rng=np.random.RandomState(1))
    assert isinstance(r, drivefit.OptimizeResult) and isinstance(r, dict)
    assert set(r) == {"x", "fun", "nfev", "success", "status", "message", "evaluations",
                      "starts", "time", "stop", "local_optimum", "threads"}
    assert r.x is r["x"] and r.x.shape == (8,) and r.x.dtype == np.float64
    assert isinstance(r.fun, float) and isinstance(r.nfev, int) and r.nfev == r.evaluations
    assert r.success and r.status == {"starts": 0, "tolerance": 1, "patience": 3}[r.stop] and r.threads == 2
    assert isinstance(r.message, str) and r.time >= 0 and 1 <= r.starts <= 12
    if kind in ("levels", "phases"):
        assert isinstance(r.local_optimum, bool) and np.array_equal(r.x, np.round(r.x))
    else:
        assert r.local_optimum is None
    low, high = (-10, 10) if kind in ("levels", "amplitudes") else (0, 16)
    assert np.all((low <= r.x) & (r.x <= high))
    if kind in ("levels", "amplitudes"):  # the cost of the setting, bit for bit
        assert same_bits(drivefit.drive_cost(r.x, **FIELD)[0], r.fun)
    again = pickle.loads(pickle.dumps(r))
    assert type(again) is drivefit.OptimizeResult and again.stop == r.stop
    assert "fun:" in repr(r) and "fun" in dir(r)
    with pytest.raises(AttributeError):
        r.no_such_field


@pytest.mark.parametrize("label,make", GENERATORS, ids=[g[0] for g in GENERATORS])
def test_each_generator_draws_eight_uniforms_a_start(label, make):
    # Over MT19937 as Octave draws them; any other bit generator through
    # random(). The same state gives the same result.
    rng, twin = make(), make()
    r = drivefit.drive_optimize("levels", **MODEL, **FEW, rng=rng)
    assert _drawn(rng, twin) == 12 * 8
    _same_result(r, drivefit.drive_optimize("levels", **MODEL, **FEW, rng=make()))


def test_both_forms_of_the_twister_give_the_same_result():
    _same_result(drivefit.drive_optimize("phases", **MODEL, **FEW, rng=GENERATORS[0][1]()),
                 drivefit.drive_optimize("phases", **MODEL, **FEW, rng=GENERATORS[1][1]()))


def test_without_rng_numpys_global_random_state_is_used():
    np.random.seed(17)
    r = drivefit.drive_optimize("angles", **MODEL, **FEW)
    _same_result(r, drivefit.drive_optimize("angles", **MODEL, **FEW, rng=np.random.RandomState(17)))
    assert np.random.random_sample() == np.random.RandomState(17).random_sample(12 * 8 + 1)[-1]


@pytest.mark.parametrize("label,make", GENERATORS[::2], ids=[g[0] for g in GENERATORS[::2]])
def test_a_refused_call_draws_nothing(label, make):
    rng, twin = make(), make()
    for bad in (dict(Fy=MODEL["Fy"][:2]), dict(starts=0), dict(time_limit=-1.0)):
        with pytest.raises(drivefit.errors.ArgumentValueError):
            drivefit.drive_optimize("levels", **{**MODEL, **FEW, **bad}, rng=rng)
    assert _drawn(rng, twin) == 0


def test_options_take_effect():
    rng = np.random.RandomState
    every = drivefit.drive_optimize("levels", **FIELD, starts=40, tolerance=0.0, threads=1, rng=rng(4))
    assert (every.starts, every.stop, every.status, every.success) == (40, "starts", 0, True)
    teamed = drivefit.drive_optimize("levels", **FIELD, starts=40, tolerance=0.0, threads=3, rng=rng(4))
    _same_result(every, teamed)
    assert teamed.threads == 3
    # The toy model's truth costs 0: the first start that meets the tolerance ends the search.
    early = drivefit.drive_optimize("levels", **FIELD, starts=40, rng=rng(4))
    assert (early.stop, early.status) == ("tolerance", 1) and early.starts < 40
    late = drivefit.drive_optimize("amplitudes", **MODEL, starts=100000, time_limit=0.05, tolerance=0.0,
                                   rng=rng(4))  # no patience stop
    assert (late.stop, late.status, late.success) == ("time_limit", 2, False)
    assert late.starts < 100000
    soft = drivefit.drive_optimize("angles", **MODEL, **FEW, amplitude=5.0, rng=rng(4))
    u = np.concatenate([5.0 * np.cos(soft.x * np.pi / 8), 5.0 * np.sin(soft.x * np.pi / 8)])
    assert np.isclose(drivefit.drive_cost(u, **MODEL)[0], soft.fun, rtol=1e-9)
    A, b = drivefit.span_constraints(span=3)
    tight = drivefit.drive_optimize("amplitudes", **MODEL, **FEW, A=A, b=b, rng=rng(4))
    assert np.all(A @ np.diff(tight.x) <= b + 1e-9)
    shifted = drivefit.drive_optimize("levels", **MODEL, **FEW, y_offset=0.0, rng=rng(4))
    Fy = MODEL["Fy"] - 3.339997057833991e-11  # asks the default offset for the same forces
    assert np.isclose(drivefit.drive_cost(shifted.x, **dict(MODEL, Fy=Fy))[0], shifted.fun, rtol=1e-6)



@pytest.mark.parametrize("kind", ["levels", "amplitudes", "phases", "angles"])
def test_a_start_at_an_optimum_is_the_only_start_and_draws_as_without_it(kind):
    rng = np.random.RandomState
    found = drivefit.drive_optimize(kind, **FIELD, starts=8, rng=rng(4))
    phases = found.x * np.pi / 8
    u = found.x if kind in ("levels", "amplitudes") else np.concatenate([10 * np.cos(phases), 10 * np.sin(phases)])
    _, fx, fy = drivefit.drive_cost(u, **FIELD)
    met = dict(FIELD, Fx=fx, Fy=fy)  # targets that found.x meets
    again = drivefit.drive_optimize(kind, **met, starts=40, start=found.x, rng=rng(5))
    assert again.starts == 1 and again.stop == "tolerance"
    alone = drivefit.drive_optimize(kind, **met, starts=1, start=found.x, rng=rng(6))
    _same_result(alone, drivefit.drive_optimize(kind, **met, starts=1, start=found.x, rng=rng(7)))
    twin, drawn = rng(5), rng(5)
    drivefit.drive_optimize(kind, **met, starts=40, start=found.x, rng=drawn)
    assert _drawn(drawn, twin, limit=400) == 40 * 8


A57, B57 = drivefit.span_constraints()
OPTION_ERRORS = [
    # (options, exception, identifier, words of the message)
    (dict(kind="level"), drivefit.errors.ArgumentValueError, "drivefit:unknownKind", '"level"'),
    (dict(kind=1), drivefit.errors.ArgumentTypeError, "drivefit:typeMismatch", '"kind"'),
    (dict(starts=0), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"starts"'),
    (dict(starts=2.5), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"starts"'),
    (dict(starts="8"), drivefit.errors.ArgumentTypeError, "drivefit:typeMismatch", '"starts"'),
    (dict(threads=0), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"threads"'),
    (dict(time_limit=0.0), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"time_limit"'),
    (dict(tolerance=np.inf), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"tolerance"'),
    (dict(tolerance=[1e-3, 1e-4]), drivefit.errors.ArgumentShapeError, "drivefit:typeMismatch", '"tolerance"'),
    (dict(y_offset=np.nan), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"y_offset"'),
    (dict(amplitude=5.0), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"amplitude"'),
    (dict(A=A57, b=B57), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"A"'),
    (dict(kind="amplitudes", A=A57), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"b"'),
    (dict(kind="amplitudes", b=B57), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"A"'),
    (dict(kind="amplitudes", A=A57.T, b=B57), drivefit.errors.ArgumentShapeError, "drivefit:typeMismatch", '"A"'),
    (dict(kind="amplitudes", A=A57, b=B57[:50]), drivefit.errors.ArgumentShapeError, "drivefit:typeMismatch", '"b"'),
    (dict(kind="amplitudes", A=A57, b=np.where(np.arange(57) == 3, np.nan, B57)),
     drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"b"'),
    (dict(kind="amplitudes", A=A57 + 0j, b=B57), drivefit.errors.ArgumentTypeError, "drivefit:typeMismatch", '"A"'),
    (dict(kind="amplitudes", A=np.ones((1, 7)), b=[-1000.0]), drivefit.errors.ArgumentValueError,
     "drivefit:infeasibleConstraints", "A*d <= b"),
    (dict(start=[0, 0, 0, 2.5, 0, 0, 0, 0]), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"start"'),
    (dict(kind="angles", start=[0, 0, 0, 16, 0, 0, 0, 0]), drivefit.errors.ArgumentValueError,
     "drivefit:invalidOption", '"start"'),
    (dict(start=np.zeros(7)), drivefit.errors.ArgumentShapeError, "drivefit:typeMismatch", '"start"'),
    (dict(Py=MODEL["Py"][:, :4]), drivefit.errors.ArgumentShapeError, "drivefit:typeMismatch", '"Py"'),
    (dict(Px=MODEL["Px"][:2]), drivefit.errors.ArgumentValueError, "drivefit:indexOutOfBounds", "Px has 2"),
    (dict(rng=np.random.MT19937(1)), drivefit.errors.ArgumentTypeError, "drivefit:typeMismatch", '"rng"'),
    (dict(kind="amplitudes", certify=True), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"certify"'),
    (dict(kind="angles", certify=True), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"certify"'),
    (dict(certify=1), drivefit.errors.ArgumentValueError, "drivefit:invalidOption", '"certify"'),
]


@pytest.mark.parametrize("changes,error,identifier,words", OPTION_ERRORS,
                         ids=[f"{i}-{list(c[0])}" for i, c in enumerate(OPTION_ERRORS)])
def test_refused_options(changes, error, identifier, words):
    kwargs = dict(kind="levels", **MODEL, starts=4)
    kwargs.update(changes)
    with pytest.raises(error) as info:
        drivefit.drive_optimize(**kwargs)
    assert info.value.identifier == identifier and words in str(info.value)
    if error is drivefit.errors.ArgumentShapeError:
        assert isinstance(info.value, ValueError) and isinstance(info.value, TypeError)


def _jobs():
    A, b = drivefit.span_constraints(span=4)
    return [dict(kind="levels", **MODEL, starts=8),
            dict(kind="angles", **FIELD, starts=8, amplitude=6.0),
            dict(kind="amplitudes", **MODEL, starts=8, A=A, b=b),
            dict(kind="phases", **MODEL, starts=8),
            dict(kind="levels", **MODEL, starts=8, rng=np.random.RandomState(1)),
            dict(kind="levels", **MODEL, starts=0)]


def _check_batch(results):
    jobs = _jobs()
    assert len(results) == len(jobs)
    for i in range(4):
        _same_result(results[i], drivefit.drive_optimize(**jobs[i], rng=np.random.RandomState([9, i])))
    assert isinstance(results[4], drivefit.errors.ArgumentTypeError)
    assert '"rng"' in str(results[4]) and "kind, Px" in str(results[4])
    assert isinstance(results[5], drivefit.errors.ArgumentValueError)
    assert results[5].identifier == "drivefit:invalidOption"


def test_batches_run_it_on_the_thread_pool():
    _check_batch(drivefit.batch("drive_optimize", _jobs(), seed=9, workers=3, progress=False))
    _check_batch(drivefit.batch(drivefit.drive_optimize, _jobs(), seed=9, workers=1, progress=False))


@pytest.fixture(scope="module")
def dask_client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def test_batches_run_it_on_dask_and_hand_out_futures(dask_client):
    from distributed import Future, as_completed, wait

    _check_batch(drivefit.batch("drive_optimize", _jobs(), seed=9, client=dask_client, chunk_size=2,
                                progress=False))
    futures = drivefit.batch("drive_optimize", _jobs(), seed=9, client=dask_client, futures=True,
                             chunk_size=4)
    assert len(futures) == len(_jobs()) and all(isinstance(f, Future) for f in futures)
    assert sum(1 for _ in as_completed(futures)) == len(futures)
    _check_batch([f.result() for f in futures])
    # A batch of one job per chunk: cancelling a future drops its job alone.
    many = drivefit.submit_batch("drive_optimize", [_jobs()[0]] * 6, dask_client, seed=9, chunk_size=1)
    many[5].cancel()
    wait(many[:5])
    assert many[5].cancelled() and all(f.status == "finished" for f in many[:5])
    with pytest.raises(ValueError):
        drivefit.batch("drive_optimize", _jobs(), futures=True)


def _acting_model(kind, acting, seed):
    """Random symmetric forms in which only the channels `acting` appear,
    targets out of reach."""
    rng = np.random.RandomState(seed)
    entries = list(acting) + [e + 8 for e in acting]
    keep = np.zeros((16, 16))
    keep[np.ix_(entries, entries)] = 1.0
    m = random_model(rng, 3, scale=1e-16)
    for P in ("Px", "Py"):
        m[P] = (m[P] + m[P].transpose(0, 2, 1)) * keep
    return m


@pytest.mark.parametrize("kind", ["levels", "phases"])
def test_certify_proves_the_cheapest_setting_on_any_team(kind):
    m = _acting_model(kind, (1, 4, 6), 9)
    results = [drivefit.drive_optimize(kind, **m, certify=True, threads=t, rng=np.random.RandomState(2))
               for t in (1, 3)]
    for r in results:
        assert set(r) >= {"certified", "lower_bound", "nodes"}
        assert r.certified is True and r.lower_bound == r.fun and isinstance(r.nodes, int) and r.nodes > 0
        assert r.local_optimum is True
    assert same_bits(results[0].x, results[1].x) and same_bits(results[0].fun, results[1].fun)
    # Every setting of the three acting channels costs at least as much.
    values = np.arange(-10, 11) if kind == "levels" else np.arange(16)
    grid = np.array(np.meshgrid(values, values, values, indexing="ij")).reshape(3, -1).T
    for triple in grid[::37]:
        s = results[0].x.copy()
        s[[1, 4, 6]] = triple
        u = s if kind == "levels" else np.concatenate([10 * np.cos(s * np.pi / 8), 10 * np.sin(s * np.pi / 8)])
        assert drivefit.drive_cost(u, **m)[0] >= results[0].fun * (1 - 1e-12)
    plain = drivefit.drive_optimize(kind, **m, certify=False, rng=np.random.RandomState(2))
    assert not set(plain) & {"certified", "lower_bound", "nodes"}


def test_a_time_limit_leaves_no_certificate():
    # A millisecond: the first start's descent alone takes longer at 300 beads.
    m = random_model(np.random.RandomState(3), 300, scale=1e-16)
    r = drivefit.drive_optimize("phases", **m, certify=True, time_limit=1e-3, threads=2,
                                rng=np.random.RandomState(1))
    assert r.stop == "time_limit" and r.certified is False and r.lower_bound <= r.fun
