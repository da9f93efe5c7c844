"""One entry per function of the module: the cross-cutting tests read their calls from here, so
that a new function or argument is one entry or one row here, not an edit in each of them.

An entry gives
- parameters: the signature in order, and which parameters are required;
- arrays: the array parameters, the dtype the function reads each as, and what its shape stands for;
- results: what a call returns (a dict's keys and method tags, or one array);
- valid(seed): quick calls that succeed, one per mode, on inputs that follow from seed (the first
  is the one used wherever a single call of the function is wanted); each names the NumPy
  routines it calls back (services) and the object parameters it converts, running their Python
  code, while the kernel is under way (converted);
- errors(): one call per error path: the binding's TypeError, the kernel's ValueError, the
  RuntimeError of an unconvertible object argument, and Python errors raised inside a replaced
  NumPy service;
- long(): legitimate calls that run for minutes or hours unless a signal (Ctrl-C, a timer) stops them;
- refused(): sizes whose working set cannot fit, refused with MemoryError before any page is touched;
- large(): a call that returns arrays of 2 MiB or more, the size at which results come from the
  module's own allocator (and at which memory use is worth measuring).

The tests that read it: alignment (test_module), threads, interrupts, memory limits, non-finite
values, leaks (test_leaks, leak_probe), the interpreter lock, result memory and the fuzzing.
test_call_table checks the table against the module itself.

Cases are built when asked for, so that importing the table costs nothing and each caller gets
arguments of its own; a caller that repeats a case (the leak loops, the reference-count checks)
builds it once and calls the same objects every time.
"""

import dataclasses
from typing import Callable, NamedTuple

import numpy as np

import _ostrel_native as native
from hostile import FakeFft, FakeSvd, HostileError, NumberValue, RaisingNumber
from swapped import replaced_numpy

INT32_MAX = 2**31 - 1
SVD = ("linalg.svd",)
FFT = ("fft.fft", "fft.ifft")
# The SSA/MSSA frequency grouping reads both object parameters, and only when no lists are given.
FREQUENCY_OBJECTS = ("primary_period", "trend_freq_threshold")


class Parameter(NamedTuple):
    name: str
    required: bool
    default: object = None  # the value an optional parameter takes when it is left out


def parameters(required, **optional):
    """The required parameters (space-separated names), then the optional ones with their
    defaults, in the signature's order."""
    return tuple(Parameter(name, True) for name in required.split()) + tuple(
        Parameter(name, False, default) for name, default in optional.items()
    )


class ArrayArgument(NamedTuple):
    name: str
    dtype: type  # what the function converts the argument to
    shape: str  # the shape it must have, and what it stands for


class Results(NamedTuple):
    keys: tuple | None  # the returned dict's keys in order; None: the function returns one array
    methods: frozenset = frozenset()  # the values meta["method"] can take
    samples_of: str | None = None  # trend, season and residual have this series argument's length


@dataclasses.dataclass
class Case:
    id: str
    name: str  # the function's
    args: tuple
    kwargs: dict = dataclasses.field(default_factory=dict)
    raises: type | None = None
    match: str | None = None
    # Replaces NumPy services for the duration of the call (see swapped.replaced_numpy).
    numpy_patch: dict[str, Callable] | None = None
    # The NumPy routines the call looks up and calls back ("linalg.svd", "fft.fft", "fft.ifft").
    services: tuple = ()
    # Object parameters the call converts while its kernel runs: Python code in mid-call.
    converted: tuple = ()

    @property
    def function(self):
        return getattr(native, self.name)

    def call(self):
        return self.function(*self.args, **self.kwargs)

    def argument(self, parameter):
        """The value passed for a parameter, by position or by keyword (KeyError when not passed)."""
        position = FUNCTIONS[self.name].position(parameter)
        return self.args[position] if position < len(self.args) else self.kwargs[parameter]

    def changed(self, id, arguments, **options):
        """The same call under a new id with some arguments replaced ({parameter: value}); options
        (raises, match, numpy_patch, services, converted) start afresh."""
        args, kwargs = list(self.args), dict(self.kwargs)
        for parameter, value in arguments.items():
            position = FUNCTIONS[self.name].position(parameter)
            if position < len(args):
                args[position] = value
            else:
                kwargs[parameter] = value
        return Case(id, self.name, tuple(args), kwargs, **options)


@dataclasses.dataclass(frozen=True)
class Function:
    """One function's entry: see the module's docstring for the fields."""

    name: str
    parameters: tuple
    arrays: tuple
    results: Results
    valid: Callable[[int], list]
    errors: Callable[[], list]
    long: Callable[[], list]
    refused: Callable[[], list]
    large: Callable[[], Case]

    def position(self, parameter):
        return [p.name for p in self.parameters].index(parameter)


def run_case(case):
    """Calls the case once under its NumPy replacements; returns the result or the exception."""
    with replaced_numpy(case.numpy_patch):
        try:
            return case.call()
        except Exception as error:  # noqa: BLE001 - the caller compares it with case.raises
            return error


def check_outcome(case, outcome):
    """Asserts that one call's outcome is what the case expects."""
    if case.raises is None:
        assert not isinstance(outcome, BaseException), f"{case.id}: {outcome!r}"
    else:
        assert type(outcome) is case.raises, f"{case.id}: expected {case.raises.__name__}, got {outcome!r}"
        if case.match is not None:
            assert case.match in str(outcome), f"{case.id}: {outcome}"


# ---------------------------------------------------------------------------------------------
# Inputs. The quick calls' series are long enough that a leaked copy of a series or of a result
# costs kilobytes per call (so a few thousand calls would show in the process's memory), short
# enough to stay quick.


def seasonal(n, seed, period=12.0):
    rng = np.random.default_rng(seed)
    t = np.arange(n, dtype=np.float64)
    return 10.0 + 0.02 * t + 3.0 * np.sin(2 * np.pi * t / period) + rng.normal(0.0, 0.5, n)


def noise(shape, seed=0):
    return np.random.default_rng(seed).standard_normal(shape)


def fresh_str(text):
    """A string built at run time: a literal would be a shared (and immortal) constant whose
    reference count says nothing."""
    return "".join(list(text))


def large_series():
    """Long enough that every per-sample float64 result is 2 MiB or more."""
    return np.sin(np.arange(400_000) * 0.01) + 1.0


def short_series():
    """For TypeError cases: the binding's message holds the repr of every argument, and a short
    input keeps it quick to build."""
    return seasonal(48, 6)


WIN_LEN, HOP, N_FFT = 32, 8, 64
CENTROIDS = np.array([[0.0, 0.0, 0.0], [1.0, 0.5, -0.5], [-1.0, 1.0, 0.5]], dtype=np.float32)
MU = np.array([0.1, 0.2, 0.3], dtype=np.float32)
SIGMA = np.array([1.0, 2.0, 0.5], dtype=np.float32)
UNABLE_TO_CAST = "Unable to cast Python instance of type"
SSA, MSSA, STD, MA = "ssa_decompose", "mssa_decompose", "std_decompose", "ma_baseline_decompose"
VMD, STFT, ISTFT, CLUSTER = "vmd_decompose", "gabor_stft_rfft", "gabor_istft_rfft", "gabor_cluster_decompose"


def frame_inputs(seed):
    """A series, its window and spectrum for the three Gabor functions."""
    x = seasonal(512, seed + 1)
    window = np.hanning(WIN_LEN) + 0.01 * seed
    return x, window, native.gabor_stft_rfft(x, WIN_LEN, HOP, N_FFT, window)


def _svd_fails():
    return {"linalg.svd": FakeSvd("raises")}


# ---------------------------------------------------------------------------------------------
# ssa_decompose


def _ssa_valid(seed):
    y = seasonal(256, seed + 5)
    return [
        Case("ssa-exact-lists", SSA, (y, 24, 6, [0], [1, 2]), services=SVD),
        Case("ssa-exact-defaults", SSA, (y, 24, 6), services=SVD),
        Case(
            "ssa-exact-frequency",
            SSA,
            (y, 24, 6),
            dict(primary_period=NumberValue(12.0), trend_freq_threshold=0.02),
            services=SVD,
            converted=FREQUENCY_OBJECTS,
        ),
        Case(
            "ssa-fast-frequency",
            SSA,
            (y, 24, 6),
            dict(
                primary_period=NumberValue(12),
                trend_freq_threshold=1.0 / 48.0,
                speed_mode=fresh_str("fast"),
                seed=7 + seed,
            ),
            converted=FREQUENCY_OBJECTS,
        ),
    ]


def refused_in_check_order(name, rank, rows):
    """ValueError cases of SSA or MSSA, each row (id, y, window, speed_mode, message): an input that
    breaks a check and every check after it, so the message says which check runs first."""
    return [
        Case(case_id, name, (y, window, rank), dict(speed_mode=mode), raises=ValueError, match=message)
        for case_id, y, window, mode, message in rows
    ]


SSA_INPUT = "Input series must be a 1D float64 array."
SSA_LENGTH, SSA_WINDOW = "SSA requires series length >= 4.", "SSA window must satisfy 2 <= window < len(y)."
SSA_SPEED = "SSA native speed_mode must be 'exact' or 'fast'."
MSSA_INPUT, MSSA_LENGTH = "MSSA native input must be a 2D float64 array.", "MSSA requires length >= 4."
MSSA_CHANNELS, MSSA_WINDOW = "MSSA requires at least two channels.", "MSSA window must satisfy 2 <= window < len(y)."
MSSA_SPEED = "MSSA native speed_mode must be 'exact' or 'fast'."


def _ssa_check_order():
    zeros = np.zeros(10)
    return refused_in_check_order(
        SSA,
        3,
        [
            ("ssa-scalar", 5.0, 2, "exact", SSA_INPUT),
            ("ssa-column", np.zeros((10, 1)), 2, "exact", SSA_INPUT),
            ("ssa-short-before-mode", np.zeros(3), 2, "bogus", SSA_LENGTH),
            ("ssa-empty", np.zeros(0), 2, "exact", SSA_LENGTH),
            ("ssa-window-1", zeros, 1, "exact", SSA_WINDOW),
            ("ssa-window-n-before-mode", zeros, 10, "bogus", SSA_WINDOW),
            ("ssa-window-beyond-n", zeros, 11, "exact", SSA_WINDOW),
            ("ssa-window-negative", zeros, -5, "exact", SSA_WINDOW),
            ("ssa-mode-capitalised", zeros, 5, "Fast", SSA_SPEED),
            ("ssa-mode-trailing-blank", zeros, 5, "exact ", SSA_SPEED),
            ("ssa-mode-empty", zeros, 5, "", SSA_SPEED),
        ],
    )


def _ssa_errors():
    valid = case_by_id("ssa-exact-defaults", _ssa_valid(0))
    y = valid.args[0]
    return [
        Case("type-float-window", SSA, (short_series(), 24.0, 6), raises=TypeError),
        Case("type-window-too-big", SSA, (short_series(), 2**31, 6), raises=TypeError),
        valid.changed("ssa-2d", {"y": y.reshape(-1, 2)}, raises=ValueError, match="Input series must be a 1D"),
        Case("ssa-short", SSA, (y[:3], 2, 1), raises=ValueError, match="SSA requires series length"),
        valid.changed("ssa-window", {"window": y.size}, raises=ValueError, match="SSA window must satisfy"),
        valid.changed("ssa-speed-mode", {"speed_mode": "quick"}, raises=ValueError, match="SSA native speed_mode"),
        valid.changed(
            "ssa-str-primary-period",
            {"primary_period": "12", "speed_mode": fresh_str("fast")},
            raises=RuntimeError,
            match=UNABLE_TO_CAST,
        ),
        valid.changed(
            "ssa-raising-primary-period",
            {"primary_period": RaisingNumber(), "speed_mode": "fast"},
            raises=RuntimeError,
            match=UNABLE_TO_CAST,
        ),
        valid.changed("ssa-svd-raises", {}, raises=HostileError, numpy_patch=_svd_fails()),
        valid.changed("ssa-svd-two-items", {}, raises=IndexError, numpy_patch={"linalg.svd": FakeSvd("two_items")}),
        *_ssa_check_order(),
    ]


def _ssa_long():
    return [
        Case(
            "ssa-sum-of-a-long-index-list",
            SSA,
            (noise(200_000), 4, 2),
            dict(speed_mode="fast", trend_components=[0] * 1_000_000),
        ),
        # Dense: a short window keeps the matrix, and its passes run for seconds.
        Case("ssa-fast-decomposition", SSA, (noise(1_000_000), 30, 30), dict(speed_mode="fast", primary_period=12)),
        # Matrix-free: FFT products, FFT averaging and the grouping's FFTs, a few tenths of a
        # second per component.
        Case(
            "ssa-fast-matrix-free",
            SSA,
            (noise(1_000_000), 500_000, 200),
            dict(speed_mode="fast", primary_period=12),
        ),
        # The exact solver's Lanczos steps on the FFT products, with their orthogonalisations and
        # restarts, a few tenths of a second per step.
        Case("ssa-exact-lanczos", SSA, (noise(1_000_000), 500_000, 30), dict(primary_period=12)),
        Case(
            "ssa-endless-power-iterations",
            SSA,
            (np.sin(np.arange(4000.0)), 1999, 1000),
            dict(trend_components=[0], season_components=[1], speed_mode="fast", power_iterations=INT32_MAX),
        ),
    ]


def _ssa_refused():
    y = np.zeros(200_000)
    return [
        # Every triple: the Lanczos basis could not hold more than the wanted ones, so the exact
        # solver would hand NumPy the matrix itself.
        Case("ssa-exact-every-triple", SSA, (y, 100_000, 100_000), raises=MemoryError),
        # The Lanczos solver never forms the matrix, but its bases of 2 * 10**4 vectors and 10**4
        # components cannot fit.
        Case("ssa-exact-huge-rank", SSA, (y, 100_000, 10_000), raises=MemoryError),
        # The fast solver never forms the matrix, but 10**5 components of 2 * 10**5 samples cannot fit.
        Case("ssa-fast-huge-rank", SSA, (y, 100_000, 100_000), dict(speed_mode="fast"), raises=MemoryError),
    ]


# ---------------------------------------------------------------------------------------------
# mssa_decompose


def _mssa_valid(seed):
    y = np.column_stack([seasonal(192, seed + 2), seasonal(192, seed + 3, period=8.0)])
    frequency = dict(primary_period=NumberValue(12), trend_freq_threshold=0.05)
    return [
        Case(
            "mssa-exact-frequency",
            MSSA,
            (y, 16, 5),
            dict(frequency, speed_mode=fresh_str("exact")),
            services=SVD,
            converted=FREQUENCY_OBJECTS,
        ),
        Case("mssa-fast-lists", MSSA, (y, 16, 5, [0], [1, 2]), dict(speed_mode=fresh_str("fast"), power_iterations=4)),
        Case(
            "mssa-fast-frequency",
            MSSA,
            (y, 16, 5),
            dict(frequency, speed_mode="fast", seed=seed),
            converted=FREQUENCY_OBJECTS,
        ),
    ]


def _mssa_check_order():
    return refused_in_check_order(
        MSSA,
        2,
        [
            ("mssa-one-dimensional", np.zeros(10), 2, "exact", MSSA_INPUT),
            ("mssa-three-dimensional", np.zeros((10, 2, 1)), 2, "exact", MSSA_INPUT),
            ("mssa-scalar", 3.0, 2, "exact", MSSA_INPUT),
            ("mssa-short-one-channel", np.zeros((3, 1)), 2, "exact", MSSA_LENGTH),
            ("mssa-short-before-mode", np.zeros((3, 5)), 2, "bogus", MSSA_LENGTH),
            ("mssa-single-channel", np.zeros((10, 1)), 2, "exact", MSSA_CHANNELS),
            ("mssa-no-channel", np.zeros((10, 0)), 2, "exact", MSSA_CHANNELS),
            ("mssa-window-1-before-mode", np.zeros((4, 2)), 1, "bogus", MSSA_WINDOW),
            ("mssa-window-n", np.zeros((4, 2)), 4, "exact", MSSA_WINDOW),
            ("mssa-window-negative", np.zeros((4, 2)), -3, "exact", MSSA_WINDOW),
            ("mssa-mode-upper-case", np.zeros((4, 2)), 3, "FAST", MSSA_SPEED),
            ("mssa-mode-capitalised", np.zeros((4, 2)), 2, "Exact", MSSA_SPEED),
        ],
    )


def _mssa_errors():
    frequency = case_by_id("mssa-exact-frequency", _mssa_valid(0))
    y = frequency.args[0]
    plain = Case("mssa", MSSA, (y, 16, 5))
    return [
        Case("type-str-components", MSSA, (y[:16], 4, 5, "01"), raises=TypeError),
        plain.changed("mssa-1d", {"y": y[:, 0].copy()}, raises=ValueError, match="MSSA native input must be a 2D"),
        Case("mssa-short", MSSA, (y[:3], 2, 1), raises=ValueError, match="MSSA requires length"),
        plain.changed(
            "mssa-one-channel", {"y": y[:, :1]}, raises=ValueError, match="MSSA requires at least two channels"
        ),
        plain.changed("mssa-window", {"window": 1}, raises=ValueError, match="MSSA window must satisfy"),
        plain.changed("mssa-speed-mode", {"speed_mode": "EXACT"}, raises=ValueError, match="MSSA native speed_mode"),
        frequency.changed(
            "mssa-object-threshold",
            {"trend_freq_threshold": object(), "speed_mode": "fast"},
            raises=RuntimeError,
            match=UNABLE_TO_CAST,
        ),
        plain.changed("mssa-svd-raises", {}, raises=HostileError, numpy_patch=_svd_fails()),
        plain.changed(
            "mssa-svd-flat-u",
            {},
            raises=ValueError,
            match="array has incorrect number of dimensions",
            numpy_patch={"linalg.svd": FakeSvd("u_1d")},
        ),
        *_mssa_check_order(),
    ]


def _mssa_long():
    t = np.arange(4000.0)
    return [
        Case(
            "mssa-fast-matrix-free",
            MSSA,
            (noise((250_000, 4)), 10_000, 200),
            dict(speed_mode="fast", primary_period=12),
        ),
        Case("mssa-exact-lanczos", MSSA, (noise((250_000, 4)), 10_000, 30), dict(primary_period=12)),
        Case(
            "mssa-endless-power-iterations",
            MSSA,
            (np.stack([np.sin(t), np.cos(t)], axis=1), 1999, 1000),
            dict(trend_components=[0], season_components=[1], speed_mode="fast", power_iterations=INT32_MAX),
        ),
    ]


def _mssa_refused():
    y = np.zeros((200_000, 2))
    return [
        Case("mssa-exact-every-triple", MSSA, (y, 100_000, 100_001), raises=MemoryError),
        Case("mssa-exact-huge-rank", MSSA, (y, 100_000, 10_000), raises=MemoryError),
        Case("mssa-fast-huge-rank", MSSA, (y, 100_000, 100_000), dict(speed_mode="fast"), raises=MemoryError),
    ]


def _mssa_large():
    # 16 components of 8,200 x 2 samples: a component stack just over 2 MiB. The noise keeps all 16
    # components (two proportional channels would leave three); the per-sample results stay small.
    return Case(
        "mssa-large",
        MSSA,
        (np.column_stack([large_series()[:8200], noise(8200)]), 32, 16),
        dict(speed_mode="fast", power_iterations=2),
    )


# ---------------------------------------------------------------------------------------------
# std_decompose and ma_baseline_decompose: their working sets are a small multiple of the series,
# which the caller already holds, so no size is refused; MA's single pass is never long.


def _std_valid(seed):
    y = seasonal(512, seed + 1)
    return [
        Case("std-estimated", STD, (y,)),
        Case("stdr-object-period", STD, (y, NumberValue(12), fresh_str("STDR")), converted=("period",)),
    ]


def _std_errors():
    y = seasonal(512, 1)
    return [
        Case("type-unknown-keyword", STD, (short_series(),), dict(periods=12), raises=TypeError),
        Case("std-2d", STD, (y.reshape(-1, 2),), raises=ValueError, match="Input series must be a 1D"),
        Case("std-variant", STD, (y, None, "STX"), raises=ValueError, match="STD native kernel variant"),
        Case("std-str-period", STD, (y, "12"), raises=RuntimeError, match=UNABLE_TO_CAST),
    ]


def _ma_valid(seed):
    y = seasonal(512, seed + 1)
    return [
        Case("ma-object-period", MA, (y, 13, NumberValue(12)), converted=("season_period",)),
        Case("ma-list-input", MA, (list(y[:64]), 5, None)),
    ]


def _ma_errors():
    y = seasonal(512, 1)
    return [
        Case("type-str-array", MA, ("not numbers", 5), raises=TypeError),
        Case("ma-0d", MA, (5.0, 3), raises=ValueError, match="Input series must be a 1D"),
        Case("ma-float-period", MA, (y, 13, 12.0), raises=RuntimeError, match=UNABLE_TO_CAST),
        Case("ma-raising-period", MA, (y, 13, RaisingNumber()), raises=RuntimeError, match=UNABLE_TO_CAST),
    ]


# ---------------------------------------------------------------------------------------------
# vmd_decompose


def _vmd_valid(seed):
    return [Case("vmd", VMD, (seasonal(128, seed + 4, period=16.0), 2000.0, 0.0, 3, 0, 1, 1e-7, 40), services=FFT)]


def _vmd_errors():
    (valid,) = _vmd_valid(0)
    y = valid.args[0]
    return [
        valid.changed("type-negative-seed", {"y": short_series(), "seed": -1}, raises=TypeError),
        valid.changed("vmd-2d", {"y": y.reshape(-1, 2)}, raises=ValueError, match="Input series must be a 1D"),
        valid.changed("vmd-short", {"y": y[:3]}, raises=ValueError, match="VMD requires series length"),
        valid.changed("vmd-fft-raises", {}, raises=HostileError, numpy_patch={"fft.fft": FakeFft("raises")}),
        valid.changed(
            "vmd-ifft-raises", {}, raises=HostileError, numpy_patch={"fft.ifft": FakeFft("raises", inverse=True)}
        ),
        valid.changed(
            "vmd-fft-2d",
            {},
            raises=ValueError,
            match="Expected a 1D complex array.",
            numpy_patch={"fft.fft": FakeFft("two_d")},
        ),
    ]


def _vmd_long():
    y = noise(4000)
    return [
        Case("vmd-never-converging", VMD, (y, 2000.0, 0.0, 3, 0, 1, -1.0), dict(max_iter=10_000_000)),
        Case("vmd-never-converging-two-modes", VMD, (y, 2000.0, 0.0, 2, 0, 1, -1.0, 200_000)),
    ]


def _vmd_refused():
    return [
        # K spectra of the mirrored length cannot fit: refused before anything is allocated.
        Case("vmd-huge-K", VMD, (np.zeros(16), 2000.0, 0.0, INT32_MAX, 0, 1, 1e-7), raises=MemoryError),
        Case("vmd-ten-million-modes", VMD, (np.zeros(256), 2000.0, 0.0, 10**7, 0, 1, 1e-7), raises=MemoryError),
    ]


# ---------------------------------------------------------------------------------------------
# gabor_stft_rfft, gabor_istft_rfft, gabor_cluster_decompose. The long calls use a prime transform
# length, which takes the chirp-z path (two transforms of a longer composite length per frame), with
# a window as long as the transform: hundreds of such frames run for seconds.

PRIME_N_FFT = 100_003


def _stft_valid(seed):
    x, window, _ = frame_inputs(seed)
    return [Case("stft", STFT, (x, WIN_LEN, HOP, N_FFT, window))]


def _stft_errors():
    (valid,) = _stft_valid(0)
    x, window = valid.args[0], valid.args[4]
    return [
        Case("type-float-hop", STFT, (short_series(), WIN_LEN, 2.5, N_FFT, window), raises=TypeError),
        valid.changed("stft-2d", {"x": x.reshape(-1, 2)}, raises=ValueError, match="Input series must be a 1D"),
        valid.changed("stft-params", {"hop": 0}, raises=ValueError, match="Gabor STFT requires"),
        valid.changed(
            "stft-window-2d", {"window": window[None, :]}, raises=ValueError, match="Gabor window must be 1D"
        ),
        valid.changed(
            "stft-window-length", {"window": window[:-1]}, raises=ValueError, match="Gabor window length must match"
        ),
    ]


def _stft_long():
    return [Case("stft-prime-n-fft", STFT, (noise(400_000), PRIME_N_FFT, 500, PRIME_N_FFT, np.hanning(PRIME_N_FFT)))]


def _stft_refused():
    (valid,) = _stft_valid(0)
    return [valid.changed("stft-huge-n-fft", {"n_fft": 2**30}, raises=MemoryError)]


def _istft_valid(seed):
    x, window, spectrum = frame_inputs(seed)
    return [Case("istft", ISTFT, (spectrum, WIN_LEN, HOP, N_FFT, window, x.size))]


def _istft_errors():
    (valid,) = _istft_valid(0)
    spectrum, window = valid.args[0], valid.args[4]
    return [
        valid.changed("type-str-spectrum", {"Z": "spectrum"}, raises=TypeError),
        valid.changed("istft-1d", {"Z": spectrum[0]}, raises=ValueError, match="Gabor ISTFT spectrum must be 2D"),
        valid.changed("istft-params", {"length": -1}, raises=ValueError, match="Gabor ISTFT requires valid"),
        valid.changed(
            "istft-window-2d", {"window": window[None, :]}, raises=ValueError, match="Gabor window must be 1D"
        ),
        valid.changed(
            "istft-window-length", {"window": window[1:]}, raises=ValueError, match="Gabor window length must match"
        ),
        valid.changed("istft-bins", {"Z": spectrum[:, :-1]}, raises=ValueError, match="Gabor ISTFT spectrum bin count"),
    ]


def _istft_long():
    return [
        Case(
            "istft-prime-n-fft",
            ISTFT,
            (
                np.ones((600, PRIME_N_FFT // 2 + 1), np.complex64),
                PRIME_N_FFT,
                500,
                PRIME_N_FFT,
                np.hanning(PRIME_N_FFT),
                400_000,
            ),
        )
    ]


def _istft_refused():
    (valid,) = _istft_valid(0)
    return [
        valid.changed("istft-huge-length", {"length": INT32_MAX}, raises=MemoryError),
        # No frames at all, but the transform's own buffers cannot fit.
        Case(
            "istft-huge-n-fft",
            ISTFT,
            (np.zeros((0, 2**29 + 1), np.complex64), 1, 1, 2**30, np.ones(1), INT32_MAX),
            raises=MemoryError,
        ),
    ]


def _istft_large():
    y, window = large_series(), np.hanning(64)
    return Case("istft-large", ISTFT, (native.gabor_stft_rfft(y, 64, 16, 64, window), 64, 16, 64, window, y.size))


def _cluster_valid(seed):
    x, window, _ = frame_inputs(seed)
    centroids = (CENTROIDS + np.float32(0.1 * seed)).astype(np.float32)
    return [Case("cluster", CLUSTER, (x, centroids, MU, SIGMA, WIN_LEN, HOP, N_FFT, window, seed % 2 == 0))]


def _cluster_errors():
    (valid,) = _cluster_valid(0)
    x, centroids, window = valid.args[0], valid.args[1], valid.args[7]
    return [
        valid.changed("type-str-bool", {"x": short_series(), "use_log_amp": "yes"}, raises=TypeError),
        valid.changed("cluster-2d", {"x": x.reshape(-1, 2)}, raises=ValueError, match="Input series must be a 1D"),
        valid.changed(
            "cluster-centroids",
            {"centroids": centroids[:, :2]},
            raises=ValueError,
            match="Gabor centroids must have shape",
        ),
        valid.changed("cluster-mu", {"mu": MU[:2]}, raises=ValueError, match="Gabor mu and sigma must have shape"),
        valid.changed(
            "cluster-empty-model",
            {"centroids": centroids[:0]},
            raises=ValueError,
            match="Gabor model must contain at least one centroid",
        ),
        valid.changed(
            "cluster-window-length", {"window": window[:-2]}, raises=ValueError, match="Gabor window length must match"
        ),
    ]


def _cluster_long():
    rng = np.random.default_rng(0)
    x = rng.standard_normal(200_000)
    centroids = rng.uniform(-2, 2, (2000, 3)).astype(np.float32)
    return [
        Case(
            "cluster-assignment",
            CLUSTER,
            (x, centroids, np.zeros(3, np.float32), np.ones(3, np.float32), 512, 16, 512, np.hanning(512), True),
        ),
        Case(
            "cluster-prime-n-fft",
            CLUSTER,
            (np.ones(101_199), CENTROIDS, MU, SIGMA, PRIME_N_FFT, 4, PRIME_N_FFT, np.ones(PRIME_N_FFT), True),
        ),
    ]


def cluster_model_using_every_centroid(frames, count):
    # Zero input makes every amplitude 0; one centroid sits exactly on the features of each of
    # the first `count` frames' bin 0, so every one of them wins a bin and yields a component.
    t = np.arange(count, dtype=np.float32) / np.float32(frames - 1)
    centroids = np.stack([t, np.zeros(count, np.float32), np.zeros(count, np.float32)], axis=1)
    return centroids, np.zeros(3, np.float32), np.ones(3, np.float32)


def _cluster_refused():
    (valid,) = _cluster_valid(0)
    # 10,000,000 samples are 80 MB per component; 3000 components are 240 GB in all.
    every_centroid = cluster_model_using_every_centroid(5000, 3000)
    return [
        valid.changed("cluster-huge-n-fft", {"n_fft": 2**30}, raises=MemoryError),
        Case(
            "cluster-components-of-every-centroid",
            CLUSTER,
            (np.zeros(10_000_000), *every_centroid, 2, 2000, 2, np.ones(2), False),
            raises=MemoryError,
        ),
    ]


# ---------------------------------------------------------------------------------------------
# The table, in the module's order.

SERIES = ArrayArgument("y", np.float64, "(n,): the series")
SSA_PARAMETERS = parameters(
    "y window rank",
    trend_components=[],
    season_components=[],
    fs=1.0,
    primary_period=None,
    season_freq_tol_ratio=0.25,
    trend_freq_threshold=None,
    speed_mode="exact",
    power_iterations=12,
    seed=42,
)
DECOMPOSITION = ("trend", "season", "residual", "meta")
WITH_COMPONENTS = ("trend", "season", "residual", "components", "meta")
WINDOW = ArrayArgument("window", np.float64, "(win_len,): the analysis window")


def _no_cases():
    return []


_FUNCTIONS = [
    Function(
        SSA,
        SSA_PARAMETERS,
        (SERIES,),
        Results(DECOMPOSITION, frozenset({"SSA_NATIVE"}), "y"),
        valid=_ssa_valid,
        errors=_ssa_errors,
        long=_ssa_long,
        refused=_ssa_refused,
        large=lambda: Case("ssa-large", SSA, (large_series(), 8, 2), dict(speed_mode="fast")),
    ),
    Function(
        STD,
        parameters("y", period=None, variant="STD", max_period_search=128, eps=1e-12),
        (SERIES,),
        Results(WITH_COMPONENTS, frozenset({"STD_NATIVE", "STDR_NATIVE"}), "y"),
        valid=_std_valid,
        errors=_std_errors,
        # A prime length: the period search's transform runs by Bluestein's algorithm, the longest
        # STD call there is: 0.9 to 1.8 s at 16,000,057 samples on one core, 3.4 GiB (8,000,009
        # samples take 0.45 s, 4,000,037 0.3 s).
        long=lambda: [Case("std-period-search", STD, (noise(16_000_057),))],
        refused=_no_cases,
        large=lambda: Case("std-large", STD, (large_series(), 12)),
    ),
    Function(
        MA,
        parameters("y trend_window", season_period=None),
        (SERIES,),
        Results(DECOMPOSITION, frozenset({"MA_BASELINE_NATIVE"}), "y"),
        valid=_ma_valid,
        errors=_ma_errors,
        long=_no_cases,
        refused=_no_cases,
        large=lambda: Case("ma-large", MA, (large_series(), 5, 7)),
    ),
    Function(
        MSSA,
        SSA_PARAMETERS,
        (ArrayArgument("y", np.float64, "(n, channels): the series side by side"),),
        Results(WITH_COMPONENTS, frozenset({"MSSA_NATIVE"})),
        valid=_mssa_valid,
        errors=_mssa_errors,
        long=_mssa_long,
        refused=_mssa_refused,
        large=_mssa_large,
    ),
    Function(
        VMD,
        parameters("y alpha tau K DC init tol", max_iter=500, seed=42),
        (SERIES,),
        Results(("modes", "omega", "components", "meta"), frozenset({"VMD_NATIVE"})),
        valid=_vmd_valid,
        errors=_vmd_errors,
        long=_vmd_long,
        refused=_vmd_refused,
        large=lambda: Case("vmd-large", VMD, (large_series()[:150_000], 2000.0, 0.0, 3, 0, 1, 1e-7, 5), services=FFT),
    ),
    Function(
        STFT,
        parameters("x win_len hop n_fft window"),
        (ArrayArgument("x", np.float64, "(n,): the series"), WINDOW),
        Results(None),
        valid=_stft_valid,
        errors=_stft_errors,
        long=_stft_long,
        refused=_stft_refused,
        large=lambda: Case("stft-large", STFT, (large_series(), 64, 16, 64, np.hanning(64))),
    ),
    Function(
        ISTFT,
        parameters("Z win_len hop n_fft window length"),
        (ArrayArgument("Z", np.complex64, "(frames, n_fft // 2 + 1): the spectrum"), WINDOW),
        Results(None),
        valid=_istft_valid,
        errors=_istft_errors,
        long=_istft_long,
        refused=_istft_refused,
        large=_istft_large,
    ),
    Function(
        CLUSTER,
        parameters("x centroids mu sigma win_len hop n_fft window use_log_amp", max_clusters=-1, trend_freq_thr=0.08),
        (
            ArrayArgument("x", np.float64, "(n,): the series"),
            ArrayArgument("centroids", np.float32, "(clusters, 3): standardised time, frequency and amplitude"),
            ArrayArgument("mu", np.float32, "(3,): the features' means"),
            ArrayArgument("sigma", np.float32, "(3,): the features' scales"),
            WINDOW,
        ),
        Results(WITH_COMPONENTS, frozenset({"GABOR_CLUSTER_NATIVE"}), "x"),
        valid=_cluster_valid,
        errors=_cluster_errors,
        long=_cluster_long,
        refused=_cluster_refused,
        large=lambda: Case(
            "cluster-large", CLUSTER, (large_series(), CENTROIDS, MU, SIGMA, 64, 16, 64, np.hanning(64), True)
        ),
    ),
]
FUNCTIONS = {function.name: function for function in _FUNCTIONS}
NAMES = list(FUNCTIONS)


def valid_cases(seed=0):
    return [case for function in _FUNCTIONS for case in function.valid(seed)]


def error_cases():
    return [case for function in _FUNCTIONS for case in function.errors()]


def refused_cases():
    return [case for function in _FUNCTIONS for case in function.refused()]


def long_cases():
    return [case for function in _FUNCTIONS for case in function.long()]


def large_cases():
    return [function.large() for function in _FUNCTIONS]


def all_cases():
    """Every call that ends by itself within milliseconds: the valid calls and every error path."""
    return valid_cases() + error_cases() + refused_cases()


def case_by_id(case_id, cases=None) -> Case:
    for case in all_cases() if cases is None else cases:
        if case.id == case_id:
            return case
    raise KeyError(case_id)
