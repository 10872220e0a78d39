"""A toy force model and a set of constraints, to try the searches on.

The same construction as the Octave demo's examples/drive_field_model.m and
examples/span_constraints.m (the numbers agree to rounding, not bit for bit).
"""

from __future__ import annotations

from typing import Any, Dict, Tuple

import numpy as np

_WEIGHT = 3.339997057833991e-11  # N: the constant background y-force


def _share_gradients(r: np.ndarray, electrodes: np.ndarray, width: float = 60e-6) -> np.ndarray:
    # The gradients of the electrode shares p_e = w_e / sum(w) at r (8 x 2).
    d = r - electrodes
    w = np.exp(-np.sum(d ** 2, axis=1) / (2 * width ** 2))
    dw = -w[:, None] * d / width ** 2
    total = w.sum()
    return dw / total - np.outer(w, dw.sum(axis=0)) / total ** 2


def _field_products(r: np.ndarray, electrodes: np.ndarray) -> np.ndarray:
    g = _share_gradients(r, electrodes)
    return g @ g.T


def drive_field_model(N: int = 5) -> Dict[str, Any]:
    """The force model of N beads inside a ring of eight electrodes.

    Electrode e on a ring of radius 100 um is driven with the complex
    amplitude u[e] + 1j u[e+8]; each bead is pulled up the gradient of the
    field strength, so each force component is a quadratic form of the drive
    vector u. The targets are the forces of the amplitudes ``truth``.

    Returns a dict with ``Px``, ``Py`` (N, 16, 16), ``Fx``, ``Fy`` (N,),
    ``positions`` (N, 2, metres), ``truth`` (8,) and ``weight``.
    """
    alpha = 1e-27
    angles = 2 * np.pi * np.arange(8) / 8
    electrodes = 100e-6 * np.column_stack([np.cos(angles), np.sin(angles)])
    t = 2 * np.pi * np.arange(N) / max(N, 1) + 0.3
    positions = np.column_stack([30e-6 * np.cos(t) + 5e-6, 22e-6 * np.sin(t) - 4e-6])
    Px = np.zeros((N, 16, 16))
    Py = np.zeros((N, 16, 16))
    h = 1e-8
    for k in range(N):
        for axis, stack in ((0, Px), (1, Py)):
            step = h * (np.arange(2) == axis)
            dG = (_field_products(positions[k] + step, electrodes)
                  - _field_products(positions[k] - step, electrodes)) / (2 * h)
            stack[k] = alpha * np.kron(np.eye(2), (dG + dG.T) / 2)
    truth = np.array([6.0, -4, 8, 2, -7, 3, 5, -1])
    u = np.concatenate([truth, np.zeros(8)])
    Fx = np.einsum("i,kij,j->k", u, Px, u)
    Fy = np.einsum("i,kij,j->k", u, Py, u) - _WEIGHT
    return {"Px": Px, "Py": Py, "Fx": Fx, "Fy": Fy, "positions": positions,
            "truth": truth, "weight": _WEIGHT}


def span_constraints(span: float = 20) -> Tuple[np.ndarray, np.ndarray]:
    """The 57 inequalities A d <= b for level_search_polish, as (A, b).

    Every pair of the eight amplitudes stays within ``span`` levels of each
    other (a[j+1] - a[i] = sum(d[i:j+1]) for the differences
    d[j] = a[j+1] - a[j]: 28 pairs, two rows each) and the first difference
    is not negative (row 57).
    """
    A = np.zeros((57, 7))
    b = np.zeros(57)
    row = 0
    for i in range(7):
        for j in range(i, 7):
            A[row, i:j + 1] = 1
            A[row + 1, i:j + 1] = -1
            b[row:row + 2] = span
            row += 2
    A[56, 0] = -1
    return A, b
