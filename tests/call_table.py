"""One table of calls shared by the leak and thread tests: quick valid calls of every function
and one call per error path (binding TypeError, kernel ValueError, the RuntimeError of an
unconvertible object argument, MemoryError refused up front, and Python errors raised inside a
replaced NumPy service).

Inputs are built once, at import, from fixed seeds, so a case's arguments are the same objects
on every call: the leak loops then measure the module and not the building of arguments, and the
reference-count checks can watch the very objects that were passed.
"""

import dataclasses
from typing import Any, Callable

import numpy as np
import numpy.fft
import numpy.linalg

import _ostrel_native as native
from swapped import swapped_attributes


@dataclasses.dataclass
class Case:
    id: str
    name: str
    args: tuple
    kwargs: dict = dataclasses.field(default_factory=dict)
    raises: type | None = None
    match: str | None = None
    # Replaces NumPy services for the duration of the call (see replaced_numpy).
    numpy_patch: dict[str, Callable] | None = None

    @property
    def function(self):
        return getattr(native, self.name)

    def call(self):
        return self.function(*self.args, **self.kwargs)


class ServiceFailure(Exception):
    """Raised by a replaced NumPy service; must reach the caller unchanged."""


def _raise_service_failure(*args, **kwargs):
    raise ServiceFailure("replaced NumPy service failed")


_REAL = {"linalg.svd": numpy.linalg.svd, "fft.fft": numpy.fft.fft, "fft.ifft": numpy.fft.ifft}


def real_numpy(attribute):
    """The original NumPy function behind "linalg.svd", "fft.fft" or "fft.ifft"."""
    return _REAL[attribute]


def replaced_numpy(replacements):
    """Sets numpy.linalg.svd / numpy.fft.fft / numpy.fft.ifft (keys "linalg.svd", ...) for the
    duration of a with block."""
    return swapped_attributes(
        ("numpy." + key.rsplit(".", 1)[0], key.rsplit(".", 1)[1], value) for key, value in (replacements or {}).items())


def run_case(case):
    """Calls the case once under its NumPy replacements; returns the result or the exception."""
    with replaced_numpy(case.numpy_patch):
        try:
            return case.call()
        except Exception as error:  # noqa: BLE001 - the caller compares it with case.raises
            return error


# ---------------------------------------------------------------------------------------------
# Inputs. Long enough that a leaked copy of a series or of a result costs kilobytes per call
# (so a few thousand calls would show in the process's memory), short enough to stay quick.

def seasonal(n, seed, period=12.0):
    rng = np.random.default_rng(seed)
    t = np.arange(n, dtype=np.float64)
    return 10.0 + 0.02 * t + 3.0 * np.sin(2 * np.pi * t / period) + rng.normal(0.0, 0.5, n)


Y = seasonal(512, 1)
Y_SSA = seasonal(256, 5)
Y2 = np.column_stack([seasonal(192, 2), seasonal(192, 3, period=8.0)])
# The binding's TypeError text holds the repr of every argument: short inputs keep it quick.
Y_SHORT = seasonal(48, 6)
Y_VMD = seasonal(128, 4, period=16.0)
WIN_LEN, HOP, N_FFT = 32, 8, 64
WINDOW = np.hanning(WIN_LEN)
Z = native.gabor_stft_rfft(Y, WIN_LEN, HOP, N_FFT, WINDOW)
CENTROIDS = np.array([[0.0, 0.0, 0.0], [1.0, 0.5, -0.5], [-1.0, 1.0, 0.5]], dtype=np.float32)
MU = np.array([0.1, 0.2, 0.3], dtype=np.float32)
SIGMA = np.array([1.0, 2.0, 0.5], dtype=np.float32)
# Lists and strings built at run time: literals would be shared (and immortal) constants whose
# reference counts say nothing.
TREND_LIST = list(range(0, 1))
SEASON_LIST = list(range(1, 3))
EXACT = "".join(["ex", "act"])
FAST = "".join(["fa", "st"])
STDR = "".join(["ST", "DR"])


class Period:
    """An object argument converted through __index__ / __float__ (Python code inside the call)."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return int(self.value)

    def __float__(self):
        return float(self.value)


class RaisingNumber:
    """An object argument whose conversion raises: the binding reports its own cast error, and the
    exception raised inside the dunder must be released, not kept."""

    def __index__(self):
        raise ServiceFailure("no index")

    def __float__(self):
        raise ServiceFailure("no float")


PERIOD_OBJECT = Period(12)
RAISING_NUMBER = RaisingNumber()
FREQ_THRESHOLD = 1.0 / 48.0 + 0.0  # a fresh float object
VMD_ARGS = (Y_VMD, 2000.0, 0.0, 3, 0, 1, 1e-7, 40)


def valid_cases():
    return [
        Case("ssa-exact-lists", "ssa_decompose", (Y_SSA, 24, 6, TREND_LIST, SEASON_LIST)),
        Case("ssa-exact-defaults", "ssa_decompose", (Y_SSA, 24, 6)),
        Case("ssa-fast-frequency", "ssa_decompose", (Y_SSA, 24, 6),
             dict(primary_period=PERIOD_OBJECT, trend_freq_threshold=FREQ_THRESHOLD, speed_mode=FAST, seed=7)),
        Case("mssa-exact-frequency", "mssa_decompose", (Y2, 16, 5),
             dict(primary_period=PERIOD_OBJECT, speed_mode=EXACT)),
        Case("mssa-fast-lists", "mssa_decompose", (Y2, 16, 5, TREND_LIST, SEASON_LIST),
             dict(speed_mode=FAST, power_iterations=4)),
        Case("std-estimated", "std_decompose", (Y,)),
        Case("stdr-object-period", "std_decompose", (Y, PERIOD_OBJECT, STDR)),
        Case("ma-object-period", "ma_baseline_decompose", (Y, 13, PERIOD_OBJECT)),
        Case("ma-list-input", "ma_baseline_decompose", (list(Y[:64]), 5, None)),
        Case("vmd", "vmd_decompose", VMD_ARGS),
        Case("stft", "gabor_stft_rfft", (Y, WIN_LEN, HOP, N_FFT, WINDOW)),
        Case("istft", "gabor_istft_rfft", (Z, WIN_LEN, HOP, N_FFT, WINDOW, Y.size)),
        Case("cluster", "gabor_cluster_decompose", (Y, CENTROIDS, MU, SIGMA, WIN_LEN, HOP, N_FFT, WINDOW, True)),
    ]


def _svd_two_items(a, full_matrices=True):
    u, s, vt = real_numpy("linalg.svd")(a, full_matrices=full_matrices)
    return u, s


def _svd_flat_u(a, full_matrices=True):
    u, s, vt = real_numpy("linalg.svd")(a, full_matrices=full_matrices)
    return u.ravel(), s, vt


def _fft_two_dimensional(a):
    return real_numpy("fft.fft")(a)[None, :]


def error_cases():
    y2d = Y.reshape(-1, 2)
    short = Y[:3]
    cluster = (Y, CENTROIDS, MU, SIGMA, WIN_LEN, HOP, N_FFT, WINDOW, True)
    istft = (Z, WIN_LEN, HOP, N_FFT, WINDOW, Y.size)

    def cluster_with(**changes):
        names = ["x", "centroids", "mu", "sigma", "win_len", "hop", "n_fft", "window", "use_log_amp"]
        values = dict(zip(names, cluster))
        values.update(changes)
        return tuple(values[n] for n in names)

    def istft_with(**changes):
        names = ["Z", "win_len", "hop", "n_fft", "window", "length"]
        values = dict(zip(names, istft))
        values.update(changes)
        return tuple(values[n] for n in names)

    bad_object = object()
    raising = {"linalg.svd": _raise_service_failure}
    return [
        # The binding refuses the argument before any kernel code runs.
        Case("type-float-window", "ssa_decompose", (Y_SHORT, 24.0, 6), raises=TypeError),
        Case("type-str-array", "ma_baseline_decompose", ("not numbers", 5), raises=TypeError),
        Case("type-str-components", "mssa_decompose", (Y2[:16], 4, 5, "01"), raises=TypeError),
        Case("type-negative-seed", "vmd_decompose", (Y_SHORT,) + VMD_ARGS[1:] + (-1,), raises=TypeError),
        Case("type-float-hop", "gabor_stft_rfft", (Y_SHORT, WIN_LEN, 2.5, N_FFT, WINDOW), raises=TypeError),
        Case("type-str-spectrum", "gabor_istft_rfft", istft_with(Z="spectrum"), raises=TypeError),
        Case("type-str-bool", "gabor_cluster_decompose", cluster_with(x=Y_SHORT, use_log_amp="yes"),
             raises=TypeError),
        Case("type-unknown-keyword", "std_decompose", (Y_SHORT,), dict(periods=12), raises=TypeError),
        Case("type-window-too-big", "ssa_decompose", (Y_SHORT, 2**31, 6), raises=TypeError),
        # Kernel checks.
        Case("ssa-2d", "ssa_decompose", (y2d, 24, 6), raises=ValueError, match="Input series must be a 1D"),
        Case("ssa-short", "ssa_decompose", (short, 2, 1), raises=ValueError, match="SSA requires series length"),
        Case("ssa-window", "ssa_decompose", (Y_SSA, 256, 6), raises=ValueError, match="SSA window must satisfy"),
        Case("ssa-speed-mode", "ssa_decompose", (Y_SSA, 24, 6), dict(speed_mode="quick"),
             raises=ValueError, match="SSA native speed_mode"),
        Case("mssa-1d", "mssa_decompose", (Y, 16, 5), raises=ValueError, match="MSSA native input must be a 2D"),
        Case("mssa-short", "mssa_decompose", (Y2[:3], 2, 1), raises=ValueError, match="MSSA requires length"),
        Case("mssa-one-channel", "mssa_decompose", (Y2[:, :1], 16, 5), raises=ValueError,
             match="MSSA requires at least two channels"),
        Case("mssa-window", "mssa_decompose", (Y2, 1, 5), raises=ValueError, match="MSSA window must satisfy"),
        Case("mssa-speed-mode", "mssa_decompose", (Y2, 16, 5), dict(speed_mode="EXACT"),
             raises=ValueError, match="MSSA native speed_mode"),
        Case("std-2d", "std_decompose", (y2d,), raises=ValueError, match="Input series must be a 1D"),
        Case("std-variant", "std_decompose", (Y, None, "STX"), raises=ValueError, match="STD native kernel variant"),
        Case("ma-0d", "ma_baseline_decompose", (5.0, 3), raises=ValueError, match="Input series must be a 1D"),
        Case("vmd-2d", "vmd_decompose", (y2d,) + VMD_ARGS[1:], raises=ValueError, match="Input series must be a 1D"),
        Case("vmd-short", "vmd_decompose", (short,) + VMD_ARGS[1:], raises=ValueError,
             match="VMD requires series length"),
        Case("stft-2d", "gabor_stft_rfft", (y2d, WIN_LEN, HOP, N_FFT, WINDOW), raises=ValueError,
             match="Input series must be a 1D"),
        Case("stft-params", "gabor_stft_rfft", (Y, WIN_LEN, 0, N_FFT, WINDOW), raises=ValueError,
             match="Gabor STFT requires"),
        Case("stft-window-2d", "gabor_stft_rfft", (Y, WIN_LEN, HOP, N_FFT, WINDOW[None, :]), raises=ValueError,
             match="Gabor window must be 1D"),
        Case("stft-window-length", "gabor_stft_rfft", (Y, WIN_LEN, HOP, N_FFT, WINDOW[:-1]), raises=ValueError,
             match="Gabor window length must match"),
        Case("istft-1d", "gabor_istft_rfft", istft_with(Z=Z[0]), raises=ValueError,
             match="Gabor ISTFT spectrum must be 2D"),
        Case("istft-params", "gabor_istft_rfft", istft_with(length=-1), raises=ValueError,
             match="Gabor ISTFT requires valid"),
        Case("istft-window-2d", "gabor_istft_rfft", istft_with(window=WINDOW[None, :]), raises=ValueError,
             match="Gabor window must be 1D"),
        Case("istft-window-length", "gabor_istft_rfft", istft_with(window=WINDOW[1:]), raises=ValueError,
             match="Gabor window length must match"),
        Case("istft-bins", "gabor_istft_rfft", istft_with(Z=Z[:, :-1]), raises=ValueError,
             match="Gabor ISTFT spectrum bin count"),
        Case("cluster-2d", "gabor_cluster_decompose", cluster_with(x=y2d), raises=ValueError,
             match="Input series must be a 1D"),
        Case("cluster-centroids", "gabor_cluster_decompose", cluster_with(centroids=CENTROIDS[:, :2]),
             raises=ValueError, match="Gabor centroids must have shape"),
        Case("cluster-mu", "gabor_cluster_decompose", cluster_with(mu=MU[:2]), raises=ValueError,
             match="Gabor mu and sigma must have shape"),
        Case("cluster-empty-model", "gabor_cluster_decompose", cluster_with(centroids=CENTROIDS[:0]),
             raises=ValueError, match="Gabor model must contain at least one centroid"),
        Case("cluster-window-length", "gabor_cluster_decompose", cluster_with(window=WINDOW[:-2]),
             raises=ValueError, match="Gabor window length must match"),
        # Object arguments that cannot be converted when the kernel reads them.
        Case("ma-float-period", "ma_baseline_decompose", (Y, 13, 12.0), raises=RuntimeError,
             match="Unable to cast Python instance of type"),
        Case("std-str-period", "std_decompose", (Y, "12"), raises=RuntimeError,
             match="Unable to cast Python instance of type"),
        Case("ssa-str-primary-period", "ssa_decompose", (Y_SSA, 24, 6), dict(primary_period="12", speed_mode=FAST),
             raises=RuntimeError, match="Unable to cast Python instance of type"),
        Case("mssa-object-threshold", "mssa_decompose", (Y2, 16, 5),
             dict(primary_period=PERIOD_OBJECT, trend_freq_threshold=bad_object, speed_mode=FAST),
             raises=RuntimeError, match="Unable to cast Python instance of type"),
        Case("ssa-raising-primary-period", "ssa_decompose", (Y_SSA, 24, 6),
             dict(primary_period=RAISING_NUMBER, speed_mode=FAST), raises=RuntimeError,
             match="Unable to cast Python instance of type"),
        Case("ma-raising-period", "ma_baseline_decompose", (Y, 13, RAISING_NUMBER), raises=RuntimeError,
             match="Unable to cast Python instance of type"),
        # Sizes refused up front, before anything of that size is allocated.
        Case("vmd-huge-K", "vmd_decompose", (np.zeros(16), 2000.0, 0.0, 2**31 - 1, 0, 1, 1e-7), raises=MemoryError),
        Case("istft-huge-length", "gabor_istft_rfft", istft_with(length=2**31 - 1), raises=MemoryError),
        Case("stft-huge-n-fft", "gabor_stft_rfft", (Y, WIN_LEN, HOP, 2**30, WINDOW), raises=MemoryError),
        # Python errors inside a replaced NumPy service propagate unchanged.
        Case("ssa-svd-raises", "ssa_decompose", (Y_SSA, 24, 6), raises=ServiceFailure, numpy_patch=raising),
        Case("mssa-svd-raises", "mssa_decompose", (Y2, 16, 5), raises=ServiceFailure, numpy_patch=raising),
        Case("ssa-svd-two-items", "ssa_decompose", (Y_SSA, 24, 6), raises=IndexError,
             numpy_patch={"linalg.svd": _svd_two_items}),
        Case("mssa-svd-flat-u", "mssa_decompose", (Y2, 16, 5), raises=ValueError,
             match="array has incorrect number of dimensions", numpy_patch={"linalg.svd": _svd_flat_u}),
        Case("vmd-fft-raises", "vmd_decompose", VMD_ARGS, raises=ServiceFailure,
             numpy_patch={"fft.fft": _raise_service_failure}),
        Case("vmd-ifft-raises", "vmd_decompose", VMD_ARGS, raises=ServiceFailure,
             numpy_patch={"fft.ifft": _raise_service_failure}),
        Case("vmd-fft-2d", "vmd_decompose", VMD_ARGS, raises=ValueError, match="Expected a 1D complex array.",
             numpy_patch={"fft.fft": _fft_two_dimensional}),
    ]


def all_cases():
    return valid_cases() + error_cases()


def case_by_id(case_id) -> Case:
    for case in all_cases():
        if case.id == case_id:
            return case
    raise KeyError(case_id)


def check_outcome(case, outcome: Any):
    """Asserts that one call's outcome is what the case expects."""
    if case.raises is None:
        assert not isinstance(outcome, BaseException), f"{case.id}: {outcome!r}"
    else:
        assert type(outcome) is case.raises, f"{case.id}: expected {case.raises.__name__}, got {outcome!r}"
        if case.match is not None:
            assert case.match in str(outcome), f"{case.id}: {outcome}"
