"""Arguments as NumPy users hold them: every memory order and lossless dtype
gives the same bits; everything else is refused with the plug-ins' identifier."""

import sys

import numpy as np
import pytest

import drivefit
from conftest import HugeStack, Unconvertible, random_model, same_bits

MODEL = random_model(np.random.RandomState(3), 4)
X0 = np.array([10, 3, 17, 0, 20, 9, 11, 5], dtype=float)


def _level(**changes):
    kwargs = dict(x0=X0, **MODEL)
    kwargs.update(changes)
    return drivefit.level_search(**kwargs, rng=np.random.RandomState(11))


REFERENCE = _level()


def _reversed_stack(a):
    # The same values seen through negative strides.
    return np.flip(np.flip(a, 0).copy(), 0)


def _every_other_column(a):
    wide = np.zeros(a.shape[:2] + (2 * a.shape[2],))
    wide[:, :, ::2] = a
    return wide[:, :, ::2]


SAME_BITS = [
    ("fortran_order", dict(Px=np.asfortranarray(MODEL["Px"]), Py=np.asfortranarray(MODEL["Py"]))),
    ("transposed_storage", dict(Px=MODEL["Px"].transpose(2, 1, 0).copy().transpose(2, 1, 0))),
    ("negative_strides", dict(Py=_reversed_stack(MODEL["Py"]))),
    ("every_other_column", dict(Px=_every_other_column(MODEL["Px"]))),
    ("column_targets", dict(Fx=MODEL["Fx"][:, None], Fy=MODEL["Fy"].reshape(4, 1))),
    ("int_start", dict(x0=X0.astype(np.int64))),
    ("uint8_start", dict(x0=X0.astype(np.uint8))),
    ("float32_start", dict(x0=X0.astype(np.float32))),
    ("list_start", dict(x0=[int(v) for v in X0])),
    ("column_start", dict(x0=X0[:, None])),
    ("big_endian", dict(Px=MODEL["Px"].astype(">f8"))),
]


@pytest.mark.parametrize("label,changes", SAME_BITS, ids=[c[0] for c in SAME_BITS])
def test_layouts_and_dtypes_give_the_same_bits(label, changes):
    amplitudes, cost = _level(**changes)
    assert same_bits(amplitudes, REFERENCE[0]) and same_bits(cost, REFERENCE[1])


def test_inputs_are_left_as_they_were():
    px = np.asfortranarray(MODEL["Px"]).copy()
    before = px.copy()
    _level(Px=px)
    assert same_bits(px, before)


TYPE_ERRORS = [
    ("complex_stack", dict(Px=MODEL["Px"] + 0j), "Px"),
    ("complex_zero_imaginary", dict(Fy=MODEL["Fy"].astype(complex)), "Fy"),
    ("object_array", dict(Fx=MODEL["Fx"].astype(object)), "Fx"),
    ("text", dict(x0="abcdefgh"), "x0"),
    ("none", dict(Py=None), "Py"),
    ("dict", dict(Px={}), "Px"),
    ("short_start", dict(x0=X0[:7]), "x0"),
    ("row_start", dict(x0=X0[None, :]), "x0"),
    ("stack_15_columns", dict(Px=MODEL["Px"][:, :, :15]), "Px"),
    ("stack_15_rows", dict(Py=MODEL["Py"][:, :15, :]), "Py"),
    ("stack_2d", dict(Px=MODEL["Px"][0]), "Px"),
    ("stack_4d", dict(Px=MODEL["Px"][None]), "Px"),
    ("targets_2d", dict(Fx=np.zeros((4, 2))), "Fx"),
    ("scalar_targets", dict(Fx=np.float64(1.0)), "Fx"),
    ("int64_beyond_2_53", dict(x0=np.full(8, 2 ** 53 + 1, dtype=np.int64)), "x0"),
    ("uint64_beyond_2_53", dict(x0=np.full(8, 2 ** 63 + 1, dtype=np.uint64)), "x0"),
    ("longdouble_fraction", dict(x0=np.full(8, 10, dtype=np.longdouble) + np.longdouble(2) ** -60), "x0"),
    ("datetime", dict(Fx=np.zeros(4, dtype="datetime64[s]")), "Fx"),
    ("zero_d_start", dict(x0=np.array(10.0)), "x0"),
    ("ragged_start", dict(x0=[[1, 2], [3]]), "x0"),
    ("array_protocol_raises", dict(Py=Unconvertible()), "Py"),
]


# Real arrays of another shape: a ValueError too, as NumPy raises for them.
SHAPE_ERRORS = {"short_start", "row_start", "stack_15_columns", "stack_15_rows", "stack_2d",
                "stack_4d", "targets_2d", "scalar_targets", "zero_d_start"}


@pytest.mark.parametrize("label,changes,name", TYPE_ERRORS, ids=[c[0] for c in TYPE_ERRORS])
def test_type_errors(label, changes, name):
    with pytest.raises(drivefit.errors.ArgumentTypeError) as info:
        _level(**changes)
    assert isinstance(info.value, TypeError)
    assert info.value.identifier == "drivefit:typeMismatch"
    assert f'"{name}"' in str(info.value)
    assert isinstance(info.value, ValueError) == (label in SHAPE_ERRORS)
    assert isinstance(info.value, drivefit.errors.ArgumentShapeError) == (label in SHAPE_ERRORS)


@pytest.mark.parametrize("value,cause", [
    ([[1, 2], [3]], ValueError),
    (Unconvertible(), RuntimeError),
])
def test_an_argument_numpy_cannot_convert_names_numpys_reason(value, cause):
    with pytest.raises(drivefit.errors.ArgumentTypeError) as info:
        _level(x0=value)
    assert isinstance(info.value.__cause__, cause)
    assert f"{cause.__name__}: {info.value.__cause__}" in str(info.value)


def test_a_copy_that_runs_out_of_memory_is_the_searchs_memory_error():
    with pytest.raises(drivefit.errors.SearchMemoryError) as info:
        _level(Px=HugeStack())
    assert info.value.identifier == "drivefit:outOfMemory" and '"Px"' in str(info.value)
    assert isinstance(info.value.__cause__, MemoryError)


VALUE_ERRORS = [
    ("level_search", dict(x0=np.full(8, 10.5)), "drivefit:nonInteger"),
    ("level_search", dict(x0=np.full(8, np.inf)), "drivefit:nonInteger"),
    ("level_search", dict(x0=np.full(8, 21.0)), "drivefit:indexOutOfBounds"),
    ("level_search", dict(Fx=np.zeros(5)), "drivefit:indexOutOfBounds"),
    ("level_search", dict(Py=MODEL["Py"][:3]), "drivefit:indexOutOfBounds"),
    ("level_search_multi", dict(Py=MODEL["Py"][:, :4]), "Coder:MATLAB:innerdim"),
    ("level_search_multi", dict(Py=MODEL["Py"][:, :1]), "Coder:toolbox:mtimes_noDynamicScalarExpansion"),
    ("level_search_multi", dict(Py=np.zeros((3_000_000_000, 0, 16))), "Coder:MATLAB:innerdim"),
]


@pytest.mark.parametrize("search,changes,identifier", VALUE_ERRORS)
def test_value_errors(search, changes, identifier):
    kwargs = dict(MODEL)
    if search == "level_search":
        kwargs["x0"] = X0
    kwargs.update(changes)
    with pytest.raises(drivefit.errors.ArgumentValueError) as info:
        getattr(drivefit, search)(**kwargs, rng=np.random.RandomState(1))
    assert isinstance(info.value, ValueError) and info.value.identifier == identifier


def test_the_other_arguments_are_checked_too():
    A, b = drivefit.span_constraints()
    cases = [
        (lambda: drivefit.angle_search(np.array([10.0, 1.0]), np.zeros(8), **MODEL), "ampl"),
        (lambda: drivefit.angle_search(10.0 + 1j, np.zeros(8), **MODEL), "ampl"),
        (lambda: drivefit.angle_search(10.0, np.zeros(9), **MODEL), "p0"),
        (lambda: drivefit.level_search_multi(**dict(MODEL, Py=MODEL["Py"][:, :, :3])), "Py"),
        (lambda: drivefit.level_search_polish(**MODEL, A=A.T, b=b), "A"),
        (lambda: drivefit.level_search_polish(**MODEL, A=A, b=b[:56]), "b"),
        (lambda: drivefit.drive_cost(np.zeros(9), **MODEL), "u"),
        (lambda: drivefit.level_search(X0, **MODEL, rng=np.random.Generator(np.random.PCG64())), "rng"),
        (lambda: drivefit.level_search(X0, **MODEL, rng=5), "rng"),
    ]
    for call, name in cases:
        with pytest.raises(drivefit.errors.ArgumentTypeError, match=f'"{name}"') as info:
            call()
        assert info.value.identifier == "drivefit:typeMismatch"


def test_level_and_angle_search_results_read_as_objects_and_pairs():
    result = _level()
    assert isinstance(result, drivefit.SearchResult) and isinstance(result, tuple)
    amplitudes, cost = result
    assert result.x is amplitudes and result.fun is cost and result == (amplitudes, cost)
    phases = drivefit.angle_search(5.0, np.zeros(8), **MODEL, rng=np.random.RandomState(1))
    assert phases._fields == ("x", "fun") and phases[0] is phases.x


def test_infeasible_polish_start_has_no_identifier():
    A, b = drivefit.span_constraints()
    with pytest.raises(drivefit.errors.ArgumentValueError, match="Infeasible starting values") as info:
        drivefit.level_search_polish(**MODEL, A=A, b=-np.ones(57))
    assert info.value.identifier == ""


def test_errors_survive_pickling():
    import pickle
    with pytest.raises(drivefit.errors.DrivefitError) as info:
        _level(x0=np.full(8, 0.5))
    again = pickle.loads(pickle.dumps(info.value))
    assert type(again) is type(info.value)
    assert (again.identifier, str(again)) == (info.value.identifier, str(info.value))


def test_drive_cost_is_the_cost_the_search_reports():
    amplitudes, cost = REFERENCE
    got, fx, fy = drivefit.drive_cost(np.concatenate([amplitudes, np.zeros(8)]), **MODEL)
    assert same_bits(got, cost)
    assert same_bits(drivefit.drive_cost(amplitudes, **MODEL)[0], cost)  # 8 amplitudes
    assert fx.shape == fy.shape == (4,)
    scaled = ((fx - MODEL["Fx"]) * 1e15) ** 2 + ((fy - MODEL["Fy"]) * 1e15) ** 2
    assert np.isclose(scaled.sum(), cost, rtol=1e-12)
    phases, phase_cost = drivefit.angle_search(7.0, np.zeros(8), **MODEL, rng=np.random.RandomState(4))
    u = np.concatenate([7.0 * np.cos(phases * np.pi / 8), 7.0 * np.sin(phases * np.pi / 8)])
    assert np.isclose(drivefit.drive_cost(u, **MODEL)[0], phase_cost, rtol=1e-12)


def test_convert_fy_moves_targets_between_the_offsets():
    polish_fy = drivefit.convert_fy(MODEL["Fy"], drivefit.level_search, "level_search_polish")
    shift = 3.339997057833991e-11 - 9.017992056151775e-13
    assert same_bits(polish_fy, MODEL["Fy"] + shift)
    same = drivefit.convert_fy(MODEL["Fy"], "level_search", "angle_search_multi")
    assert same_bits(same, MODEL["Fy"]) and same is not MODEL["Fy"]
    # The polish's cost of the converted targets is the others' cost of the given ones.
    u = np.arange(16.0) - 8
    assert np.isclose(drivefit.drive_cost(u, **MODEL)[0],
                      drivefit.drive_cost(u, **dict(MODEL, Fy=polish_fy), search="level_search_polish")[0],
                      rtol=1e-9)
    with pytest.raises(drivefit.errors.ArgumentTypeError):
        drivefit.convert_fy(MODEL["Fy"] + 1j, "level_search", "level_search_polish")


def test_help_has_call_form_shapes_stream_errors_and_example():
    for name in ("drive_optimize", "level_search", "angle_search", "level_search_multi",
                 "angle_search_multi", "level_search_polish", "drive_cost", "batch"):
        text = getattr(drivefit, name).__doc__
        assert f"= {name}(" in text, name
        assert ">>> " in text and "(N, 16, 16)" in text or name == "batch", name
        assert "identifier" in text or name == "batch", name


def test_help_examples_run():
    import doctest
    import sys
    for module in ("drivefit", "drivefit._batch"):
        result = doctest.testmod(sys.modules[module])
        assert result.failed == 0 and result.attempted > 0


@pytest.mark.parametrize("values", [
    np.array([2 ** 60, -2 ** 63, 2 ** 53 + 2, 0], dtype=np.int64),
    np.array([2 ** 63, 2 ** 64 - 2 ** 11, 1, 0], dtype=np.uint64),
])
def test_wide_integers_that_convert_exactly_are_taken(values):
    drivefit.drive_cost(np.zeros(16), **dict(MODEL, Fx=values))


def test_calls_keep_no_references():
    # Every way out of a call lets go of the caller's arrays and generator.
    A, b = drivefit.span_constraints()
    px, rng = np.asfortranarray(MODEL["Px"]), np.random.RandomState(1)
    c_order = MODEL["Py"]
    model = dict(MODEL, Px=px, Py=c_order)
    before = [sys.getrefcount(o) for o in (px, c_order, rng, A)]
    for _ in range(50):
        drivefit.level_search(X0, **model, rng=rng)
        for bad in (dict(x0=np.full(8, 0.5)), dict(x0=X0, Fx=np.zeros(9)), dict(x0=X0 + 0j)):
            with pytest.raises(drivefit.errors.DrivefitError):
                drivefit.level_search(**{**model, **bad}, rng=rng)
        drivefit.level_search_polish(**model, A=A, b=b)
        drivefit.batch("level_search", [dict(x0=X0, **model), dict(x0=X0 + 0.5, **model)])
    assert [sys.getrefcount(o) for o in (px, c_order, rng, A)] == before


def test_a_scalar_may_come_as_a_one_element_array():
    results = [drivefit.angle_search(ampl, np.zeros(8), **MODEL, rng=np.random.RandomState(2))
               for ampl in (7.5, np.float32(7.5), np.array(7.5), np.array([7.5]), np.array([[7.5]]))]
    for phases, cost in results[1:]:
        assert same_bits(phases, results[0][0]) and same_bits(cost, results[0][1])


@pytest.mark.parametrize("search,changes,opening", [
    ("level_search", dict(x0=np.array([10, 10, 10.5, 10, 10, 10, 10, 10])),
     "level_search: start level 10.5 of x0[2] is not an integer"),
    ("level_search", dict(x0=np.array([10, 10, 10, 10, 10, 25, 10, 10])),
     "level_search: start level 25 of x0[5] lies outside 0 ... 20"),
    ("level_search", dict(Px=MODEL["Px"][:3]), "level_search: Px has 3 bead slices, but Fx has 4 targets"),
    ("level_search_multi", dict(Fy=MODEL["Fy"][:1]), "level_search_multi: Fy has 1 target, but Fx has 4"),
    ("level_search_multi", dict(Py=MODEL["Py"][:, :3]), "level_search_multi: Py must hold one (16, 16) slice"),
])
def test_messages_open_with_what_is_wrong(search, changes, opening):
    kwargs = dict(MODEL, **({"x0": X0} if search == "level_search" else {}))
    kwargs.update(changes)
    with pytest.raises(drivefit.errors.ArgumentValueError) as single:
        getattr(drivefit, search)(**kwargs, rng=np.random.RandomState(1))
    assert str(single.value).startswith(opening) and "[" in str(single.value)
    batched, = drivefit.batch(search, [kwargs])
    assert str(batched) == str(single.value)


def test_type_hints_cover_the_package_and_the_extension():
    import ast
    import inspect
    from pathlib import Path
    stub = ast.parse(Path(drivefit.__file__).with_name("_core.pyi").read_text())
    stubbed = {n.name for n in stub.body if isinstance(n, ast.FunctionDef)}
    stubbed |= {n.target.id for n in stub.body if isinstance(n, ast.AnnAssign)}
    stubbed |= {n.name for n in stub.body if isinstance(n, ast.ClassDef)}
    compiled = {name for name in dir(drivefit._core) if not name.startswith("_")}
    assert stubbed == compiled
    assert Path(drivefit.__file__).with_name("py.typed").exists()
    for name in drivefit.__all__:
        value = getattr(drivefit, name)
        if inspect.isfunction(value):
            hints = value.__annotations__
            assert "return" in hints, name
            assert set(inspect.signature(value).parameters) <= set(hints), name
