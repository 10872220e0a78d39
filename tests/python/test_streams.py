"""NumPy's generators as the searches' stream."""

import numpy as np
import pytest

import drivefit
from conftest import random_model, same_bits

MODEL = random_model(np.random.RandomState(4), 3)


def test_first_uniform_is_the_interpreters():
    assert np.random.RandomState(5489).random_sample() == 0.8147236863931789


def test_octave_state_round_trip():
    rng = np.random.RandomState(12)
    rng.random_sample(100)
    state = drivefit.to_octave_state(rng)
    assert state.dtype == np.uint32 and state.shape == (625,)
    again = drivefit.from_octave_state(state)
    assert same_bits(again.random_sample(700), rng.random_sample(700))
    generator = drivefit.from_octave_state(state.astype(float).reshape(625, 1),
                                           np.random.Generator(np.random.MT19937()))
    assert np.array_equal(drivefit.to_octave_state(generator), state)


@pytest.mark.parametrize("state,error", [
    (np.zeros(624), drivefit.errors.ArgumentTypeError),
    (np.append(np.ones(624), 0), drivefit.errors.ArgumentValueError),
    (np.append(np.ones(624), 625), drivefit.errors.ArgumentValueError),
    (np.append(np.full(624, 0.5), 3), drivefit.errors.ArgumentValueError),
])
def test_octave_states_refused(state, error):
    with pytest.raises(error):
        drivefit.from_octave_state(state)


def test_search_continues_the_stream():
    # After a search the generator is where it would be had it drawn every uniform.
    rng = np.random.RandomState(8)
    twin = np.random.RandomState(8)
    drivefit.level_search(np.full(8, 10), **MODEL, rng=rng)
    drawn = 0
    target = rng.get_state()
    while not (twin.get_state()[2] == target[2] and np.array_equal(twin.get_state()[1], target[1])):
        twin.random_sample()
        drawn += 1
        assert drawn < 100000
    assert drawn > 8
    assert same_bits(rng.random_sample(5), twin.random_sample(5))


def test_generator_and_random_state_agree():
    a = drivefit.angle_search(10.0, np.zeros(8), **MODEL, rng=np.random.RandomState(21))
    generator = np.random.Generator(np.random.MT19937())
    drivefit.from_octave_state(drivefit.to_octave_state(np.random.RandomState(21)), generator)
    g = drivefit.angle_search(10.0, np.zeros(8), **MODEL, rng=generator)
    assert same_bits(a[0], g[0]) and same_bits(a[1], g[1])


def test_without_rng_the_global_random_state_is_used():
    np.random.seed(33)
    first = drivefit.level_search_multi(**MODEL)
    after = np.random.random_sample()
    rng = np.random.RandomState(33)
    assert same_bits(drivefit.level_search_multi(**MODEL, rng=rng), first)
    assert rng.random_sample() == after


def test_gaussian_cache_is_kept():
    rng = np.random.RandomState(2)
    rng.standard_normal()  # leaves the second normal cached
    cached = rng.get_state()[3:]
    drivefit.level_search(np.full(8, 10), **MODEL, rng=rng)
    assert rng.get_state()[3:] == cached


def test_stream_is_written_back_when_the_search_fails():
    rng = np.random.RandomState(6)
    twin = np.random.RandomState(6)
    short = dict(MODEL, Fx=np.zeros(4))  # the first start's first cost fails
    with pytest.raises(drivefit.errors.ArgumentValueError):
        drivefit.level_search_multi(**short, rng=rng)
    twin.random_sample(8)  # the first start's levels were drawn before the failure
    assert same_bits(rng.random_sample(3), twin.random_sample(3))


def test_an_invalid_numpy_state_is_refused():
    rng = np.random.RandomState()
    rng.set_state(("MT19937", np.zeros(624, dtype=np.uint32), 624))
    with pytest.raises(drivefit.errors.ArgumentValueError) as info:
        drivefit.level_search(np.full(8, 10), **MODEL, rng=rng)
    assert info.value.identifier == "Coder:MATLAB:rand_invalidTwisterState"


def test_polish_streams_are_the_process_own():
    A, b = drivefit.span_constraints()
    drivefit.reset_polish_streams()
    first = drivefit.level_search_polish(**MODEL, A=A, b=b)
    second = drivefit.level_search_polish(**MODEL, A=A, b=b)
    drivefit.reset_polish_streams()
    assert same_bits(drivefit.level_search_polish(**MODEL, A=A, b=b), first)
    assert same_bits(drivefit.level_search_polish(**MODEL, A=A, b=b), second)


def test_searches_on_several_threads_give_the_sequential_bits():
    from concurrent.futures import ThreadPoolExecutor
    seeds = range(8)
    sequential = [drivefit.level_search(np.full(8, 10), **MODEL, rng=np.random.RandomState(s))
                  for s in seeds]
    with ThreadPoolExecutor(4) as pool:
        parallel = list(pool.map(
            lambda s: drivefit.level_search(np.full(8, 10), **MODEL, rng=np.random.RandomState(s)),
            seeds))
    for (a, c), (b, d) in zip(sequential, parallel):
        assert same_bits(a, b) and same_bits(c, d)
