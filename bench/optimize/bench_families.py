"""The model families of the drive_optimize benchmark, and the file the
benchmark's C++ programs read them from. FAMILIES below is the one list of
them: the full report and the builds-only comparison both run it.

A model is a force model (stacks Px, Py of beads x 16 x 16, targets Fx, Fy)
for one kind of setting, with its amplitude (the phase kinds'), optional
constraints A d <= b on the amplitudes' seven differences, the setting its
targets were made from (its "truth") and whether that setting is reachable:
targets made from a feasible setting of the kind, without noise, have an
optimum costing about 0.

Families (each for every kind unless said otherwise):
  field-N       the demo's physics (drive_field_model) at N beads
  field-N amp A (phase kinds only) the same with the common amplitude A
                (10 elsewhere)
  scattered-N   the demo's physics with N beads at random places in the
                chamber (a disc of radius 45 um) instead of on its ring
  symmetric     random symmetric 16 x 16 matrices, 5 beads
  nonsymmetric  random matrices, not symmetrised, 5 beads
  zero-stack    the demo's physics at 5 beads with Px all zero
  zero-y-stack  the same with Py all zero
  rank-one      every slice v v' for a random v, 5 beads
  twin-beads    the demo's physics at 5 beads, bead 2 a copy of bead 1
  CONSTRAINTS-active, CONSTRAINTS-excluding  ("amplitudes" only) the demo's
                physics at 10 beads under constraints that are active at
                the targets' setting, or exclude it: "span" (every pair
                within the setting's span), "step" (every difference within
                the largest one), "rows" (three differences held at their
                value and three random combinations of all)
  symmetric rows-active, symmetric rows-excluding  the same rows on the
                symmetric family's matrices
Targets: "exact" (the truth's forces) and noise of 3, 30 and 100 %: every
target times 1 + noise x a standard normal draw.
"""
import importlib.util
import os
import struct
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

Y_OFFSET = 3.339997057833991e-11  # what the searches subtract from every y-force
FORCE_SCALE = 1e15                # the cost counts in fN^2
KINDS = ("levels", "amplitudes", "phases", "angles")
DISCRETE = ("levels", "phases")
TARGETS = (("exact", 0.0), ("noise 3%", 0.03), ("noise 30%", 0.3), ("noise 100%", 1.0))


def _load_field_model():
    # The Python package's copy of the demo's physics; only numpy is needed.
    found = importlib.util.spec_from_file_location(
        "drivefit_field_model", os.path.join(ROOT, "python", "drivefit", "_models.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


_field = _load_field_model()
span_constraints = _field.span_constraints


def drive_of(kind, setting, amplitude):
    """The 16-element drive vector of a setting of the kind."""
    x = np.asarray(setting, dtype=float)
    if kind in ("levels", "amplitudes"):
        return np.concatenate([x, np.zeros(8)])
    t = x * np.pi / 8
    return np.concatenate([amplitude * np.cos(t), amplitude * np.sin(t)])


class exact_cost:
    """The searches' cost of a drive vector on a model (to rounding)."""

    def __init__(self, model):
        n = model["N"]
        # Interpreter layout: entry (k, i, j) at k + n (i + 16 j).
        self.px = model["Px"].reshape(n, 256, order="F")
        self.py = model["Py"].reshape(n, 256, order="F")
        self.fx = model["Fx"]
        self.fy = model["Fy"]

    def __call__(self, u):
        uu = np.outer(u, u).ravel(order="F")
        ex = (self.px @ uu - self.fx) * FORCE_SCALE
        ey = (self.py @ uu - Y_OFFSET - self.fy) * FORCE_SCALE
        return float(ex @ ex + ey @ ey)


def forces(px, py, u):
    return (np.einsum("i,kij,j->k", u, px, u), np.einsum("i,kij,j->k", u, py, u) - Y_OFFSET)


def _random_truth(kind, rng):
    if kind == "levels":
        return rng.integers(-10, 11, 8).astype(float)
    if kind == "amplitudes":
        return rng.uniform(-10, 10, 8)
    if kind == "phases":
        return rng.integers(0, 16, 8).astype(float)
    return rng.uniform(0, 16, 8)


def _field_stacks(n):
    m = _field.drive_field_model(n)
    return m["Px"], m["Py"]


def _field_stacks_at(positions):
    """drive_field_model's stacks with the beads at the given places (N x 2, metres)."""
    angles = 2 * np.pi * np.arange(8) / 8
    electrodes = 100e-6 * np.column_stack([np.cos(angles), np.sin(angles)])
    alpha, h = 1e-27, 1e-8
    n = len(positions)
    px, py = np.zeros((n, 16, 16)), np.zeros((n, 16, 16))
    for k in range(n):
        for axis, stack in ((0, px), (1, py)):
            step = h * (np.arange(2) == axis)
            dG = (_field._field_products(positions[k] + step, electrodes)
                  - _field._field_products(positions[k] - step, electrodes)) / (2 * h)
            stack[k] = alpha * np.kron(np.eye(2), (dG + dG.T) / 2)
    return px, py


def _scattered_positions(n, rng, radius=45e-6):
    """n places drawn uniformly inside the chamber's disc."""
    places = []
    while len(places) < n:
        p = rng.uniform(-radius, radius, 2)
        if p @ p < radius * radius:
            places.append(p)
    return np.array(places)


def _random_stacks(n, rng, symmetric):
    px, py = (1e-16 * rng.standard_normal((n, 16, 16)) for _ in range(2))
    if symmetric:
        px, py = (px + px.transpose(0, 2, 1)) / 2, (py + py.transpose(0, 2, 1)) / 2
    return px, py


def _rank_one_stacks(n, rng):
    v, w = 1e-8 * rng.standard_normal((n, 16)), 1e-8 * rng.standard_normal((n, 16))
    return np.einsum("ki,kj->kij", v, v), np.einsum("ki,kj->kij", w, w)


def _bounded_steps(limit):
    """|d(j)| <= limit for each of the seven differences."""
    return np.vstack([np.eye(7), -np.eye(7)]), np.full(14, float(limit))


def _rows_through(d, rng, excluding):
    """Three differences held at their value (one-sided rows) and three
    random combinations of all, every row active at d; excluding moves the
    last row's bound below it."""
    A, b = np.zeros((6, 7)), np.zeros(6)
    for i in range(3):
        j, sign = rng.integers(7), rng.choice((-1.0, 1.0))
        A[i, j] = sign
        b[i] = sign * d[j]
    A[3:] = rng.standard_normal((3, 7))
    b[3:] = A[3:] @ d
    if excluding:
        b[5] -= 3.0
    return A, b


def _constrained_truth(constraints, rng):
    """A setting of the amplitudes and constraints active at it or excluding it."""
    truth = rng.uniform(-10, 10, 8)
    excluding = constraints.endswith("excluding")
    if constraints.startswith("rows"):
        A, b = _rows_through(np.diff(truth), rng, excluding)
    else:
        truth[1] = max(truth[1], truth[0])  # the span set's last row: d(1) >= 0
        d = np.diff(truth)
        if constraints.startswith("span"):
            span = truth.max() - truth.min()
            A, b = span_constraints(0.6 * span if excluding else span)
        else:
            step = np.abs(d).max()
            A, b = _bounded_steps(0.6 * step if excluding else step)
    feasible = bool(np.all(A @ np.diff(truth) <= b + 1e-12 * (np.abs(b) + 1)))
    return truth, A, b, feasible


PHASE_KINDS = ("phases", "angles")
CONSTRAINT_SETS = ("span-active", "span-excluding", "step-active", "step-excluding",
                   "rows-active", "rows-excluding")

# Every family, in the order the report lists them:
# (name, beads, amplitude, stacks, constraint set or None, kinds).
FAMILIES = tuple(
    [("field-%d" % n, n, 10.0, "field", None, KINDS) for n in (1, 2, 3, 5, 10, 30, 100, 1000)]
    + [("field-%d amp %g" % (n, a), n, a, "field", None, PHASE_KINDS) for n in (2, 10) for a in (1.0, 7.5)]
    + [("scattered-%d" % n, n, 10.0, "scattered", None, KINDS) for n in (1, 2, 3, 10, 100)]
    + [(s, 5, 10.0, s, None, KINDS)
       for s in ("symmetric", "nonsymmetric", "zero-stack", "zero-y-stack", "rank-one", "twin-beads")]
    + [(c, 10, 10.0, "field", c, ("amplitudes",)) for c in CONSTRAINT_SETS]
    + [("symmetric " + c, 5, 10.0, "symmetric", c, ("amplitudes",)) for c in ("rows-active", "rows-excluding")])
FAMILY_NAMES = tuple(f[0] for f in FAMILIES)


def families(kind, include_1000=True):
    """(family name, beads, amplitude, stacks, constraint set) of a kind, in the report's order."""
    return [f[:5] for f in FAMILIES if kind in f[5] and (include_1000 or f[1] < 1000)]


def build_models(per_case, seed=2026, per_case_1000=1, targets=TARGETS, include_1000=True,
                 only_families=None):
    """Every model: per_case of each kind, family and targets (per_case_1000 at
    1000 beads). Each model draws from a generator of its own, seeded by its
    kind, family, targets and number, so that a model is the same in every
    mode and subset."""
    unknown = set(only_families or ()) - set(FAMILY_NAMES)
    if unknown:
        raise ValueError("no such family: " + ", ".join(sorted(unknown)))
    stack_cache = {}
    models = []
    for kind in KINDS:
        for family, n, amplitude, stacks, constraints in families(kind, include_1000):
            if only_families and family not in only_families:
                continue
            count = per_case_1000 if n == 1000 else per_case
            for target_name, noise in targets:
                for c in range(count):
                    rng = np.random.default_rng(
                        [seed, KINDS.index(kind), zlib.crc32(family.encode()), zlib.crc32(target_name.encode()), c])
                    models.append(_model(kind, family, n, amplitude, stacks, constraints, target_name, noise, rng,
                                         stack_cache))
    return models


def _model(kind, family, n, amplitude, stacks, constraints, target_name, noise, rng, stack_cache):
    A = b = None
    feasible = True
    if stacks in ("field", "zero-stack", "zero-y-stack", "twin-beads"):
        if n not in stack_cache:
            stack_cache[n] = _field_stacks(n)
        px, py = (s.copy() for s in stack_cache[n])
        if stacks == "zero-stack":
            px[:] = 0.0
        elif stacks == "zero-y-stack":
            py[:] = 0.0
        elif stacks == "twin-beads":
            px[1], py[1] = px[0], py[0]
    elif stacks == "scattered":
        px, py = _field_stacks_at(_scattered_positions(n, rng))
    elif stacks in ("symmetric", "nonsymmetric"):
        px, py = _random_stacks(n, rng, stacks == "symmetric")
    elif stacks == "rank-one":
        px, py = _rank_one_stacks(n, rng)
    else:
        raise ValueError(stacks)
    if constraints:
        truth, A, b, feasible = _constrained_truth(constraints, rng)
    else:
        truth = _random_truth(kind, rng)
    fx, fy = forces(px, py, drive_of(kind, truth, amplitude))
    if noise:
        fx = fx * (1 + noise * rng.standard_normal(n))
        fy = fy * (1 + noise * rng.standard_normal(n))
    m = {"kind": kind, "family": family, "N": n, "amplitude": amplitude,
         "targets": target_name, "reachable": noise == 0 and feasible,
         "Px": px, "Py": py, "Fx": fx, "Fy": fy, "A": A, "b": b, "truth": truth}
    m["idle"] = exact_cost(m)(np.zeros(16))
    return m


MAGIC = b"DFMODEL1"


def write_models(path, models):
    """The models for the C++ programs: little-endian int32 and double fields,
    the stacks in the interpreter's layout (entry (k, i, j) at k + N (i + 16 j)),
    A column-major."""
    with open(path, "wb") as f:
        f.write(MAGIC)
        f.write(struct.pack("<i", len(models)))
        for m in models:
            rows = 0 if m["A"] is None else m["A"].shape[0]
            f.write(struct.pack("<iiid", KINDS.index(m["kind"]), m["N"], rows, m["amplitude"]))
            for a in (m["Px"], m["Py"]):
                f.write(np.asarray(a, dtype="<f8").ravel(order="F").tobytes())
            for a in (m["Fx"], m["Fy"]):
                f.write(np.asarray(a, dtype="<f8").tobytes())
            if rows:
                f.write(np.asarray(m["A"], dtype="<f8").ravel(order="F").tobytes())
                f.write(np.asarray(m["b"], dtype="<f8").tobytes())
