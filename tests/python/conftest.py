import os
import shutil
from pathlib import Path

# The polish's team, here and in the Octave child, before OpenMP starts.
os.environ["OMP_NUM_THREADS"] = "4"

import numpy as np
import pytest

import drivefit


def same_bits(a, b):
    """Equal shapes and every bit equal (NaN patterns included, -0 is not 0)."""
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = np.ascontiguousarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


def random_model(rng, N, scale=1e-13):
    """N beads of random force matrices and targets, as C-order arrays."""
    Px = (rng.random_sample((N, 16, 16)) - 0.5) * scale
    Py = (rng.random_sample((N, 16, 16)) - 0.5) * scale
    Fx = (rng.random_sample(N) - 0.5) * scale * 10
    Fy = (rng.random_sample(N) - 0.5) * scale * 10
    return dict(Px=Px, Fx=Fx, Py=Py, Fy=Fy)


@pytest.fixture(scope="session")
def mex_dir():
    folder = os.environ.get("DRIVEFIT_MEX_DIR")
    if not folder or not Path(folder, "level_search.mex").exists():
        pytest.skip("the Octave plug-ins are not built (DRIVEFIT_MEX_DIR)")
    return folder


@pytest.fixture(scope="session")
def octave_cli():
    found = os.environ.get("DRIVEFIT_OCTAVE_CLI") or shutil.which("octave-cli")
    if not found:
        pytest.skip("octave-cli is not installed")
    return found


class Unconvertible:
    """An argument whose conversion to an array raises."""

    def __array__(self, *args, **kwargs):
        raise RuntimeError("no array here")


class HugeStack:
    """A stack of 10**11 beads of zeros that NumPy holds as one: its copy in
    column-major order runs out of memory."""

    def __array__(self, *args, **kwargs):
        return np.broadcast_to(np.zeros((1, 16, 16)), (10 ** 11, 16, 16))
