"""Octave's rand("state") and NumPy's MT19937 state.

Octave's state is a uint32 vector of 625 entries: the generator's 624 words,
then ``left``, the count that makes the index of the next word
625 - left. NumPy holds the same words and that index (``pos``), so a state
moves across unchanged and both continue with the same uniforms:

    Octave:  s = rand("state");  save -ascii state.txt s
    Python:  rng = drivefit.from_octave_state(numpy.loadtxt("state.txt"))
    Python:  numpy.savetxt("back.txt", drivefit.to_octave_state(rng), fmt="%d")
    Octave:  rand("state", load("back.txt"))
"""

from __future__ import annotations

from typing import Union

import numpy as np
from numpy.typing import ArrayLike

from .errors import ArgumentShapeError, ArgumentTypeError, ArgumentValueError

# What the searches draw from (None: NumPy's global RandomState).
Rng = Union[np.random.Generator, np.random.RandomState, None]

_WORDS = 624


def _octave_words(state: ArrayLike) -> tuple:
    s = np.asarray(state)
    if s.dtype.kind not in "iuf" or s.size != _WORDS + 1:
        error = ArgumentTypeError if s.dtype.kind not in "iuf" else ArgumentShapeError
        raise error(
            f'argument "state" must be Octave\'s rand("state"), 625 integers '
            f"(got {s.dtype} array of shape {s.shape})", "drivefit:typeMismatch")
    s = s.reshape(-1)
    words = s.astype(np.uint32)
    if not np.array_equal(words, s):
        raise ArgumentValueError('rand("state") holds 32-bit unsigned integers only',
                                 "Coder:MATLAB:rand_invalidTwisterState")
    left = int(words[_WORDS])
    if not 1 <= left <= _WORDS:
        raise ArgumentValueError(
            f"the last entry of rand(\"state\") must be 1 ... 624 (got {left})",
            "Coder:MATLAB:rand_invalidTwisterState")
    return words[:_WORDS].copy(), _WORDS + 1 - left


def from_octave_state(state: ArrayLike, rng: Rng = None) -> Union[np.random.RandomState, np.random.Generator]:
    """A NumPy generator in the state of Octave's ``s = rand("state")``.

    rng = from_octave_state(s)          a new numpy.random.RandomState
    from_octave_state(s, rng)           sets rng (a RandomState or a
                                        Generator over MT19937) and returns it

    ``s`` holds 625 integers (any shape, any dtype that holds them exactly).
    Afterwards ``rng.random_sample()`` (or ``rng.random()``) is the ``rand``
    Octave draws next, and the searches called with ``rng`` give Octave's
    results bit for bit.
    """
    key, pos = _octave_words(state)
    if rng is None:
        rng = np.random.RandomState()
    if isinstance(rng, np.random.RandomState):
        rng.set_state(("MT19937", key, pos))
    elif isinstance(rng, np.random.Generator) and isinstance(rng.bit_generator, np.random.MT19937):
        rng.bit_generator.state = {"bit_generator": "MT19937", "state": {"key": key, "pos": pos}}
    else:
        raise ArgumentTypeError('argument "rng" must be a numpy.random.RandomState or a '
                                f"Generator over MT19937 (got {type(rng).__name__})",
                                "drivefit:typeMismatch")
    return rng


def to_octave_state(rng: Rng = None) -> np.ndarray:
    """Octave's ``rand("state")`` of a NumPy generator: 625 uint32 values.

    ``rng`` is a RandomState or a Generator over MT19937 (None: NumPy's
    global RandomState). After ``rand("state", s)`` with the result, Octave
    draws what ``rng`` would draw next. A state whose next word is the first
    of freshly generated words (``pos`` 0, which NumPy never makes itself)
    has no Octave form and raises ArgumentValueError.
    """
    if rng is None:
        rng = np.random.mtrand._rand
    if isinstance(rng, np.random.RandomState):
        name, key, pos = rng.get_state()[:3]
    elif isinstance(rng, np.random.Generator):
        state = rng.bit_generator.state
        name = state["bit_generator"]
        key, pos = (state["state"]["key"], state["state"]["pos"]) if name == "MT19937" else (None, 0)
    else:
        name = None
    if name != "MT19937":
        raise ArgumentTypeError('argument "rng" must be a numpy.random.RandomState or a '
                                f"Generator over MT19937 (got {type(rng).__name__})",
                                "drivefit:typeMismatch")
    if not 1 <= pos <= _WORDS:
        raise ArgumentValueError(f"a state with index {pos} has no rand(\"state\") form",
                                 "Coder:MATLAB:rand_invalidTwisterState")
    return np.append(np.asarray(key, dtype=np.uint32), np.uint32(_WORDS + 1 - pos))
