"""What the searches return: result objects that read like SciPy's."""

from __future__ import annotations

from typing import Any, NamedTuple, Optional

import numpy as np


class SearchResult(NamedTuple):
    """level_search's and angle_search's result: the final state and its cost.

    Unpacks as the pair it is (``x, fun = level_search(...)``) and reads as
    an object (``r.x``, ``r.fun``).
    """

    x: np.ndarray
    fun: float


class OptimizeResult(dict):
    """A search's result in the manner of ``scipy.optimize.OptimizeResult``:
    a dict whose keys are also attributes (``r.x`` is ``r["x"]``)."""

    def __getattr__(self, name: str) -> Any:
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __setattr__(self, name: str, value: Any) -> None:
        self[name] = value

    def __delattr__(self, name: str) -> None:
        try:
            del self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __dir__(self) -> list:
        return sorted(set(super().__dir__()) | set(self.keys()))

    def __repr__(self) -> str:
        if not self:
            return f"{type(self).__name__}()"
        width = max(map(len, self.keys())) + 1
        lines = []
        for key, value in self.items():
            text = np.array2string(value, separator=", ") if isinstance(value, np.ndarray) else repr(value)
            lines.append(f"{key.rjust(width)}: {text}")
        return "\n".join(lines)

    def __reduce__(self):  # a plain dict across processes, this type again on arrival
        return (type(self), (dict(self),))


# drive_optimize's ways to stop: its info "stop", the status and the message.
_STOPS = {
    "starts": (0, "every start ran"),
    "tolerance": (1, "the cost reached the tolerance"),
    "time_limit": (2, "the time limit ran out: the best setting found so far"),
    "patience": (3, "the last starts lowered the best cost no more"),
}


def optimize_result(x: np.ndarray, cost: float, evaluations: int, starts: int, time: float,
                    stop: str, local_optimum: Optional[bool], threads: int,
                    certified: Optional[bool] = None, lower_bound: Optional[float] = None,
                    nodes: Optional[int] = None) -> OptimizeResult:
    """drive_optimize's result from its C++ result (the extension calls this);
    certified, lower_bound and nodes only when certify was asked for."""
    status, message = _STOPS[stop]
    r = OptimizeResult(
        x=x, fun=cost, nfev=evaluations, success=stop != "time_limit", status=status,
        message=message, evaluations=evaluations, starts=starts, time=time, stop=stop,
        local_optimum=local_optimum, threads=threads)
    if certified is not None:
        r.update(certified=certified, lower_bound=lower_bound, nodes=nodes)
    return r
