"""The model families of the drive_optimize benchmark, and the file the
benchmark's C++ programs read them from.

A model is a force model (stacks Px, Py of beads x 16 x 16, targets Fx, Fy)
for one kind of setting, with its amplitude (the phase kinds'), optional
constraints A d <= b on the amplitudes' seven differences, the setting its
targets were made from (its "truth") and whether that setting is reachable:
targets made from a feasible setting of the kind, without noise, have an
optimum costing about 0.

Families (each for every kind unless said otherwise):
  field-N       the demo's physics (drive_field_model) at N beads
  symmetric     random symmetric 16 x 16 matrices, 5 beads
  nonsymmetric  random matrices, not symmetrised, 5 beads
  zero-stack    the demo's physics at 5 beads with Px all zero
  rank-one      every slice v v' for a random v, 5 beads
  twin-beads    the demo's physics at 5 beads, bead 2 a copy of bead 1
  span-active, span-excluding, step-active, step-excluding  ("amplitudes"
                only) the demo's physics at 10 beads under constraints that
                are active at the targets' setting, or exclude it
  field-10 amp 1, field-10 amp 7.5  (phase kinds only) the common amplitude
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


def _constrained_truth(name, rng):
    """A setting of the amplitudes and constraints active at it or excluding it."""
    truth = rng.uniform(-10, 10, 8)
    truth[1] = max(truth[1], truth[0])  # the span set's last row: d(1) >= 0
    d = np.diff(truth)
    if name.startswith("span"):
        span = truth.max() - truth.min()
        A, b = span_constraints(span if name.endswith("active") else 0.6 * span)
    else:
        step = np.abs(d).max()
        A, b = _bounded_steps(step if name.endswith("active") else 0.6 * step)
    feasible = bool(np.all(A @ d <= b + 1e-12 * (np.abs(b) + 1)))
    return truth, A, b, feasible


def families(kind, include_1000=True):
    """(family name, beads, amplitude, stack builder or constraint set name) for a kind."""
    out = [("field-%d" % n, n, 10.0, "field") for n in (1, 2, 3, 5, 10, 30, 100)]
    if include_1000:
        out.append(("field-1000", 1000, 10.0, "field"))
    out += [("symmetric", 5, 10.0, "symmetric"), ("nonsymmetric", 5, 10.0, "nonsymmetric"),
            ("zero-stack", 5, 10.0, "zero-stack"), ("rank-one", 5, 10.0, "rank-one"),
            ("twin-beads", 5, 10.0, "twin-beads")]
    if kind == "amplitudes":
        out += [(name, 10, 10.0, name)
                for name in ("span-active", "span-excluding", "step-active", "step-excluding")]
    if kind in ("phases", "angles"):
        out += [("field-10 amp 1", 10, 1.0, "field"), ("field-10 amp 7.5", 10, 7.5, "field")]
    return out


def build_models(per_case, seed=2026, per_case_1000=1, targets=TARGETS, include_1000=True,
                 only_families=None):
    """Every model: per_case of each kind, family and targets (per_case_1000 at
    1000 beads). Each model draws from a generator of its own, seeded by its
    kind, family, targets and number, so that a model is the same in every
    mode and subset."""
    stack_cache = {}
    models = []
    for kind in KINDS:
        for family, n, amplitude, build in families(kind, include_1000):
            if only_families and family not in only_families:
                continue
            count = per_case_1000 if n == 1000 else per_case
            for target_name, noise in targets:
                for c in range(count):
                    rng = np.random.default_rng(
                        [seed, KINDS.index(kind), zlib.crc32(family.encode()), zlib.crc32(target_name.encode()), c])
                    models.append(_model(kind, family, n, amplitude, build, target_name, noise, rng, stack_cache))
    return models


def _model(kind, family, n, amplitude, build, target_name, noise, rng, stack_cache):
    A = b = None
    feasible = True
    constrained = build.endswith(("active", "excluding"))
    if build in ("field", "zero-stack", "twin-beads") or constrained:
        if n not in stack_cache:
            stack_cache[n] = _field_stacks(n)
        px, py = (s.copy() for s in stack_cache[n])
        if build == "zero-stack":
            px[:] = 0.0
        elif build == "twin-beads":
            px[1], py[1] = px[0], py[0]
    elif build in ("symmetric", "nonsymmetric"):
        px, py = _random_stacks(n, rng, build == "symmetric")
    elif build == "rank-one":
        px, py = _rank_one_stacks(n, rng)
    else:
        raise ValueError(build)
    if constrained:
        truth, A, b, feasible = _constrained_truth(build, rng)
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
