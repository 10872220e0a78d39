"""drivefit: drive settings of eight channels whose modelled bead forces match targets.

drive_optimize, the search to try first, and the five older searches of
the Octave plug-ins on NumPy arrays, with the same results bit for bit from
the same random stream, and batches of independent searches on a thread
pool or a Dask cluster.

The force model of N beads is four arrays in the interpreter's layout:
``Px`` and ``Py`` of shape (N, 16, 16), ``Px[k, i, j]`` being the number
Octave holds as ``Px(k+1, i+1, j+1)``, and the targets ``Fx``, ``Fy`` of
shape (N,). Any memory order and any real dtype that converts to float64
without loss are accepted. Every search minimises, over the beads,

    ((u' Px_k u - Fx_k) 1e15)^2 + ((u' Py_k u - 3.339997057833991e-11 - Fy_k) 1e15)^2

for the 16-element drive vector u (see ``drive_cost``); level_search_polish
subtracts 9.017992056151775e-13 instead (see ``convert_fy``).

The random stream is NumPy's Mersenne Twister: ``rng`` is a
``numpy.random.RandomState`` or a ``numpy.random.Generator`` over
``MT19937``; without it NumPy's global RandomState is used, as
``numpy.random.random`` does. A search reads the state once, draws exactly
the uniforms the plug-in draws from Octave's ``rand``, and writes the state
back: afterwards ``rng`` continues as if it had drawn them itself.
``from_octave_state`` and ``to_octave_state`` move a state between Octave's
``rand("state")`` and NumPy.

drive_optimize also takes any other NumPy ``Generator`` (such as
``numpy.random.default_rng()``): it draws its uniforms through the
generator's ``random``.

Failures raise ``drivefit.errors.ArgumentTypeError`` (a TypeError),
``ArgumentShapeError`` (an array of another shape: a ValueError, as NumPy's,
and a TypeError) or ``ArgumentValueError`` (a ValueError), whose
``.identifier`` is the identifier the plug-in raises. Ctrl-C ends the main thread's
running search with KeyboardInterrupt; other threads' searches run on.
"""

from __future__ import annotations

from ._main_interpreter import refuse_subinterpreters

refuse_subinterpreters()

from typing import Optional, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import errors
from . import _core
from ._batch import Search, _search_name, batch, submit_batch
from ._models import drive_field_model, span_constraints
from ._results import OptimizeResult, SearchResult
from ._streams import Rng, from_octave_state, to_octave_state
from ._tracking import TrackFrame, Tracker, TrackResult, drive_track

__all__ = [
    "drive_optimize", "level_search", "angle_search", "level_search_multi",
    "angle_search_multi", "level_search_polish", "reset_polish_streams", "drive_cost",
    "batch", "submit_batch", "from_octave_state", "to_octave_state", "drive_field_model",
    "span_constraints", "errors", "convert_fy", "OptimizeResult", "SearchResult",
    "drive_track", "Tracker", "TrackFrame", "TrackResult",
]

__version__ = "0.1.0"

_ERRORS = """
    Errors (each carries .identifier, as the plug-in's error):
        ArgumentTypeError "drivefit:typeMismatch": an argument is not real
            (complex, object, text) or holds values that do not convert to
            float64 exactly; the message names it.
        ArgumentShapeError "drivefit:typeMismatch": an array of another
            shape (a ValueError and, as it was, a TypeError).
        ArgumentValueError "drivefit:indexOutOfBounds": a force stack or Fy
            is shorter than Fx{extra_bounds}.
        ArgumentValueError "drivefit:sizeOverflow": a stack's element count
            does not fit 32 bits.{extra}
        KeyboardInterrupt: Ctrl-C; the stream is left where the search
            stopped.
"""

_MODEL_ARGS = """\
        Px, Py: force stacks of shape (N, 16, 16); bead k's x-force is
            u @ Px[k] @ u for the drive vector u.
        Fx, Fy: the N target forces, shape (N,) (an (N, 1) column is taken too)."""

_STREAM = """
    Stream:
        rng: a numpy.random.RandomState or a Generator over MT19937 (None:
        NumPy's global RandomState). It is advanced by exactly the uniforms
        the search drew, also when the search fails. For the same result as
        Octave's after s = rand("state"), pass from_octave_state(s).
"""

_EXAMPLE = """
    Example:
        >>> import numpy as np, drivefit
        >>> m = drivefit.drive_field_model(5)
        >>> rng = np.random.RandomState(1)
        >>> {call}
        >>> {check}
        True
"""


def drive_optimize(kind: str, Px: ArrayLike, Fx: ArrayLike, Py: ArrayLike, Fy: ArrayLike, *,
                   starts: Optional[int] = None, time_limit: Optional[float] = None,
                   threads: Optional[int] = None, tolerance: Optional[float] = None,
                   amplitude: Optional[float] = None, y_offset: Optional[float] = None,
                   A: Optional[ArrayLike] = None, b: Optional[ArrayLike] = None,
                   phase_steps: Optional[int] = None, amplitude_steps: Optional[int] = None,
                   start: Optional[ArrayLike] = None, certify: Optional[bool] = None,
                   rng: Rng = None) -> OptimizeResult:
    return _core.drive_optimize(kind, Px, Fx, Py, Fy, starts=starts, time_limit=time_limit,
                                threads=threads, tolerance=tolerance, amplitude=amplitude,
                                y_offset=y_offset, A=A, b=b, phase_steps=phase_steps,
                                amplitude_steps=amplitude_steps, start=start, certify=certify,
                                rng=rng)


def level_search(x0: ArrayLike, Px: ArrayLike, Fx: ArrayLike, Py: ArrayLike, Fy: ArrayLike,
                 rng: Rng = None) -> SearchResult:
    return _core.level_search(x0, Px, Fx, Py, Fy, rng)


def angle_search(ampl: float, p0: ArrayLike, Px: ArrayLike, Fx: ArrayLike, Py: ArrayLike,
                 Fy: ArrayLike, rng: Rng = None) -> SearchResult:
    return _core.angle_search(ampl, p0, Px, Fx, Py, Fy, rng)


def level_search_multi(Px: ArrayLike, Fx: ArrayLike, Py: ArrayLike, Fy: ArrayLike,
                       rng: Rng = None) -> np.ndarray:
    return _core.level_search_multi(Px, Fx, Py, Fy, rng)


def angle_search_multi(Px: ArrayLike, Fx: ArrayLike, Py: ArrayLike, Fy: ArrayLike,
                       rng: Rng = None) -> np.ndarray:
    return _core.angle_search_multi(Px, Fx, Py, Fy, rng)


def level_search_polish(Px: ArrayLike, Fx: ArrayLike, Py: ArrayLike, Fy: ArrayLike,
                        A: ArrayLike, b: ArrayLike) -> np.ndarray:
    return _core.level_search_polish(Px, Fx, Py, Fy, A, b)


def reset_polish_streams() -> None:
    """Seed level_search_polish's four thread streams again, as at import.

    What ``clear level_search_polish`` does in Octave: the next call gives
    the result of the first call after loading.
    """
    _core.reset_polish_streams()


def drive_cost(u: ArrayLike, Px: ArrayLike, Fx: ArrayLike, Py: ArrayLike, Fy: ArrayLike,
               search: Search = "level_search") -> Tuple[float, np.ndarray, np.ndarray]:
    """The cost a search minimises, and the forces of one drive.

    cost, fx, fy = drive_cost(u, Px, Fx, Py, Fy, search="level_search")

    The cost of the drive vector u on the model, computed as the searches
    compute it, operation for operation:

        sum over k of ((u' Px_k u - Fx[k]) 1e15)^2 + ((u' Py_k u - offset - Fy[k]) 1e15)^2

    over the N = len(Fx) beads. The offset is 3.339997057833991e-11, the one
    every search subtracts from the y-force except level_search_polish,
    which subtracts 9.017992056151775e-13: pass search="level_search_polish"
    (or the function) for the cost that search minimises. The cost of
    level_search's or angle_search's result equals the cost it returns, bit
    for bit.

    Arguments:
        u: the 16-element drive vector; 8 amplitudes a stand for
            [a, zeros(8)], 8 complex drives c (drive_optimize's "drives")
            for [c.real, c.imag]. For phases p at amplitude A,
            u = [A cos(p pi/8), A sin(p pi/8)].
{model}
        search: the search whose cost is wanted (a name or the function).

    Returns:
        cost: 0 when every force meets its target; below about 1 is a force
            error under 1 fN per bead.
        fx, fy: the modelled forces u' Px_k u and u' Py_k u - offset, shape (N,).
{errors}
    Example:
        >>> import numpy as np, drivefit
        >>> m = drivefit.drive_field_model(5)
        >>> cost, fx, fy = drivefit.drive_cost(m["truth"], m["Px"], m["Fx"], m["Py"], m["Fy"])
        >>> bool(cost < 1e-6)
        True
    """
    if np.iscomplexobj(u) and np.size(u) == 8:
        c = np.asarray(u).reshape(-1)
        u = np.concatenate([c.real, c.imag])
    return _core.drive_cost(u, Px, Fx, Py, Fy, _search_name(search))


def convert_fy(Fy: ArrayLike, from_search: Search, to_search: Search) -> np.ndarray:
    """Move y-force targets between the searches' two conventions.

    Fy_ = convert_fy(Fy, from_search, to_search)

    The searches compare the modelled y-force u' Py_k u minus an offset with
    the targets Fy: level_search, angle_search and the two multistarts
    subtract 3.339997057833991e-11, level_search_polish 9.017992056151775e-13,
    so the same Fy asks the two kinds of search for different forces.
    convert_fy gives the targets that ask to_search for the forces that Fy
    asks of from_search: Fy + (offset of from_search - offset of to_search),
    a float64 array (a copy of Fy when both subtract the same offset).

    Example:
        >>> import numpy as np, drivefit
        >>> m = drivefit.drive_field_model(5)
        >>> A, b = drivefit.span_constraints()
        >>> Fy_ = drivefit.convert_fy(m["Fy"], "level_search", "level_search_polish")
        >>> drivefit.reset_polish_streams()   # as in the first call after import
        >>> a = drivefit.level_search_polish(m["Px"], m["Fx"], m["Py"], Fy_, A, b)
        >>> cost, fx, fy = drivefit.drive_cost(a, m["Px"], m["Fx"], m["Py"], Fy_, "level_search_polish")
        >>> bool(cost < 1)
        True
    """
    shift = _core.y_force_offset(_search_name(from_search)) - _core.y_force_offset(
        _search_name(to_search))
    targets = _core.target_vector(Fy, "Fy")  # a checked float64 copy, shape (N,)
    return targets + shift if shift != 0 else targets


drive_optimize.__doc__ = f"""The best drive setting of a force model: the search to try first.

    r = drive_optimize(kind, Px, Fx, Py, Fy, *, starts=None, time_limit=None,
                       threads=None, tolerance=None, amplitude=None,
                       y_offset=None, A=None, b=None, phase_steps=None,
                       amplitude_steps=None, start=None, certify=None, rng=None)

    Many starts, each a damped Newton descent on the exact force residuals;
    for the kinds of integer values the best are rounded to the lattice and
    improved by trying every change of one channel and of two together.
    Each start takes eight uniforms from rng ("drives": sixteen), all
    drawn before the first runs. Without a time limit the result depends on the model, the
    options other than threads, and the stream alone.

    Arguments:
        kind: what is searched for (in any case):
            "levels"      eight integer amplitudes -10 ... 10
            "amplitudes"  eight amplitudes in [-10, 10] (A d <= b optional)
            "phases"      eight phase steps 0 ... 15 at one amplitude
            "angles"      eight phases in [0, 16) at one amplitude
            "drives"      eight complex drives c, |c[e]| <= amplitude: both
                          the amplitude and the phase of every channel, for
                          hardware that sets both; its optimum costs no more
                          than those of "amplitudes" and "angles"
{_MODEL_ARGS}
        starts: the number of starts, at least 1 (default 96).
        time_limit: seconds (> 0; default none): then the best so far.
        threads: the team the starts run on (default: as many as the work
            pays for, at most half the processors); the result does not
            depend on it.
        tolerance: stop after the round of 16 starts whose best cost is at
            most tolerance x the cost of no drive (default 1e-12; 0 runs
            every start).
        amplitude: the common amplitude of "phases" and "angles", the
            largest |c[e]| of "drives" (> 0) (default 10).
        y_offset: what is subtracted from every modelled y-force (default
            3.339997057833991e-11, the older searches' own).
        A, b: "amplitudes" only: the inequalities A d <= b on the seven
            differences d[j] = x[j+1] - x[j], shapes (M, 7) and (M,).
        phase_steps, amplitude_steps: "drives" only, both or neither (whole,
            >= 1): its lattice, phases in steps of 1/phase_steps of a turn
            and moduli amplitude * m / amplitude_steps (m = 0 ... amplitude_steps),
            searched as "levels" and "phases" are.
        start: the first start, shape (8,): a setting of the kind (whole
            levels in [-10, 10], amplitudes in [-10, 10] keeping A d <= b,
            whole phase steps 0 ... 15, phases in [0, 16); none for "drives").
            The other starts run only if it misses the tolerance (none with
            starts=1); it takes the place of the first start's uniforms,
            which are drawn all the same.
        certify: "levels" and "phases" only, True or False (default
            False): after the search, a branch and bound over the whole
            lattice proves that no setting costs less, or finds the one
            that does (then the cheapest of all; of equal costs the lowest
            setting, channel 0 first); threads do not change its result
            either. time_limit stops it too.
        rng: a numpy.random.Generator or RandomState (None: NumPy's global
            RandomState). Over MT19937 the search draws what the plug-in
            draws from Octave's rand and advances rng by it: with
            from_octave_state(s) the result is Octave's, bit for bit. Any
            other bit generator gives the same count of uniforms (starts x 8,
            "drives" starts x 16) through rng.random.

    Returns:
        An OptimizeResult, a dict whose keys read as attributes:
        x: the setting, shape (8,) (levels, amplitudes, phase steps or phases;
            for "drives" complex, the drive vector [x.real, x.imag]).
        fun: its cost (see drive_cost; with y_offset, under that offset).
        nfev: the costs of whole settings evaluated.
        success: False when the time limit ended the search.
        status: 0 every start ran, 1 the tolerance was reached, 2 the time ran
            out, 3 the last starts lowered the best cost no more (patience).
        message: the same in words.
        And the fields of the plug-in's info: evaluations (nfev), starts
        (the starts that ran), time (seconds), stop ("starts", "tolerance",
        "time_limit" or "patience"), local_optimum (integer kinds: no change of one
        channel or two together lowers the cost by more than the
        tolerance, so any setting within the tolerance; None for the
        others),
        threads (the team). With certify also certified (True: no setting
        of the lattice costs less than fun, or fun is within the tolerance;
        False when the time limit stopped the proof), lower_bound (no
        setting costs less: fun when the proof completed, 0 when fun is
        within the tolerance) and nodes (the boxes of the lattice bounded).
{_ERRORS.format(extra_bounds="", extra=chr(10) + '''        ArgumentValueError "drivefit:unknownKind": kind is none of the five.
        ArgumentValueError "drivefit:invalidOption": an option out of its
            range, amplitude for an amplitude kind, A or b for another kind
            than "amplitudes" or one without the other, NaN in A or b, a
            start that is no setting of the kind, certify for "amplitudes"
            or "angles".
        ArgumentValueError "drivefit:infeasibleConstraints": no amplitudes
            in [-10, 10] satisfy A d <= b.''')}
    Example:
        >>> import numpy as np, drivefit
        >>> m = drivefit.drive_field_model(5)
        >>> r = drivefit.drive_optimize("levels", m["Px"], m["Fx"], m["Py"], m["Fy"],
        ...                             rng=np.random.default_rng(1))
        >>> r.x.shape, r.success, bool(r.fun < 1e-6)
        ((8,), True, True)
"""

level_search.__doc__ = f"""Simulated annealing of the eight channel amplitudes from a start.

    amplitudes, cost = level_search(x0, Px, Fx, Py, Fy, rng=None)

    Arguments:
        x0: the eight start level indices 0 ... 20 (index j is amplitude
            j - 10), shape (8,).
{_MODEL_ARGS}

    Returns:
        A SearchResult (x, fun), which unpacks as the pair:
        amplitudes (x): the final state's amplitudes -10 ... 10, shape (8,).
        cost (fun): its cost (see drive_cost).
{_STREAM}{_ERRORS.format(extra_bounds=", or a start level lies outside 0 ... 20",
                         extra=chr(10) + '''        ArgumentValueError "drivefit:nonInteger": a start level is not an
            integer (a fraction, NaN or Inf).''')}{_EXAMPLE.format(
    call='a, cost = drivefit.level_search(np.full(8, 10), m["Px"], m["Fx"], m["Py"], m["Fy"], rng=rng)',
    check="a.shape == (8,) and cost >= 0")}"""

angle_search.__doc__ = f"""Simulated annealing of the eight channel phases at one amplitude.

    phases, cost = angle_search(ampl, p0, Px, Fx, Py, Fy, rng=None)

    Arguments:
        ampl: the common amplitude of the eight channels (a scalar).
        p0: the eight start phases in steps of 1/16 turn, shape (8,); any
            real values, wrapped into [0, 16) with their fractions kept.
{_MODEL_ARGS}

    Returns:
        A SearchResult (x, fun), which unpacks as the pair:
        phases (x): the final state's phases in [0, 16), shape (8,).
        cost (fun): its cost (see drive_cost, u = [ampl cos(p pi/8), ampl sin(p pi/8)]).
{_STREAM}{_ERRORS.format(extra_bounds="", extra="")}{_EXAMPLE.format(
    call='p, cost = drivefit.angle_search(10.0, np.zeros(8), m["Px"], m["Fx"], m["Py"], m["Fy"], rng=rng)',
    check="p.shape == (8,) and bool(((0 <= p) & (p < 16)).all())")}"""

level_search_multi.__doc__ = f"""The best of four amplitude anneals from random starts.

    amplitudes = level_search_multi(Px, Fx, Py, Fy, rng=None)

    Each start draws eight uniforms for its levels (floor(21 U)) and anneals;
    the amplitudes of the least final cost are kept (NaN costs passed over,
    of equal costs the earlier start).

    Arguments:
{_MODEL_ARGS}
            Py may have shape (N, s, 16) with s from 0 to 16; the y-force
            needs s = 16, which is checked at bead 1.

    Returns:
        amplitudes: -10 ... 10, shape (8,).
{_STREAM}{_ERRORS.format(extra_bounds="", extra=chr(10) + '''        ArgumentValueError "Coder:MATLAB:innerdim": Py's second extent is 0
            or 2 ... 15 (raised at bead 1, never when Fx is empty).
        ArgumentValueError "Coder:toolbox:mtimes_noDynamicScalarExpansion":
            Py's second extent is 1.''')}{_EXAMPLE.format(
    call='a = drivefit.level_search_multi(m["Px"], m["Fx"], m["Py"], m["Fy"], rng=rng)',
    check="a.shape == (8,)")}"""

angle_search_multi.__doc__ = f"""The best of four short phase anneals at amplitude 10 from random starts.

    phases = angle_search_multi(Px, Fx, Py, Fy, rng=None)

    Each start draws eight uniforms for its phases (floor(16 U)) and runs the
    short schedule; the phases of the least final cost are kept (NaN costs
    passed over, of equal costs the earlier start).

    Arguments:
{_MODEL_ARGS}

    Returns:
        phases: integers 0 ... 15, shape (8,).
{_STREAM}{_ERRORS.format(extra_bounds="", extra="")}{_EXAMPLE.format(
    call='p = drivefit.angle_search_multi(m["Px"], m["Fx"], m["Py"], m["Fy"], rng=rng)',
    check="p.shape == (8,)")}"""

level_search_polish.__doc__ = f"""Four amplitude anneals on parallel threads, the best refined continuously.

    amplitudes = level_search_polish(Px, Fx, Py, Fy, A, b)

    The four starts run on min(4, OMP_NUM_THREADS) threads under the static
    schedule (with four threads one start each, with two starts 1-2 and 3-4,
    with one all four in order); thread t draws from a Mersenne Twister
    stream of its own, seeded with t + 1 when drivefit is imported and
    continued from call to call, so two calls with the same arguments
    normally differ; reset_polish_streams() seeds them again. The best
    start's seven differences d(j) = a(j+1) - a(j) are refined by a bounded
    Nelder-Mead search (0 <= d(1) <= 20, -20 <= d(j) <= 20, A d <= b) against
    the reduced model; this search subtracts 9.017992056151775e-13 from the
    y-force instead. Set OMP_NUM_THREADS before the process starts to fix the
    team.

    Arguments:
{_MODEL_ARGS}
        A, b: the 57 inequalities A d <= b, shapes (57, 7) and (57,)
            (span_constraints() builds one set).

    Returns:
        amplitudes: continuous amplitudes in -10 ... 10, shape (8,),
            centred on zero.
{_ERRORS.format(extra_bounds="", extra=chr(10) + '''        ArgumentValueError with identifier "": the best start violates a row
            of A d <= b ("Infeasible starting values (linear inequalities
            failed).").''')}
    Example:
        >>> import numpy as np, drivefit
        >>> m = drivefit.drive_field_model(5)
        >>> A, b = drivefit.span_constraints()
        >>> a = drivefit.level_search_polish(m["Px"], m["Fx"], m["Py"], m["Fy"], A, b)
        >>> a.shape == (8,) and bool((np.abs(a) <= 10).all())
        True
"""

drive_cost.__doc__ = drive_cost.__doc__.format(model=_MODEL_ARGS, errors=_ERRORS.format(
    extra_bounds="", extra=""))
