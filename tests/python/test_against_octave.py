"""Every search against the Octave plug-in: the same bits from the same state,
the same stream state afterwards, the same identifiers on the same failures."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

import drivefit
from conftest import random_model, same_bits
from octave_runner import OctaveSession

MODEL_KEYS = ("Px", "Fx", "Py", "Fy")


def _models():
    rng = np.random.RandomState(2026)
    field = drivefit.drive_field_model(7)
    odd = random_model(rng, 4)
    odd["Px"][1, 2, 3] = np.nan
    odd["Py"][2, 0, 0] = np.inf
    short = random_model(rng, 6)
    short["Fx"], short["Fy"] = short["Fx"][:4], short["Fy"][:4]
    return {
        "random": random_model(rng, 5),
        "field": {k: field[k] for k in MODEL_KEYS},
        "nonfinite": odd,
        "empty": random_model(rng, 0),
        "fewer_targets": short,
    }


MODELS = _models()


def _cases():
    """(label, search, keyword arguments, Octave argument list, result count)."""
    rng = np.random.RandomState(7)
    cases = []
    for label, m in MODELS.items():
        model = [m[k] for k in MODEL_KEYS]
        x0 = rng.randint(0, 21, 8).astype(float)
        p0 = rng.random_sample(8) * 40 - 12
        cases += [
            (f"level_search/{label}", "level_search", dict(x0=x0, **m), [x0, *model], 2),
            (f"angle_search/{label}", "angle_search", dict(ampl=7.5, p0=p0, **m), [7.5, p0, *model], 2),
            (f"level_search_multi/{label}", "level_search_multi", dict(m), model, 1),
            (f"angle_search_multi/{label}", "angle_search_multi", dict(m), model, 1),
        ]
    m = MODELS["random"]
    model = [m[k] for k in MODEL_KEYS]
    longer = dict(m, Fx=np.append(m["Fx"], 0.0))
    for label, x0 in [("fraction", 2.5), ("nan", np.nan), ("level_21", 21.0), ("level_-1", -1.0)]:
        start = np.full(8, 10.0)
        start[3] = x0
        cases.append((f"level_search/error_{label}", "level_search", dict(x0=start, **m),
                      [start, *model], 2))
    cases.append(("level_search/error_more_targets", "level_search",
                  dict(x0=np.full(8, 10.0), **longer), [np.full(8, 10.0), *[longer[k] for k in MODEL_KEYS]], 2))
    cases.append(("angle_search/error_fewer_y_targets", "angle_search",
                  dict(ampl=10.0, p0=np.zeros(8), **dict(m, Fy=m["Fy"][:2])),
                  [10.0, np.zeros(8), m["Px"], m["Fx"], m["Py"], m["Fy"][:2]], 2))
    for rows in (0, 1, 3, 15):
        short_y = dict(m, Py=np.ascontiguousarray(m["Py"][:, :rows, :]))
        cases.append((f"level_search_multi/y_rows_{rows}", "level_search_multi", short_y,
                      [short_y[k] for k in MODEL_KEYS], 1))
    return cases


CASES = _cases()


def _polish_calls():
    field = MODELS["field"]
    A, b = drivefit.span_constraints()
    infeasible = -np.ones(57)
    calls = [("first", dict(field, A=A, b=b)), ("second", dict(field, A=A, b=b)),
             ("infeasible", dict(field, A=A, b=infeasible)),
             ("after_error", dict(MODELS["random"], A=A, b=b)),
             ("nonfinite", dict(MODELS["nonfinite"], A=A, b=b))]
    return calls


POLISH_CALLS = _polish_calls()


@pytest.fixture(scope="module")
def octave_outcomes(mex_dir, octave_cli):
    session = OctaveSession(mex_dir, octave_cli)
    starts = []
    for n, (_, name, _, args, results) in enumerate(CASES):
        rng = np.random.RandomState(100 + n)
        rng.random_sample(n % 5)  # states part-way through their words too
        state = drivefit.to_octave_state(rng)
        starts.append(state)
        session.add(name, args, state, results)
    for _, kw in POLISH_CALLS:
        session.add("level_search_polish", [kw[k] for k in (*MODEL_KEYS, "A", "b")], None, 1)
    outcomes = session.run()
    return starts, outcomes[:len(CASES)], outcomes[len(CASES):]


def _python_outcome(call):
    try:
        out = call()
    except drivefit.errors.DrivefitError as e:
        return e.identifier, []
    return None, list(out) if isinstance(out, tuple) else [out]


@pytest.mark.parametrize("index", range(len(CASES)), ids=[c[0] for c in CASES])
def test_search_equals_plugin(octave_outcomes, index):
    starts, outcomes, _ = octave_outcomes
    label, name, kwargs, _, _ = CASES[index]
    expected = outcomes[index]
    # Half the cases in C order (what NumPy makes), half in Fortran order.
    if index % 2:
        kwargs = {k: np.asfortranarray(v) if np.ndim(v) > 1 else v for k, v in kwargs.items()}
    rng = drivefit.from_octave_state(starts[index])
    identifier, results = _python_outcome(lambda: getattr(drivefit, name)(**kwargs, rng=rng))
    assert identifier == expected.identifier
    assert len(results) == len(expected.results)
    for got, want in zip(results, expected.results):
        assert same_bits(np.ravel(got), want)
    assert np.array_equal(drivefit.to_octave_state(rng), expected.state)


def test_generator_gives_the_random_state_bits(octave_outcomes):
    starts, outcomes, _ = octave_outcomes
    index = next(i for i, c in enumerate(CASES) if c[0] == "level_search_multi/field")
    generator = drivefit.from_octave_state(starts[index], np.random.Generator(np.random.MT19937()))
    got = drivefit.level_search_multi(**CASES[index][2], rng=generator)
    assert same_bits(got, outcomes[index].results[0])
    assert np.array_equal(drivefit.to_octave_state(generator), outcomes[index].state)


def test_polish_streams_continue_as_in_a_fresh_interpreter(octave_outcomes):
    _, _, expected = octave_outcomes
    drivefit.reset_polish_streams()
    for (label, kwargs), want in zip(POLISH_CALLS, expected):
        identifier, results = _python_outcome(lambda: drivefit.level_search_polish(**kwargs))
        assert identifier == ("" if want.identifier == "" else want.identifier), label
        assert len(results) == len(want.results), label
        for got, w in zip(results, want.results):
            assert same_bits(got, w), label
    # Reset again: the first call's bits once more.
    drivefit.reset_polish_streams()
    first = drivefit.level_search_polish(**POLISH_CALLS[0][1])
    assert same_bits(first, expected[0].results[0])


TEAM_CHILD = r"""
import json, sys, numpy as np, drivefit
m = drivefit.drive_field_model(7)
A, b = drivefit.span_constraints()
runs = [drivefit.level_search_polish(m["Px"], m["Fx"], m["Py"], m["Fy"], A, b) for _ in range(2)]
print(json.dumps([[v.hex() for v in r] for r in runs]))
"""


@pytest.mark.parametrize("team", [1, 2, 3])
def test_polish_team_rule_as_in_octave(mex_dir, octave_cli, team):
    # The team is min(4, OMP_NUM_THREADS) in both, fixed when the process starts.
    env = dict(os.environ, OMP_NUM_THREADS=str(team))
    out = subprocess.run([sys.executable, "-c", TEAM_CHILD], env=env, check=True,
                         capture_output=True, text=True).stdout
    python_runs = [[float.fromhex(v) for v in run] for run in json.loads(out)]
    session = OctaveSession(mex_dir, octave_cli, env)
    A, b = drivefit.span_constraints()
    field = MODELS["field"]
    for _ in range(2):
        session.add("level_search_polish", [*(field[k] for k in MODEL_KEYS), A, b])
    for got, want in zip(python_runs, session.run()):
        assert same_bits(np.array(got), want.results[0])


def test_drive_cost_equals_the_octave_helper(mex_dir, octave_cli):
    session = OctaveSession(mex_dir, octave_cli)
    cases = []
    rng = np.random.RandomState(5)
    for label, m in MODELS.items():
        for u in (rng.random_sample(16) * 20 - 10, rng.randint(-10, 11, 8).astype(float)):
            cases.append((u, m))
            session.add("drive_cost", [u, *(m[k] for k in MODEL_KEYS)], None, 3)
    for (u, m), want in zip(cases, session.run()):
        identifier, got = _python_outcome(lambda: drivefit.drive_cost(u, **m))
        assert identifier == want.identifier
        for g, w in zip(got, want.results):
            assert same_bits(np.ravel(g), w)


def test_a_batch_jobs_stream_is_octaves_rand_state_of_seed_and_index(octave_cli):
    seed, index = 2026, 41
    script = f'rand("state", [{seed}; {index}]); printf("%d\\n", rand("state"));'
    out = subprocess.run([octave_cli, "--no-history", "--no-init-file", "--quiet", "--eval", script],
                         check=True, capture_output=True, text=True).stdout
    octave = np.array(out.split(), dtype=np.uint32)
    key, pos = drivefit._core.job_stream_state(seed, index)
    assert np.array_equal(octave, np.append(key, 625 - pos))


def _optimize_cases():
    """(label, drive_optimize's keyword arguments): every kind on every model,
    then each option, and its failures."""
    common = dict(starts=20, threads=2)
    cases = [(f"{kind}/{label}", dict(kind=kind, **m, **common))
             for label, m in MODELS.items() if label != "fewer_targets"
             for kind in ("levels", "amplitudes", "phases", "angles")]
    field, random = MODELS["field"], MODELS["random"]
    A, b = drivefit.span_constraints(span=6)
    cases += [
        ("amplitudes/constrained", dict(kind="amplitudes", **field, **common, A=A, b=b)),
        ("phases/amplitude_7.5", dict(kind="Phases", **field, **common, amplitude=7.5)),
        ("angles/amplitude_7.5", dict(kind="angles", **random, **common, amplitude=7.5)),
        ("levels/y_offset", dict(kind="levels", **field, **common, y_offset=1e-12)),
        ("levels/every_start", dict(kind="levels", **field, starts=40, threads=3, tolerance=0.0)),
        ("levels/fewer_y_targets", dict(kind="levels", **dict(random, Fy=random["Fy"][:2]), **common)),
        ("levels/unknown_kind", dict(kind="level", **random, **common)),
        ("amplitudes/infeasible", dict(kind="amplitudes", **random, **common,
                                       A=np.ones((1, 7)), b=np.array([-1000.0]))),
    ]
    return cases


OPTIMIZE_CASES = _optimize_cases()


def _octave_arguments(kwargs):
    # drive_optimize(kind, Px, Fx, Py, Fy, "name", value, ...)
    options = [(k, v) for k, v in kwargs.items() if k not in ("kind", *MODEL_KEYS)]
    return [kwargs["kind"], *(kwargs[k] for k in MODEL_KEYS), *(x for kv in options for x in kv)]


def test_drive_optimize_equals_plugin(mex_dir, octave_cli):
    session = OctaveSession(mex_dir, octave_cli)
    starts = []
    for n, (_, kwargs) in enumerate(OPTIMIZE_CASES):
        rng = np.random.RandomState(500 + n)
        rng.random_sample(n % 3)
        starts.append(drivefit.to_octave_state(rng))
        session.add("drive_optimize", _octave_arguments(kwargs), starts[-1], 3)
    for (label, kwargs), start, want in zip(OPTIMIZE_CASES, starts, session.run()):
        rng = drivefit.from_octave_state(start)
        try:
            r = drivefit.drive_optimize(**kwargs, rng=rng)
            identifier, got = None, [r.x, r.fun, [r.evaluations, r.starts, r.threads]]
        except drivefit.errors.DrivefitError as e:
            identifier, got = e.identifier, []
        assert identifier == want.identifier, label
        assert len(got) == len(want.results), label
        for g, w in zip(got, want.results):
            assert same_bits(np.ravel(g), w), label
        assert np.array_equal(drivefit.to_octave_state(rng), want.state), label
