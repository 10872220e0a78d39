"""drive_optimize's kind "drives" for NumPy callers: a complex setting in
its discs, costed by drive_cost, drawn as sixteen uniforms a start, on the
thread pool as in a call; its lattice form on its lattice."""

import numpy as np
import pytest

import drivefit
from conftest import same_bits

FIELD = {k: v for k, v in drivefit.drive_field_model(5).items() if k in ("Px", "Fx", "Py", "Fy")}
FEW = dict(starts=12, threads=2)


@pytest.mark.parametrize("amplitude", [10.0, 0.25])
def test_a_complex_setting_inside_its_discs_costs_what_it_says(amplitude):
    r = drivefit.drive_optimize("drives", **FIELD, **FEW, amplitude=amplitude, rng=np.random.RandomState(1))
    assert r.x.shape == (8,) and r.x.dtype == np.complex128 and r.local_optimum is None
    assert np.all(np.abs(r.x) <= amplitude)
    assert same_bits(drivefit.drive_cost(r.x, **FIELD)[0], r.fun)
    assert same_bits(drivefit.drive_cost(np.concatenate([r.x.real, r.x.imag]), **FIELD)[0], r.fun)
    angles = drivefit.drive_optimize("angles", **FIELD, **FEW, amplitude=amplitude, rng=np.random.RandomState(1))
    assert r.fun <= angles.fun * (1 + 1e-12)


@pytest.mark.parametrize("make", [lambda: np.random.RandomState(3), lambda: np.random.default_rng(3)],
                         ids=["RandomState", "default_rng"])
def test_each_start_draws_sixteen_uniforms(make):
    rng, twin = make(), make()
    r = drivefit.drive_optimize("drives", **FIELD, **FEW, tolerance=0.0, rng=rng)
    draw = twin.random if isinstance(twin, np.random.Generator) else twin.random_sample
    draw(12 * 16)
    assert draw() == (rng.random() if isinstance(rng, np.random.Generator) else rng.random_sample())
    again = drivefit.drive_optimize("drives", **FIELD, **FEW, tolerance=0.0, rng=make())
    assert same_bits(r.x, again.x) and same_bits(r.fun, again.fun)


def test_a_batch_gives_what_a_call_gives():
    jobs = [dict(kind="drives", **FIELD, starts=8, amplitude=a) for a in (10.0, 3.0)]
    results = drivefit.batch("drive_optimize", jobs, seed=9, workers=2, progress=False)
    for i, r in enumerate(results):
        alone = drivefit.drive_optimize(**jobs[i], rng=np.random.RandomState([9, i]))
        assert r.x.dtype == np.complex128 and same_bits(r.x, alone.x) and same_bits(r.fun, alone.fun)


def test_the_lattice_form_ends_on_its_lattice():
    r = drivefit.drive_optimize("drives", **FIELD, **FEW, amplitude=6.0, phase_steps=10, amplitude_steps=3,
                                rng=np.random.RandomState(2))
    assert r.x.dtype == np.complex128 and r.local_optimum is True
    level = np.abs(r.x) / 6.0 * 3
    assert np.all(np.abs(level - np.round(level)) < 1e-12) and np.all((0 <= level) & (level <= 3 + 1e-12))
    turns = np.angle(r.x[level > 0.5]) / (2 * np.pi) * 10
    assert np.all(np.abs(turns - np.round(turns)) < 1e-9)
    assert same_bits(drivefit.drive_cost(r.x, **FIELD)[0], r.fun)


@pytest.mark.parametrize("changes,error,words", [
    (dict(amplitude=0.0), drivefit.errors.ArgumentValueError, '"amplitude"'),
    (dict(amplitude=-1.0), drivefit.errors.ArgumentValueError, '"amplitude"'),
    (dict(A=np.zeros((1, 7)), b=np.zeros(1)), drivefit.errors.ArgumentValueError, '"A"'),
    (dict(phase_steps=8), drivefit.errors.ArgumentValueError, '"amplitude_steps"'),
    (dict(amplitude_steps=2), drivefit.errors.ArgumentValueError, '"phase_steps"'),
    (dict(phase_steps=0, amplitude_steps=2), drivefit.errors.ArgumentValueError, '"phase_steps"'),
    (dict(start=np.zeros(8)), drivefit.errors.ArgumentValueError, '"start"'),
    (dict(certify=True), drivefit.errors.ArgumentValueError, '"certify"'),
])
def test_refused_options(changes, error, words):
    with pytest.raises(error) as info:
        drivefit.drive_optimize("drives", **FIELD, starts=4, **changes)
    assert info.value.identifier == "drivefit:invalidOption" and words in str(info.value)


def test_a_complex_drive_vector_must_be_eight_channels():
    with pytest.raises(drivefit.errors.ArgumentTypeError):
        drivefit.drive_cost(np.zeros(16) + 1j, **FIELD)
