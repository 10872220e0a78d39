"""The exceptions of drivefit's searches.

Every failure carries ``.identifier``, the identifier the Octave plug-in
raises for the same input (``"drivefit:typeMismatch"``,
``"drivefit:indexOutOfBounds"``, ...; empty for the polish's infeasible
start, which Octave raises as a plain error text).
"""


from __future__ import annotations


class DrivefitError(Exception):
    """A search's failure; ``identifier`` names it as the plug-ins do."""

    def __init__(self, message: str, identifier: str = "") -> None:
        super().__init__(message)
        self.identifier = identifier

    identifier: str

    def __reduce__(self):  # keeps the identifier across processes (batches on Dask)
        return (type(self), (str(self), self.identifier))


class ArgumentTypeError(DrivefitError, TypeError):
    """An argument of the wrong type or shape ("drivefit:typeMismatch")."""


class ArgumentValueError(DrivefitError, ValueError):
    """A value the search cannot use: a start level outside 0 ... 20 or not an
    integer, a target vector longer than a force stack, an infeasible start."""


class SearchMemoryError(DrivefitError, MemoryError):
    """Scratch memory ran out ("drivefit:outOfMemory")."""


class ArgumentShapeError(ArgumentValueError, ArgumentTypeError):
    """An array of another shape ("drivefit:typeMismatch"): a ValueError, as
    NumPy's shape errors are, and a TypeError, as it was before."""
