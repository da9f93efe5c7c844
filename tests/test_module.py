"""The module as a caller sees it: import behaviour and the conversion of every argument class."""

import shutil
import subprocess

import numpy as np
import pytest

import _ostrel_native as native
import call_table
import child
from compare import differences
from hostile import IndexValue
from interpreters import find_python

REEXECUTE_WITH_VALUE = """
import importlib.util
found = importlib.util.find_spec("_ostrel_native")
mod = importlib.util.module_from_spec(found)
mod.std_decompose = 1
found.loader.exec_module(mod)
"""

# A second, fresh module object already holding the functions of a first one, whose record in the
# binding library's cache of initialised modules (in the interpreter's state dictionary) is removed
# so that the module body runs again. CPython itself runs a module body at most once per module
# object.
REEXECUTE_WITH_FUNCTIONS = """
import ctypes, importlib.util
found = importlib.util.find_spec("_ostrel_native")
first = importlib.util.module_from_spec(found)
mod = importlib.util.module_from_spec(found)
found.loader.exec_module(first)
earlier = {name: value for name, value in vars(first).items() if not name.startswith("__")}
vars(mod).update(earlier)
api = ctypes.pythonapi
api.PyInterpreterState_Get.restype = ctypes.c_void_p
api.PyInterpreterState_GetDict.argtypes = [ctypes.c_void_p]
api.PyInterpreterState_GetDict.restype = ctypes.py_object
state = api.PyInterpreterState_GetDict(api.PyInterpreterState_Get())
api.Py_IncRef(ctypes.py_object(state))  # ctypes takes the lent dictionary as its own reference
del state["__pybind11_module_cache"][found.name]
found.loader.exec_module(mod)
assert not any(getattr(mod, name) is function for name, function in earlier.items())
"""

REPORT = """
import numpy as np
names = [name for name in vars(mod) if not name.startswith("__")]
signature_lines = {name: len(getattr(mod, name).__doc__.splitlines()) for name in names}
works = mod.std_decompose(np.tile([1.0, 2.0, 3.0], 4), 3)["meta"]["period"] == 3
print(names, signature_lines, works)
"""


@pytest.mark.parametrize("setup", [REEXECUTE_WITH_VALUE, REEXECUTE_WITH_FUNCTIONS], ids=["value", "functions"])
def test_module_body_replaces_attributes_of_the_same_name(setup):
    output = child.run_python(setup + REPORT, timeout=60)
    # One signature line each: a fresh function object, never an overload chained onto the old one.
    single = {name: 1 for name in call_table.NAMES}
    assert output.strip() == f"{call_table.NAMES} {single} True"


def test_other_interpreter_versions_are_refused(tmp_path):
    python313 = find_python(lambda version: version == (3, 13))
    if python313 is None:
        pytest.skip("no CPython 3.13 on this machine")
    # The generic suffix lets 3.13 find the 3.12 build; lazy symbol binding lets the loader get as
    # far as the module's own version check (3.13 lacks symbols that later code would bind).
    shutil.copy(native.__file__, tmp_path / "_ostrel_native.so")
    code = "import os, sys; sys.setdlopenflags(os.RTLD_LAZY); import _ostrel_native"
    run = subprocess.run([python313, "-c", code], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode != 0
    version = subprocess.run(
        [python313, "-c", "import sys; print(sys.version, end='')"], capture_output=True, text=True
    ).stdout
    assert (
        "ImportError: Python version mismatch: module was compiled for Python 3.12, but the interpreter "
        f"version is incompatible: {version}."
    ) in run.stderr


# (argument for trend_window, expected effective window or the exception it raises)
@pytest.mark.parametrize(
    "trend_window, expected",
    [
        (3, 3),
        (np.int64(3), 3),
        (np.int32(4), 5),
        (True, 1),
        (2**31 - 1, 2**31 - 1),
        (-(2**31), 1),
        (3.0, TypeError),
        (np.float64(3.0), TypeError),
        (2**31, TypeError),
        (-(2**31) - 1, TypeError),
        ("3", TypeError),
        (None, TypeError),
    ],
)
def test_int_parameter_conversion(trend_window, expected):
    call = lambda: native.ma_baseline_decompose([1.0, 2.0, 3.0], trend_window)  # noqa: E731
    if isinstance(expected, type):
        with pytest.raises(expected):
            call()
    else:
        assert call()["meta"]["params"]["trend_window"] == expected


@pytest.mark.parametrize(
    "period, expected",
    [
        (None, None),
        (12, 12),
        (np.int64(12), 12),
        (True, 1),
        (IndexValue(6), 6),
    ],
)
def test_optional_int_reads(period, expected):
    assert native.ma_baseline_decompose(np.arange(30.0), 3, period)["meta"]["params"]["season_period"] == expected


@pytest.mark.parametrize(
    "period, type_text",
    [
        (12.0, "<class 'float'>"),
        ("12", "<class 'str'>"),
        (2**40, "<class 'int'>"),
        ([12], "<class 'list'>"),
    ],
)
def test_optional_int_refusals_raise_cast_error(period, type_text):
    for call in (
        lambda: native.ma_baseline_decompose(np.arange(30.0), 3, period),
        lambda: native.std_decompose(np.arange(30.0), period),
    ):
        with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type " + type_text):
            call()


@pytest.mark.parametrize(
    "eps, accepted",
    [
        (1e-12, True),
        (0, True),
        (np.float32(0.5), True),
        (True, True),
        ("x", False),
        (None, False),
    ],
)
def test_float_parameter_conversion(eps, accepted):
    if accepted:
        assert native.std_decompose(np.arange(8.0), 4, "STD", 128, eps)["meta"]["period"] == 4
    else:
        with pytest.raises(TypeError):
            native.std_decompose(np.arange(8.0), 4, "STD", 128, eps)


@pytest.mark.parametrize(
    "variant, accepted",
    [
        ("STDR", True),
        (b"STDR", True),
        (bytearray(b"stdr"), True),
        ("Std", True),
        (4, False),
        (None, False),
    ],
)
def test_str_parameter_conversion(variant, accepted):
    if accepted:
        assert native.std_decompose(np.arange(8.0), 4, variant)["meta"]["method"].startswith("STD")
    else:
        with pytest.raises(TypeError):
            native.std_decompose(np.arange(8.0), 4, variant)


def test_unknown_keyword_and_missing_argument_raise_type_error():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        native.std_decompose(np.arange(8.0), periods=4)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        native.ma_baseline_decompose(np.arange(8.0))


@pytest.mark.parametrize("y", [5.0, np.zeros((6, 1)), np.zeros((2, 3)), [[1.0, 2.0]], np.zeros((0, 0))])
def test_series_must_be_one_dimensional(y):
    for call in (lambda: native.ma_baseline_decompose(y, 3), lambda: native.std_decompose(y)):
        with pytest.raises(ValueError, match=r"^Input series must be a 1D float64 array\.$"):
            call()


def test_series_dimension_is_checked_before_optional_arguments():
    with pytest.raises(ValueError, match="Input series"):
        native.ma_baseline_decompose(np.zeros((3, 3)), 3, 12.0)


def test_unconvertible_array_argument_is_a_type_error():
    with pytest.raises(TypeError):
        native.ma_baseline_decompose(["a", object()], 3)


@pytest.mark.parametrize(
    "make",
    [
        lambda base: base[::2],
        lambda base: base[::-1],
        lambda base: base.astype(np.float32),
        lambda base: base.astype(">f8"),
        lambda base: list(base),
        lambda base: base.astype(np.int64),
    ],
)
def test_any_array_like_is_read_in_logical_order(make):
    base = np.arange(40.0) ** 1.5
    given = make(base)
    expected = np.asarray(given, dtype=np.float64)
    result = native.ma_baseline_decompose(given, 1)
    np.testing.assert_array_equal(result["trend"], expected)


def test_results_are_fresh_owned_arrays(seasonal_series):
    y = seasonal_series.copy()
    for result in (native.ma_baseline_decompose(y, 1), native.std_decompose(y, 12, "STDR")):
        arrays = [v for v in result.values() if isinstance(v, np.ndarray)]
        arrays += [v for v in result.get("components", {}).values()]
        for a in arrays:
            assert a.dtype == np.float64 and a.flags.c_contiguous and a.flags.owndata and a.flags.writeable
            assert not np.shares_memory(a, y)
        for i, a in enumerate(arrays):
            for b in arrays[i + 1 :]:
                assert not np.shares_memory(a, b)
        arrays[0][:] = -1.0
        np.testing.assert_array_equal(y, seasonal_series)
        assert not np.all(arrays[1] == -1.0)


def misaligned(a):
    """The same values in a C-contiguous array whose buffer starts one byte past an aligned address."""
    a = np.ascontiguousarray(a)
    raw = np.zeros(a.nbytes + 1, np.uint8)
    view = raw[1:].view(a.dtype).reshape(a.shape)
    view[...] = a
    assert not view.flags.aligned and view.flags.c_contiguous
    return view


@pytest.mark.parametrize("case", call_table.valid_cases(), ids=lambda case: case.description)
def test_misaligned_buffers_give_the_results_of_aligned_ones(case):
    shifted = {
        array.name: misaligned(np.asarray(case.argument(array.name), dtype=array.dtype))
        for array in call_table.FUNCTIONS[case.name].arrays
    }
    before = {name: a.tobytes() for name, a in shifted.items()}
    assert not differences(case.changed(case.id, shifted).call(), case.call())
    assert {name: a.tobytes() for name, a in shifted.items()} == before
