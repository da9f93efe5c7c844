"""What a call may do: the exceptions it may raise and the shape of what it returns. A breach
raises ContractBreach, which the runner hands to hypothesis as a failing example."""

import operator

import numpy as np

import call_table
import hostile
from swapped import replaced_numpy

from .strategies import SIGNATURES, Fresh


class ContractBreach(AssertionError):
    pass


# The module's own refusals, and errors raised by the caller's objects or by NumPy while it
# converts an argument, which pass through unchanged.
ALLOWED_ERRORS = (TypeError, ValueError, RuntimeError, MemoryError, hostile.HostileError)

# With a NumPy routine answering malformed results the module may also raise what reading the
# answer raises: IndexError for a tuple of fewer than three factors.
SERVICE_ERRORS = ALLOWED_ERRORS + (IndexError,)


def patched(services):
    """Replaces the given NumPy routines ({"linalg.svd": stand-in, ...}) for the duration of one call."""
    return replaced_numpy(services)


def input_arrays(case):
    """Every NumPy array the call can see, including those behind __array__ and inside lists."""
    found = []

    def visit(value):
        if isinstance(value, np.ndarray):
            found.append(value)
        elif isinstance(value, hostile.ArrayValue):
            visit(value.array)
        elif isinstance(value, Fresh):
            for item in value.items:
                visit(item)
        elif isinstance(value, (list, tuple)):
            for item in value:
                visit(item)

    for value in case.values():
        visit(value)
    return found


def snapshot(arrays):
    return [(a.tobytes(), a.flags.writeable, a.shape, a.strides) for a in arrays]


def check_untouched(arrays, before):
    for a, (data, writeable, shape, strides) in zip(arrays, before):
        if a.tobytes() != data:
            raise ContractBreach("the call wrote into an input array")
        if (a.flags.writeable, a.shape, a.strides) != (writeable, shape, strides):
            raise ContractBreach("the call changed an input array's flags, shape or strides")


def _as_int(value):
    try:
        return operator.index(value)
    except TypeError:
        return int(value)


def _series_length(value):
    return np.asarray(value.array if isinstance(value, hostile.ArrayValue) else value, dtype=np.float64).shape[0]


def _check_fresh_array(where, array, inputs, dtype=np.float64):
    if array.dtype != dtype:
        raise ContractBreach(f"{where} has dtype {array.dtype}, expected {np.dtype(dtype)}")
    if not array.flags.c_contiguous or not array.flags.owndata:
        raise ContractBreach(f"{where} is not a C-contiguous array owning its data")
    for source in inputs:
        if np.shares_memory(array, source):
            raise ContractBreach(f"{where} shares memory with an input array")


def _check_values(where, value, inputs):
    if isinstance(value, np.ndarray):
        _check_fresh_array(where, value, inputs)
    elif isinstance(value, dict):
        for key, item in value.items():
            if not isinstance(key, str):
                raise ContractBreach(f"{where} has a key of type {type(key).__name__}")
            _check_values(f"{where}[{key!r}]", item, inputs)
    elif isinstance(value, list):
        for i, item in enumerate(value):
            if type(item) not in (int, float):
                raise ContractBreach(f"{where}[{i}] is a {type(item).__name__}, lists hold int or float")
    elif value is not None and type(value) not in (int, float, bool, str):
        raise ContractBreach(f"{where} is a {type(value).__name__}")


def check_result(case, result, inputs):
    name = case.function
    signature = [p.name for p in SIGNATURES[name]]
    arg = lambda p: case.argument(p, signature.index(p))  # noqa: E731
    expected = call_table.FUNCTIONS[name].results
    if expected.keys is None:
        if type(result) is not np.ndarray:
            raise ContractBreach(f"returned a {type(result).__name__}")
        _check_array_result(name, result, inputs, arg)
        return
    if type(result) is not dict:
        raise ContractBreach(f"returned a {type(result).__name__}, expected a dict")
    if list(result) != list(expected.keys):
        raise ContractBreach(f"result keys {list(result)}, expected {list(expected.keys)}")
    meta = result["meta"]
    if type(meta) is not dict or next(iter(meta), None) != "method" or meta["method"] not in expected.methods:
        raise ContractBreach(f"meta does not start with the method tag: {meta!r}")
    _check_values("result", result, inputs)
    if expected.samples_of is not None:
        n = _series_length(arg(expected.samples_of))
        for key in ("trend", "season", "residual"):
            if result[key].shape != (n,):
                raise ContractBreach(f"{key} has shape {result[key].shape}, expected ({n},)")


def _check_array_result(name, result, inputs, arg):
    """The one array that gabor_stft_rfft and gabor_istft_rfft return, against their arguments."""
    if name == "gabor_stft_rfft":
        _check_fresh_array("the spectrum", result, inputs, np.complex64)
        n, win_len, hop, n_fft = (
            _series_length(arg("x")),
            _as_int(arg("win_len")),
            _as_int(arg("hop")),
            _as_int(arg("n_fft")),
        )
        frames = 1 if n < win_len else (n - win_len) // hop + 1
        if result.shape != (frames, n_fft // 2 + 1):
            raise ContractBreach(f"spectrum shape {result.shape}, expected {(frames, n_fft // 2 + 1)}")
    elif name == "gabor_istft_rfft":
        _check_fresh_array("the series", result, inputs)
        if result.shape != (_as_int(arg("length")),):
            raise ContractBreach(f"series shape {result.shape}, expected ({_as_int(arg('length'))},)")
    else:
        raise ContractBreach(f"{name} has no check of the array it returns")
