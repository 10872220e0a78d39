"""The benchmark's SciPy peers, each on one model in one process:

  least_squares           multistart from drive_optimize's starts, exact
                          Jacobian, stopping at the first start within
                          drive_optimize's default tolerance; lattice kinds
                          rounded, then moved one channel at a time
  slsqp                   the same multistart for models with A d <= b
                          (least_squares takes no linear constraints)
  differential_evolution  integrality for the lattice kinds, the
                          constraints as a LinearConstraint
  dual_annealing          local searches with the exact gradient for the
                          continuous kinds, none on the lattice; no
                          constraints, so not run where there are some
"""
import time

import numpy as np
from scipy import optimize

from bench_families import FORCE_SCALE, Y_OFFSET

TOLERANCE = 1e-12  # drive_optimize's default: of the cost of no drive
# The default tol (1 %) stops on noisy targets after a generation or two,
# where every member costs nearly the cost of no drive; the generations are
# capped to keep a solve to seconds.
DE_LIMITS = {"tol": 1e-5, "maxiter": 200}
RADIANS_PER_STEP = np.pi / 8


class forms:
    """The model's forces as symmetric forms of the varying drive entries."""

    def __init__(self, m):
        self.kind = m["kind"]
        self.amplitude = m["amplitude"]
        dim = 8 if self.kind in ("levels", "amplitudes") else 16
        px = m["Px"][:, :dim, :dim]
        py = m["Py"][:, :dim, :dim]
        S = np.concatenate([px, py])
        self.S = (S + S.transpose(0, 2, 1)) / 2
        self.target = np.concatenate([m["Fx"], m["Fy"] + Y_OFFSET])
        self.idle = float(np.sum((self.target * FORCE_SCALE) ** 2))
        self.amplitudes = dim == 8

    def drive(self, x):
        if self.amplitudes:
            return np.asarray(x, dtype=float)
        t = np.asarray(x) * RADIANS_PER_STEP
        return self.amplitude * np.concatenate([np.cos(t), np.sin(t)])

    def residuals(self, x):
        u = self.drive(x)
        return (np.einsum("rij,i,j->r", self.S, u, u) - self.target) * FORCE_SCALE

    def jacobian(self, x):
        u = self.drive(x)
        su = 2 * FORCE_SCALE * np.einsum("rij,j->ri", self.S, u)
        if self.amplitudes:
            return su
        return su[:, :8] * -u[8:] * RADIANS_PER_STEP + su[:, 8:] * u[:8] * RADIANS_PER_STEP

    def cost(self, x):
        r = self.residuals(x)
        return float(r @ r)

    def gradient(self, x):
        return 2 * self.jacobian(x).T @ self.residuals(x)

    def costs(self, X):
        """The costs of many settings at once (rows of X)."""
        if self.amplitudes:
            U = np.asarray(X, dtype=float)
        else:
            t = np.asarray(X) * RADIANS_PER_STEP
            U = self.amplitude * np.concatenate([np.cos(t), np.sin(t)], axis=1)
        r = (np.einsum("rij,vi,vj->vr", self.S, U, U) - self.target) * FORCE_SCALE
        return np.sum(r * r, axis=1)


def lattice_values(kind):
    return np.arange(-10.0, 11.0) if kind == "levels" else np.arange(16.0)


def round_to_lattice(kind, x):
    v = np.round(np.nan_to_num(np.asarray(x, dtype=float)))
    return np.clip(v, -10, 10) if kind == "levels" else np.mod(v, 16)


def one_channel_descent(F, s):
    """Best-improvement moves of one channel until none lowers the cost."""
    s = np.array(s, dtype=float)
    current = F.cost(s)
    values = lattice_values(F.kind)
    while True:
        candidates = np.repeat(s[None, :], 8 * len(values), axis=0)
        for c in range(8):
            candidates[c * len(values):(c + 1) * len(values), c] = values
        costs = F.costs(candidates)
        j = int(np.argmin(costs))
        if not costs[j] < current * (1 - 1e-13):
            return s, current
        s, current = candidates[j], float(costs[j])


def starts_of(kind, seed, count):
    """drive_optimize's starts from the stream of seed (legacy MT19937 seeding)."""
    u = np.random.RandomState(seed).random_sample(8 * count).reshape(count, 8)
    return 10 * (2 * u - 1) if kind in ("levels", "amplitudes") else 16 * u


def difference_matrix():
    """D a = the seven differences a(j + 1) - a(j)."""
    D = np.zeros((7, 8))
    for j in range(7):
        D[j, j], D[j, j + 1] = -1, 1
    return D


def multistart(F, m, seed, starts, constrained):
    stop = TOLERANCE * F.idle
    best, best_cost = None, np.inf
    bounded = F.amplitudes
    for x0 in starts_of(F.kind, seed, starts):
        if constrained:
            AD = m["A"] @ difference_matrix()
            r = optimize.minimize(F.cost, x0, jac=F.gradient, method="SLSQP",
                                  bounds=[(-10, 10)] * 8,
                                  constraints=[{"type": "ineq", "fun": lambda x: m["b"] - AD @ x,
                                                "jac": lambda x: -AD}],
                                  options={"ftol": 1e-15, "maxiter": 200})
            x = r.x
            if np.any(AD @ x > m["b"] + 1e-9 * (np.abs(m["b"]) + 1)):
                continue
        else:
            r = optimize.least_squares(F.residuals, x0, jac=F.jacobian,
                                       bounds=(-10, 10) if bounded else (-np.inf, np.inf),
                                       method="trf" if bounded or len(F.target) < 8 else "lm",
                                       ftol=1e-10, xtol=1e-11, gtol=1e-15)
            x = r.x
        if F.kind in ("levels", "phases"):
            x, c = one_channel_descent(F, round_to_lattice(F.kind, x))
        else:
            if F.kind == "angles":
                x = np.mod(x, 16)
            c = F.cost(x)
        if c < best_cost:
            best, best_cost = x, c
        if best_cost <= stop:
            break
    return best


def solve(m, method, seed, starts=96):
    """(setting or None, seconds)."""
    F = forms(m)
    constrained = m["A"] is not None
    lattice = F.kind in ("levels", "phases")
    bounds = [(-10, 10)] * 8 if F.amplitudes else [(0, 16)] * 8
    t0 = time.perf_counter()
    if method in ("least_squares", "slsqp"):
        x = multistart(F, m, seed, starts, constrained)
    elif method == "differential_evolution":
        kwargs = {}
        if constrained:
            kwargs["constraints"] = optimize.LinearConstraint(m["A"] @ difference_matrix(), -np.inf, m["b"])
        if lattice:
            b = bounds if F.kind == "levels" else [(0, 15)] * 8
            x = optimize.differential_evolution(F.cost, b, seed=seed, integrality=[True] * 8,
                                                polish=False, **DE_LIMITS, **kwargs).x
        else:
            x = optimize.differential_evolution(F.cost, bounds, seed=seed, **DE_LIMITS, **kwargs).x
    elif method == "dual_annealing":
        if lattice:
            x = optimize.dual_annealing(lambda y: F.cost(round_to_lattice(F.kind, y)), bounds,
                                        seed=seed, no_local_search=True).x
        else:
            x = optimize.dual_annealing(F.cost, bounds, seed=seed,
                                        minimizer_kwargs={"jac": F.gradient, "method": "L-BFGS-B"}).x
    else:
        raise ValueError(method)
    seconds = time.perf_counter() - t0
    if x is not None and lattice:
        x = round_to_lattice(F.kind, x)
    elif x is not None and F.kind == "angles":
        x = np.mod(x, 16)
    return x, seconds


def methods_for(m):
    if m["kind"] == "drives":  # no peer searches discs
        return []
    if m["A"] is not None:
        return ["slsqp", "differential_evolution"]
    return ["least_squares", "differential_evolution", "dual_annealing"]
