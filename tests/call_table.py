"""One entry per function of the module: the cross-cutting tests read their calls from here, so
that a new function or argument is one entry or one row here, not an edit in each of them.

An entry gives
- parameters: the signature in order, which parameters are required, and what each is read as
  (its kind, tests/argument_kinds.py: an array with its dtype and axes, an integer with the range
  worth trying, a float, a choice of words...), from which the fuzzing builds its arguments;
- extents: the range of each size an array's axes name that is not a parameter (the series'
  length n, its channels...);
- plan: the sizes and options its memory plan depends on, in the order the plan probe is told
  them (tests/native/probe_memory_plans.cpp), and measured: those read off its result;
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
  module's own allocator (and at which memory use is worth measuring);
- planned(): the large call grown until its plan is some hundred megabytes, once per path whose
  plan differs, for the memory-plan test.

A case's id is its key (the child processes are handed it); its description, built from the
entry (the function, the id's words, the sizes its plan depends on, what it raises), names it in
test ids and failure messages.

The tests that read it: alignment (test_module), threads, interrupts, memory limits and plans,
non-finite values, leaks (test_leaks, leak_probe), the interpreter lock, result memory and the
fuzzing. test_call_table checks the table against the module itself.

Cases are built when asked for, so that importing the table costs nothing and each caller gets
arguments of its own; a caller that repeats a case (the leak loops, the reference-count checks)
builds it once and calls the same objects every time.
"""

import dataclasses
import math
import operator
from typing import Callable, NamedTuple

import numpy as np

import _ostrel_native as native
from argument_kinds import Choice, Flag, Indices, Integer, NumberOrNone, Real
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
    default: object  # the value an optional parameter takes when it is left out
    kind: object  # what the function reads it as: an ArrayArgument, or a kind of argument_kinds


def required(name, kind):
    return Parameter(name, True, None, kind)


def optional(name, default, kind):
    return Parameter(name, False, default, kind)


class ArrayArgument(NamedTuple):
    dtype: type  # what the function converts the argument to
    axes: tuple  # the shape it must have: each axis a size's name (an extent or a parameter) or a number
    meaning: str
    values: tuple = (-1e6, 1e6)  # the range of a well-formed input's values (its magnitude if complex)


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
    # The paths (matrix-free products, FFT averaging, solver) an SSA or MSSA call's sizes take.
    plan_paths: tuple | None = None

    @property
    def description(self):
        return described(self)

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
        (raises, match, numpy_patch, services, converted, plan_paths) start afresh."""
        args, kwargs = list(self.args), dict(self.kwargs)
        for parameter, value in arguments.items():
            position = FUNCTIONS[self.name].position(parameter)
            if position < len(args):
                args[position] = value
            else:
                kwargs[parameter] = value
        return Case(id, self.name, tuple(args), kwargs, **options)


class Array(NamedTuple):
    name: str
    dtype: type
    axes: tuple


@dataclasses.dataclass(frozen=True)
class Function:
    """One function's entry: see the module's docstring for the fields."""

    name: str
    tag: str  # the word its cases' ids start with
    parameters: tuple
    # The range of each size an array's axes name that is not a parameter itself (the series'
    # length n, its channels, a spectrum's frames and bins, the centroids).
    extents: dict
    # What its memory plan depends on, in the order the plan probe is told them: sizes (array
    # axes) and parameters, and values read from the result (measured).
    plan: tuple
    results: Results
    valid: Callable[[int], list]
    errors: Callable[[], list]
    long: Callable[[], list]
    refused: Callable[[], list]
    large: Callable[[], Case]
    planned: Callable[[], list]
    measured: dict = dataclasses.field(default_factory=dict)

    @property
    def arrays(self):
        """The array parameters in the signature's order."""
        return tuple(
            Array(p.name, p.kind.dtype, p.kind.axes) for p in self.parameters if isinstance(p.kind, ArrayArgument)
        )

    def position(self, parameter):
        return [p.name for p in self.parameters].index(parameter)

    def axis(self, size):
        """(array parameter, axis) where the size can be read off an argument's shape."""
        return next((array.name, array.axes.index(size)) for array in self.arrays if size in array.axes)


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
        assert not isinstance(outcome, BaseException), f"{case.description}: {outcome!r}"
    else:
        assert type(outcome) is case.raises, f"{case.description}: expected {case.raises.__name__}, got {outcome!r}"
        if case.match is not None:
            assert case.match in str(outcome), f"{case.description}: {outcome}"


# ---------------------------------------------------------------------------------------------
# A case's sizes, as its function's entry names them: in words for test ids and messages, and as
# the memory-plan probe's request.


def size_of(case, size, result=None):
    """A size or parameter of the function's plan as the case passes it: an array axis's extent,
    a parameter's value (its default when left out), or a value measured on the call's result.
    Raises LookupError where the case passes nothing that has it (an error case's scalar series)."""
    function = FUNCTIONS[case.name]
    if size in function.measured:
        if result is None:
            raise LookupError(f"{size} is read from the result")
        return function.measured[size](result)
    if size not in (p.name for p in function.parameters):
        array, axis = function.axis(size)
        shape = np.shape(case.argument(array))
        if len(shape) <= axis:
            raise LookupError(f"{array} has no axis {axis}")
        return shape[axis]
    parameter = function.parameters[function.position(size)]
    try:
        return case.argument(size)
    except (IndexError, KeyError):
        if parameter.required:
            raise LookupError(f"{size} is not passed") from None
        return parameter.default


def field_text(value):
    """A value as the plan probe reads it: None is "none", a number-like object its integer."""
    if value is None:
        return "none"
    if isinstance(value, str):
        return value
    if isinstance(value, float):
        return repr(value)
    return str(operator.index(value))


def plan_request(case, result):
    """The probe's request for the case's plan: the function, then each field as name=value in
    the order of the function's entry."""
    fields = (f"{size}={field_text(size_of(case, size, result))}" for size in FUNCTIONS[case.name].plan)
    return " ".join((case.name, *fields))


def _size_words(size, value):
    if isinstance(value, str):
        return f"{size} {value!r}"
    if (
        isinstance(value, int)
        and not isinstance(value, bool)
        and value >= 10_000
        and 10 ** round(math.log10(value)) == value
    ):
        return f"{size} 10^{round(math.log10(value))}"
    if isinstance(value, int) and not isinstance(value, bool):
        return f"{size} {value:,}"
    return f"{size} {value!r}"


def described(case):
    """The call in words: the function, what the case is (its id less the function's tag), the
    sizes its plan depends on (those it passes as numbers and words), and what it must raise; e.g.
    "ssa_decompose, exact lanczos on 10^6 samples (window 500,000, rank 30, speed_mode 'exact')"."""
    function = FUNCTIONS[case.name]
    words = case.id.split("-")
    if words[0] == function.tag or (words[0] == "type" and case.raises is TypeError):
        words = words[1:]
    sizes = {}
    for size in function.plan:
        try:
            value = size_of(case, size)
        except LookupError:
            continue
        # A number-like object by its plain value: converting it would run its side effects.
        value = value.value if isinstance(value, NumberValue) else value
        if isinstance(value, (int, float, str)) and not isinstance(value, bool):
            sizes[size] = value
    text = ", ".join((case.name, " ".join(words))) if words else case.name
    if isinstance(sizes.get("n"), int):
        text += f" on {_size_words('', sizes.pop('n')).strip()} samples"
    if sizes:
        text += f" ({', '.join(_size_words(size, value) for size, value in sizes.items())})"
    if case.raises is not None:
        text += f" raises {case.raises.__name__}"
    return text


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


def large_series(n=400_000):
    """By default long enough that every per-sample float64 result is 2 MiB or more."""
    return np.sin(np.arange(n) * 0.01) + 1.0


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
# Calls whose plan the memory-plan test measures (test_memory_plans): each function's large call,
# grown until its plan is some hundred megabytes. The classical kernels get their period as an
# object whose conversion runs Python code: that is when the binding copies the series first, the
# case their plan is sized for. SSA and MSSA come several times, so that every solver path's plan
# is measured: the fast solver on the trajectory matrix (SSA), the exact one through NumPy's SVD
# with the FFT averaging (MSSA), the fast solver with windows long enough that its products go
# through FFTs too (the matrix would be 15 GiB), at L = 1000 and at L = N / 2, and the exact one
# through the Lanczos solver on the FFT products. Each SSA and MSSA case names the paths its sizes
# must take, (matrix-free products, FFT averaging, solver), so that it keeps measuring the plan it
# was chosen for.

# The solvers as the kernel numbers them (its SsaSolver).
DENSE_SVD, LANCZOS, POWER_ITERATION = 0, 1, 2


def _planned(function, rows):
    """The function's large call with the arguments of each row (id, {parameter: value}, paths)."""
    large = FUNCTIONS[function].large()
    return [large.changed(case_id, arguments, plan_paths=paths) for case_id, arguments, paths in rows]


def _ssa_planned():
    return _planned(
        SSA,
        [
            ("ssa-fast-dense-planned", dict(y=large_series(2_000_000)), (0, 0, POWER_ITERATION)),
            ("ssa-matrix-free-planned", dict(y=large_series(2_000_000), window=1000), (1, 1, POWER_ITERATION)),
            # L = K: the most transforms of the vectors' prefixes and suffixes that the FFT
            # averaging takes at the series' ends.
            ("ssa-half-window-planned", dict(y=large_series(2_000_000), window=1_000_000), (1, 1, POWER_ITERATION)),
            (
                "ssa-lanczos-planned",
                dict(y=large_series(1_000_000), window=500_000, rank=10, speed_mode="exact"),
                (1, 1, LANCZOS),
            ),
        ],
    )


def _mssa_planned():
    def two_channels(n):
        return np.column_stack([large_series(n), noise(n)])

    return _planned(
        MSSA,
        [
            (
                "mssa-exact-dense-planned",
                dict(y=two_channels(2000), window=40, rank=20, speed_mode="exact"),
                (0, 1, DENSE_SVD),
            ),
            ("mssa-matrix-free-planned", dict(y=two_channels(1_000_000), window=1000, rank=2), (1, 1, POWER_ITERATION)),
            (
                "mssa-lanczos-planned",
                dict(y=two_channels(250_000), window=10_000, rank=10, speed_mode="exact"),
                (1, 1, LANCZOS),
            ),
        ],
    )


# ---------------------------------------------------------------------------------------------
# The table, in the module's order. Each parameter's kind says what the fuzzing tries for it; an
# array's axes name the sizes that the memory plans, the fuzzing and the cases' descriptions read.

SERIES = ArrayArgument(np.float64, ("n",), "the series")
WINDOW = ArrayArgument(np.float64, ("win_len",), "the analysis window")
FEATURES = ArrayArgument(np.float32, (3,), "", values=(-4.0, 4.0))  # standardised, so a few units at most
SEED = Integer(0, 2**32 - 1, unsigned=True)
COMPONENT_INDICES = Indices(-2, 12)
# The frame parameters of the three Gabor functions: a transform length of at least the window's,
# a power of two or not.
WIN_LEN_KIND = Integer(-1, 30, usual=(1, 24), refused=(-1, 0))
HOP_KIND = Integer(-1, 12, usual=(1, 12), refused=(-1, 0))
N_FFT_KIND = Integer(
    -1,
    64,
    usual=lambda size: (size.win_len, size.win_len + 20),
    refused=lambda size: (size.win_len - 2, size.win_len - 1),
    also=(1, 2, 4, 8, 16, 32, 64, 128),
)
FRAME_PARAMETERS = (
    required("win_len", WIN_LEN_KIND),
    required("hop", HOP_KIND),
    required("n_fft", N_FFT_KIND),
    required("window", WINDOW),
)


def ssa_parameters(series):
    """SSA's and MSSA's signature, which differ only in the series' shape."""
    return (
        required("y", series),
        # A window of 2 to N - 1 passes the checks, one of N, N + 1 or below 2 is refused.
        required(
            "window", Integer(-1, 70, usual=lambda size: (2, max(2, size.n - 1)), refused=lambda size: (-1, size.n + 1))
        ),
        required("rank", Integer(-2, 70, usual=lambda size: (-2, size.n + 1))),
        optional("trend_components", [], COMPONENT_INDICES),
        optional("season_components", [], COMPONENT_INDICES),
        optional("fs", 1.0, Real(-2.0, 12.0)),
        optional("primary_period", None, NumberOrNone(-2, 40, integer=False)),
        optional("season_freq_tol_ratio", 0.25, Real(-1.0, 2.0)),
        optional("trend_freq_threshold", None, NumberOrNone(-1, 1, integer=False)),
        optional("speed_mode", "exact", Choice(("exact", "fast"))),
        optional("power_iterations", 12, Integer(-2, 16)),
        optional("seed", 42, SEED),
    )


DECOMPOSITION = ("trend", "season", "residual", "meta")
WITH_COMPONENTS = ("trend", "season", "residual", "components", "meta")


def _no_cases():
    return []


_FUNCTIONS = [
    Function(
        SSA,
        "ssa",
        ssa_parameters(SERIES),
        extents={"n": Integer(0, 64, usual=(4, 64), refused=(0, 3))},
        plan=("n", "window", "rank", "speed_mode"),
        results=Results(DECOMPOSITION, frozenset({"SSA_NATIVE"}), "y"),
        valid=_ssa_valid,
        errors=_ssa_errors,
        long=_ssa_long,
        refused=_ssa_refused,
        large=lambda: Case("ssa-large", SSA, (large_series(), 8, 2), dict(speed_mode="fast")),
        planned=_ssa_planned,
    ),
    Function(
        STD,
        "std",
        (
            required("y", SERIES),
            optional("period", None, NumberOrNone(-3, 70, integer=True)),
            optional("variant", "STD", Choice(("STD", "STDR"), also=("std", "Stdr"))),
            optional("max_period_search", 128, Integer(-2, 140)),
            optional("eps", 1e-12, Real(-1.0, 1.0)),
        ),
        extents={"n": Integer(0, 64)},
        plan=("n", "period", "variant", "max_period_search"),
        results=Results(WITH_COMPONENTS, frozenset({"STD_NATIVE", "STDR_NATIVE"}), "y"),
        valid=_std_valid,
        errors=_std_errors,
        # A prime length: the period search's transform runs by Bluestein's algorithm, the longest
        # STD call there is: 0.9 to 1.8 s at 16,000,057 samples on one core, 3.4 GiB (8,000,009
        # samples take 0.45 s, 4,000,037 0.3 s).
        long=lambda: [Case("std-period-search", STD, (noise(16_000_057),))],
        refused=_no_cases,
        large=lambda: Case("std-large", STD, (large_series(), 12)),
        planned=lambda: _planned(STD, [("std-planned", dict(y=large_series(4_000_000), period=NumberValue(12)), None)]),
    ),
    Function(
        MA,
        "ma",
        (
            required("y", SERIES),
            required("trend_window", Integer(-3, 70)),
            optional("season_period", None, NumberOrNone(-3, 70, integer=True)),
        ),
        extents={"n": Integer(0, 64)},
        plan=("n", "trend_window", "season_period"),
        results=Results(DECOMPOSITION, frozenset({"MA_BASELINE_NATIVE"}), "y"),
        valid=_ma_valid,
        errors=_ma_errors,
        long=_no_cases,
        refused=_no_cases,
        large=lambda: Case("ma-large", MA, (large_series(), 5, 7)),
        planned=lambda: _planned(
            MA, [("ma-planned", dict(y=large_series(4_000_000), season_period=NumberValue(7)), None)]
        ),
    ),
    Function(
        MSSA,
        "mssa",
        ssa_parameters(ArrayArgument(np.float64, ("n", "channels"), "the series side by side")),
        extents={
            "n": Integer(0, 32, usual=(4, 32), refused=(0, 3)),
            "channels": Integer(0, 4, usual=(2, 4), refused=(0, 1)),
        },
        plan=("n", "channels", "window", "rank", "speed_mode"),
        results=Results(WITH_COMPONENTS, frozenset({"MSSA_NATIVE"})),
        valid=_mssa_valid,
        errors=_mssa_errors,
        long=_mssa_long,
        refused=_mssa_refused,
        large=_mssa_large,
        planned=_mssa_planned,
    ),
    Function(
        VMD,
        "vmd",
        (
            required("y", SERIES),
            required("alpha", Real(-10.0, 5000.0, usual=2000.0)),
            required("tau", Real(-1.0, 2.0, usual=0.0)),
            required("K", Integer(-1, 5)),
            required("DC", Integer(-1, 2)),
            required("init", Integer(-1, 3)),
            # The tolerance is only compared, so an infinity or NaN is as sound as any other.
            required("tol", Real(-1.0, 5.0, usual=1e-7, non_finite=True)),
            optional("max_iter", 500, Integer(-2, 300)),
            optional("seed", 42, SEED),
        ),
        extents={"n": Integer(0, 48, usual=(4, 48), refused=(0, 3))},
        plan=("n", "alpha", "tau", "K"),
        results=Results(("modes", "omega", "components", "meta"), frozenset({"VMD_NATIVE"})),
        valid=_vmd_valid,
        errors=_vmd_errors,
        long=_vmd_long,
        refused=_vmd_refused,
        large=lambda: Case("vmd-large", VMD, (large_series()[:150_000], 2000.0, 0.0, 3, 0, 1, 1e-7, 5), services=FFT),
        planned=lambda: _planned(VMD, [("vmd-planned", dict(y=large_series(1_000_000)), None)]),
    ),
    Function(
        STFT,
        "stft",
        (required("x", SERIES), *FRAME_PARAMETERS),
        extents={"n": Integer(0, 96)},
        plan=("n", "win_len", "hop", "n_fft"),
        results=Results(None),
        valid=_stft_valid,
        errors=_stft_errors,
        long=_stft_long,
        refused=_stft_refused,
        large=lambda: Case("stft-large", STFT, (large_series(), 64, 16, 64, np.hanning(64))),
        planned=lambda: _planned(STFT, [("stft-planned", dict(x=large_series(4_000_000)), None)]),
    ),
    Function(
        ISTFT,
        "istft",
        (
            required("Z", ArrayArgument(np.complex64, ("frames", "bins"), "the spectrum")),
            *FRAME_PARAMETERS,
            required("length", Integer(-1, 120, usual=(0, 120), refused=(-1, -1))),
        ),
        extents={
            "frames": Integer(0, 10),
            # n_fft // 2 + 1 bins pass the checks, any other count is refused.
            "bins": Integer(0, 40, usual=lambda size: (max(size.n_fft, 0) // 2 + 1,) * 2),
        },
        plan=("frames", "win_len", "n_fft", "length"),
        results=Results(None),
        valid=_istft_valid,
        errors=_istft_errors,
        long=_istft_long,
        refused=_istft_refused,
        large=_istft_large,
        planned=lambda: _planned(
            ISTFT, [("istft-planned", dict(Z=np.ones((250_000, 33), np.complex64), length=4_000_000), None)]
        ),
    ),
    Function(
        CLUSTER,
        "cluster",
        (
            required("x", SERIES),
            required(
                "centroids",
                ArrayArgument(np.float32, ("clusters", 3), "standardised time, frequency and amplitude", (-4.0, 4.0)),
            ),
            required("mu", FEATURES._replace(meaning="the features' means")),
            required("sigma", FEATURES._replace(meaning="the features' scales")),
            *FRAME_PARAMETERS,
            required("use_log_amp", Flag()),
            optional("max_clusters", -1, Integer(-2, 7)),
            optional("trend_freq_thr", 0.08, Real(-1.0, 2.0)),
        ),
        extents={"n": Integer(0, 96), "clusters": Integer(0, 6, usual=(1, 6), refused=(0, 0))},
        # The decomposition checks its plan a second time once it knows how many components it
        # resynthesises, a count its result holds.
        plan=("n", "clusters", "win_len", "hop", "n_fft", "components"),
        measured={"components": lambda result: len(result["meta"]["used_clusters"])},
        results=Results(WITH_COMPONENTS, frozenset({"GABOR_CLUSTER_NATIVE"}), "x"),
        valid=_cluster_valid,
        errors=_cluster_errors,
        long=_cluster_long,
        refused=_cluster_refused,
        large=lambda: Case(
            "cluster-large", CLUSTER, (large_series(), CENTROIDS, MU, SIGMA, 64, 16, 64, np.hanning(64), True)
        ),
        planned=lambda: _planned(CLUSTER, [("cluster-planned", dict(x=large_series(1_000_000)), None)]),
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


def planned_cases():
    return [case for function in _FUNCTIONS for case in function.planned()]


def all_cases():
    """Every call that ends by itself within milliseconds: the valid calls and every error path."""
    return valid_cases() + error_cases() + refused_cases()


def case_by_id(case_id, cases=None) -> Case:
    for case in all_cases() if cases is None else cases:
        if case.id == case_id:
            return case
    raise KeyError(case_id)
