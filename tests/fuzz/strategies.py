"""Hypothesis strategies that build one call of a native function: mostly well-formed arguments of
small size (so that most calls run the kernels to the end quickly), each argument replaced now and
then by a hostile value of its kind or by something of no fitting kind at all.

What each argument is comes from the function's entry in the call table (tests/call_table.py):
its kind (tests/argument_kinds.py) with the ranges worth trying, and for an array its dtype and
the sizes its axes name. Here are the values of every kind, sound and hostile, so that a new
function or argument needs an entry there and nothing here."""

import decimal
import fractions
import functools
import math
import sys

import numpy as np
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import call_table
import hostile
from argument_kinds import Choice, Flag, Indices, Integer, NumberOrNone, Real, bounds

# --- describing a case --------------------------------------------------------------------------


def describe(value):
    """A repr that shows an array's values and also its layout, which repr() leaves out."""
    if isinstance(value, np.ndarray):
        # Exact values on one line; only the large fixed arrays of the long calls are abbreviated.
        with np.printoptions(threshold=4096, floatmode="unique", linewidth=sys.maxsize):
            text = np.array_repr(value)
        layout = [f"shape={value.shape}", f"strides={value.strides}"]
        if not value.flags.writeable:
            layout.append("read-only")
        if not value.flags.aligned:
            layout.append("unaligned")
        if value.dtype.byteorder == ">":
            layout.append("big-endian")
        return f"{text} [{', '.join(layout)}]"
    if isinstance(value, (list, tuple)) and any(isinstance(v, np.ndarray) for v in value):
        inner = ", ".join(describe(v) for v in value)
        return f"[{inner}]" if isinstance(value, list) else f"({inner},)"
    return repr(value)


class Fresh:
    """An iterable that can be used only once (generator, map, zip, an iterator), made at call time
    so that the logged case shows its items."""

    KINDS = ("generator", "map", "zip", "iterator", "dict_keys", "dict_values", "frozenset")

    def __init__(self, kind, items):
        self.kind = kind
        self.items = list(items)

    def make(self):
        items = self.items
        if self.kind == "generator":
            return (v for v in items)
        if self.kind == "map":
            return map(lambda v: v, items)
        if self.kind == "zip":
            return (pair[0] for pair in zip(items, items))
        if self.kind == "iterator":
            return iter(items)
        if self.kind == "dict_keys":
            return dict.fromkeys(items).keys()
        if self.kind == "dict_values":
            return {i: v for i, v in enumerate(items)}.values()
        return frozenset(items)

    def __repr__(self):
        return f"Fresh({self.kind!r}, {self.items!r})"


class Case:
    """One call: function name, positional and keyword arguments (values or Fresh recipes)."""

    def __init__(self, function, args, kwargs, services=None):
        self.function = function
        self.args = tuple(args)
        self.kwargs = dict(kwargs)
        # NumPy routines replaced for the duration of the call: {"linalg.svd": stand-in, ...}.
        self.services = dict(services or {})

    def materialize(self):
        make = lambda v: v.make() if isinstance(v, Fresh) else v  # noqa: E731
        return tuple(make(v) for v in self.args), {k: make(v) for k, v in self.kwargs.items()}

    def values(self):
        return list(self.args) + list(self.kwargs.values())

    def argument(self, name, position, default=None):
        """The value the call passes for a parameter, whether given by position or keyword."""
        if position < len(self.args):
            return self.args[position]
        return self.kwargs.get(name, default)

    def __repr__(self):
        parts = [describe(v) for v in self.args]
        parts += [f"{k}={describe(v)}" for k, v in self.kwargs.items()]
        patched = "".join(f" with numpy.{name}={fake!r}" for name, fake in self.services.items())
        return f"{self.function}({', '.join(parts)}){patched}"


# --- scalars ------------------------------------------------------------------------------------

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1
EDGE_INTS = [
    0,
    1,
    -1,
    2,
    -2,
    INT32_MAX,
    INT32_MAX - 1,
    INT32_MIN,
    INT32_MIN + 1,
    2**31,
    -(2**31) - 1,
    2**32 - 1,
    2**32,
    -(2**32),
    2**63 - 1,
    2**63,
    -(2**63),
    2**64,
    2**200,
    -(2**200),
]
INT_TYPES = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32, np.uint64]
SPECIAL_FLOATS = [
    math.nan,
    -math.nan,
    math.inf,
    -math.inf,
    0.0,
    -0.0,
    5e-324,
    -5e-324,
    1.1125369292536007e-308,
    2.2250738585072014e-308,
    1.7976931348623157e308,
    -1.7976931348623157e308,
    1e-300,
    1e300,
    1.0,
    -1.0,
    0.5,
]

fuzz_misfit = st.sampled_from(hostile.misfits())


def numpy_int_scalar(values):
    """NumPy integer scalars of every width holding the given values where they fit."""

    def build(kind, value):
        info = np.iinfo(kind)
        return kind(min(max(value, info.min), info.max))

    return st.builds(build, st.sampled_from(INT_TYPES), values)


int_misfits = st.sampled_from(
    [
        True,
        False,
        3.0,
        -1.0,
        math.nan,
        np.float64(3.0),
        np.float32(2.0),
        "3",
        b"3",
        None,
        1j,
        hostile.RaisingIndex(),
        hostile.RaisingInt(),
        hostile.IndexValue(3),
        hostile.IndexValue(2**31),
        hostile.IndexValue(-1),
        hostile.IntSubclass(3),
        hostile.FloatSubclass(3.0),
        decimal.Decimal("3"),
        decimal.Decimal("nan"),
        fractions.Fraction(7, 2),
        np.bool_(True),
        np.array(3),
        np.array([3]),
        np.array(3.0),
        np.int64(-(2**63)),
    ]
)


def int_arg(typical):
    """A 32-bit INT parameter: typical values most of the time, otherwise the limits and beyond,
    NumPy scalars, and objects of the wrong kind."""
    edges = st.sampled_from(EDGE_INTS)
    return st.one_of(
        typical, typical, typical, typical, edges, numpy_int_scalar(st.one_of(typical, edges)), int_misfits, fuzz_misfit
    )


def uint_arg(typical):
    """An unsigned 32-bit parameter (a seed): typical values, the limits of every width and beyond,
    NumPy scalars, and objects of the wrong kind."""
    return st.one_of(
        typical,
        typical,
        typical,
        st.sampled_from(EDGE_INTS),
        numpy_int_scalar(st.sampled_from(EDGE_INTS)),
        int_misfits,
        fuzz_misfit,
    )


float_misfits = st.sampled_from(
    [
        hostile.RaisingFloat(),
        hostile.RaisingIndex(),
        hostile.FloatValue(2.5),
        hostile.FloatValue(math.nan),
        hostile.IndexValue(2),
        hostile.FloatSubclass(0.25),
        "1.0",
        None,
        1j,
        np.complex128(1 + 2j),
        2**1100,
        -(2**1100),
        decimal.Decimal("nan"),
        decimal.Decimal("1e400"),
        fractions.Fraction(1, 3),
        np.float16(0.5),
        np.float32(math.inf),
        np.longdouble("1e-4000"),
        np.longdouble("1e4000"),
        np.array(2.0),
        np.array([2.0]),
        True,
    ]
)


def float_arg(typical):
    return st.one_of(
        typical,
        typical,
        typical,
        st.sampled_from(SPECIAL_FLOATS),
        st.floats(),
        st.sampled_from(EDGE_INTS),
        float_misfits,
        fuzz_misfit,
    )


def optional_number_arg(typical):
    """An OBJECT parameter read as None-or-number: any object at all may come."""
    return st.one_of(
        st.none(),
        st.none(),
        typical,
        typical,
        st.floats(),
        st.sampled_from(EDGE_INTS),
        numpy_int_scalar(typical),
        int_misfits,
        float_misfits,
        fuzz_misfit,
    )


def str_arg(choices):
    variants = []
    for choice in choices:
        variants += [
            choice,
            choice.lower(),
            choice.upper(),
            choice.capitalize(),
            choice.encode(),
            bytearray(choice.encode()),
            hostile.StrSubclass(choice),
            " " + choice,
            choice + "X",
            choice + "\x00",
        ]
    return st.one_of(
        st.sampled_from(choices),
        st.sampled_from(choices),
        st.sampled_from(variants),
        st.text(max_size=6),
        st.binary(max_size=6),
        st.sampled_from(["", "\ud800", b"\xff\xfe", "é", None, 1, 1.0]),
        fuzz_misfit,
    )


bool_arg = st.one_of(
    st.booleans(),
    st.booleans(),
    st.sampled_from(
        [
            0,
            1,
            2.5,
            -0.0,
            math.nan,
            None,
            np.bool_(True),
            np.bool_(False),
            np.int64(0),
            np.float32(1.0),
            "True",
            b"",
            1j,
            [],
            [0],
            hostile.RaisingBool(),
            hostile.RaisingIndex(),
            object(),
        ]
    ),
    fuzz_misfit,
)


def intseq_arg(index):
    """An INTSEQ parameter: sequences and one-shot iterables of indices, and things that are not."""
    items = st.lists(index, max_size=6)
    wild_items = st.lists(st.one_of(index, st.sampled_from(EDGE_INTS), int_misfits), min_size=1, max_size=4)
    return st.one_of(
        items,
        items,
        items.map(tuple),
        st.builds(Fresh, st.sampled_from(Fresh.KINDS), items),
        st.sets(index, max_size=5),
        st.builds(range, st.integers(-3, 3), st.integers(-3, 8)),
        items.map(lambda v: np.array(v, dtype=np.int64)),
        items.map(lambda v: np.array(v, dtype=np.int64).astype(np.uint8)),
        items.map(lambda v: np.array(v, dtype=np.float64)),
        items.map(lambda v: np.array([v, v])),
        wild_items,
        st.sampled_from(
            [
                "01",
                b"01",
                bytearray(b"\x00\x01"),
                {0: 1},
                None,
                0,
                1.5,
                hostile.RaisingIter(),
                hostile.RaisingLen(),
                hostile.RaisingItem(),
                hostile.HugeLen(),
            ]
        ),
        fuzz_misfit,
    )


# --- arrays -------------------------------------------------------------------------------------

NUMERIC_DTYPES = [
    np.bool_,
    np.int8,
    np.int16,
    np.int32,
    np.int64,
    np.uint8,
    np.uint16,
    np.uint32,
    np.uint64,
    np.float16,
    np.float32,
    np.float64,
    np.longdouble,
    np.complex64,
    np.complex128,
    np.clongdouble,
]
OTHER_DTYPES = [
    np.dtype("U6"),
    np.dtype("S4"),
    np.dtype("M8[s]"),
    np.dtype("m8[ms]"),
    np.dtype([("a", "<f8"), ("b", "<i4")]),
]

clean_floats = st.floats(-1e6, 1e6, allow_nan=False, allow_infinity=False)
dirty_floats = st.one_of(clean_floats, st.floats(), st.sampled_from(SPECIAL_FLOATS))
object_elements = st.one_of(
    clean_floats,
    st.integers(-(2**70), 2**70),
    st.none(),
    st.text(max_size=3),
    st.sampled_from(SPECIAL_FLOATS),
    fuzz_misfit,
)


def _reversed(a):
    if a.ndim == 0:
        return a
    flipped = np.ascontiguousarray(a[::-1])
    return flipped[::-1]


def _strided(a):
    if a.ndim == 0:
        return a
    big = np.zeros((a.shape[0] * 3,) + a.shape[1:], dtype=a.dtype)
    big[::3] = a
    return big[::3]


def _readonly(a):
    a = a.copy()
    a.setflags(write=False)
    return a


def _big_endian(a):
    if a.dtype.byteorder in ("|",) or a.dtype.kind in "OV" or a.dtype.names:
        return a
    return a.astype(a.dtype.newbyteorder(">"))


def _fortran(a):
    return np.asfortranarray(a)


def _unaligned(a):
    if a.dtype.kind in "OV" or a.dtype.itemsize < 2 or a.dtype.names:
        return a
    raw = np.zeros(a.nbytes + 1, dtype=np.uint8)[1:]
    view = raw.view(a.dtype).reshape(a.shape)
    view[...] = a
    return view


def _broadcast(a):
    if a.ndim == 0 or a.shape[0] == 0:
        return a
    return np.broadcast_to(a[:1], a.shape)


LAYOUTS = {
    "reversed": _reversed,
    "strided": _strided,
    "readonly": _readonly,
    "big_endian": _big_endian,
    "fortran": _fortran,
    "unaligned": _unaligned,
    "broadcast": _broadcast,
}


@st.composite
def laid_out(draw, arrays):
    """An array from `arrays` in a layout drawn at random: most often plain, otherwise a chain
    of non-contiguous, negative-stride, read-only, byte-swapped or unaligned forms."""
    a = draw(arrays)
    for name in draw(st.lists(st.sampled_from(sorted(LAYOUTS)), max_size=3)):
        a = LAYOUTS[name](a)
    return a


def any_array(max_side=5):
    """Arrays of 0 to 3 dimensions (empty ones included) of every dtype."""
    shapes = hnp.array_shapes(min_dims=0, max_dims=3, min_side=0, max_side=max_side)
    numeric = st.sampled_from(NUMERIC_DTYPES).flatmap(lambda d: hnp.arrays(d, shapes))
    objects = hnp.arrays(object, shapes, elements=object_elements)
    others = st.one_of(
        st.sampled_from(OTHER_DTYPES).flatmap(lambda d: hnp.arrays(d, shapes)),
        shapes.map(lambda shape: np.zeros(shape, dtype="V8")),
    )
    strings = hnp.arrays(np.dtype("U8"), shapes, elements=st.sampled_from(["1.5", "nan", "-inf", "x", ""]))
    return laid_out(st.one_of(numeric, numeric, objects, others, strings))


def array_arg(good):
    """An array parameter: the typical array in any layout most of the time; otherwise an array of
    another dtype or dimensionality, a list, or a hostile array-like object."""
    as_list = good.map(lambda a: a.tolist())
    return st.one_of(
        laid_out(good),
        laid_out(good),
        laid_out(good),
        laid_out(good),
        as_list,
        any_array(),
        good.map(hostile.ArrayValue),
        fuzz_misfit,
    )


def float_values(shapes, low=-1e6, high=1e6, dtype=np.float64):
    """Float arrays of the given shapes: mostly values of a well-formed input, otherwise any floats
    (infinities and NaN among them) or any numeric dtype."""
    clean = hnp.arrays(dtype, shapes, elements=st.floats(low, high, allow_nan=False, allow_infinity=False))
    dirty = hnp.arrays(dtype, shapes, elements=dirty_floats)
    other = st.sampled_from(NUMERIC_DTYPES).flatmap(lambda d: hnp.arrays(d, shapes))
    return st.one_of(clean, clean, clean, dirty, other)


def values_of(array, shapes):
    """Arrays of what the function reads an array argument as (array: the call table's
    ArrayArgument), of the given shapes."""
    low, high = array.values
    if array.dtype == np.float64:
        return float_values(shapes, low, high)
    if array.dtype == np.float32:
        return st.one_of(
            hnp.arrays(np.float32, shapes, elements=st.floats(low, high, width=32)),
            hnp.arrays(np.float32, shapes),
            shapes.map(lambda shape: np.zeros(shape, np.float32)),
        )
    if array.dtype == np.complex64:
        return st.one_of(
            hnp.arrays(np.complex64, shapes),
            hnp.arrays(np.complex128, shapes, elements=st.complex_numbers(max_magnitude=high)),
        )
    raise NotImplementedError(f"no strategy for arrays of {np.dtype(array.dtype)}")


# --- calls --------------------------------------------------------------------------------------

# Every function's parameters in order, as the call table gives them, and the module's order of
# functions.
SIGNATURES = {name: function.parameters for name, function in call_table.FUNCTIONS.items()}
FUNCTIONS = call_table.NAMES


def mostly(main, rare, odds=8):
    """`main` most of the time, `rare` otherwise; shrinks towards `main`."""
    return st.integers(0, odds - 1).flatmap(lambda k: rare if k == odds - 1 else main)


def sound_integer(kind, size):
    """An Integer's usual values (beside those of `also` from its lower bound on), and one draw in
    eight its refused ones."""
    low, high = bounds(kind.usual or (kind.low, kind.high), size)
    usual = st.integers(low, high)
    extra = [value for value in kind.also if value >= low]
    if extra:
        usual = st.one_of(usual, st.sampled_from(extra))
    return usual if kind.refused is None else mostly(usual, st.integers(*bounds(kind.refused, size)))


def _integers_within(low, high):
    return st.integers(math.ceil(low), math.floor(high))


class Sizes:
    """One call's sizes and sound scalar values, each drawn the first time it is asked for: a
    parameter's range may follow from the others' (a window shorter than the series), and an
    array's axes from a parameter (the window's length) or from an extent of the function's entry
    (size.n, the series' length)."""

    def __init__(self, draw, function):
        self._draw = draw
        self._function = function
        self._parameters = {parameter.name: parameter for parameter in function.parameters}
        self._drawn = {}

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        if name not in self._drawn:
            if name in self._function.extents:
                self._drawn[name] = self._draw(sound_integer(self._function.extents[name], self))
            else:
                self._drawn[name] = self._draw(self.sound(self._parameters[name]))
        return self._drawn[name]

    def axis_lengths(self, array, hostile=False):
        """The lengths of an array argument's axes, one strategy each: its size (the parameter's
        value, where an axis is one, seven times in eight), or for a hostile array now and then any
        length its range allows."""
        lengths = []
        for axis in array.axes:
            if isinstance(axis, int):
                lengths.append(st.just(axis))
                continue
            kind = self._function.extents.get(axis) or self._parameters[axis].kind
            anything = st.integers(max(kind.low, 0), max(kind.high, 0))
            matching = st.just(max(getattr(self, axis), 0))
            if hostile:
                lengths.append(st.one_of(matching, anything))
            elif axis in self._parameters:
                lengths.append(mostly(matching, anything))
            else:
                lengths.append(matching)
        return st.tuples(*lengths)

    def sound(self, parameter):
        """A parameter's well-formed values: those its checks take, and now and then one they
        refuse."""
        kind = parameter.kind
        if isinstance(kind, call_table.ArrayArgument):
            return laid_out(values_of(kind, self.axis_lengths(kind)))
        if isinstance(kind, Integer):
            return sound_integer(kind, self)
        if isinstance(kind, Real):
            usual = kind.usual if kind.usual is not None else parameter.default
            values = [st.floats(kind.low, kind.high)]
            if isinstance(usual, float):
                values.insert(0, st.just(usual))
            if kind.non_finite:
                values.append(st.sampled_from(SPECIAL_FLOATS))
            return st.one_of(values)
        if isinstance(kind, NumberOrNone):
            numbers = [_integers_within(kind.low, kind.high)]
            if not kind.integer:
                numbers.insert(0, st.floats(kind.low, kind.high))
            return st.one_of(st.none(), *numbers)
        if isinstance(kind, Choice):
            return st.sampled_from(kind.options + kind.also)
        if isinstance(kind, Flag):
            return st.booleans()
        if isinstance(kind, Indices):
            return st.lists(st.integers(kind.low, kind.high), max_size=4)
        raise NotImplementedError(f"{parameter.name}: no strategy for {kind!r}")

    def hostile(self, parameter):
        """A parameter's values of its own kind at their limits and beyond, and values of no
        fitting kind at all."""
        kind = parameter.kind
        if isinstance(kind, call_table.ArrayArgument):
            return array_arg(values_of(kind, self.axis_lengths(kind, hostile=True)))
        if isinstance(kind, Integer):
            typical = st.integers(kind.low, kind.high)
            return uint_arg(typical) if kind.unsigned else int_arg(typical)
        if isinstance(kind, Real):
            return float_arg(st.floats(kind.low, kind.high))
        if isinstance(kind, NumberOrNone):
            typical = _integers_within(kind.low, kind.high)
            if not kind.integer:
                typical = st.one_of(typical, st.floats(kind.low, kind.high))
            return optional_number_arg(typical)
        if isinstance(kind, Choice):
            return str_arg(list(kind.options))
        if isinstance(kind, Flag):
            return bool_arg
        if isinstance(kind, Indices):
            return intseq_arg(st.integers(kind.low, kind.high))
        raise NotImplementedError(f"{parameter.name}: no strategy for {kind!r}")


@functools.cache
def _long_call_ids(function):
    return [case.id for case in call_table.FUNCTIONS[function].long()]


@st.composite
def call_of(draw, function):
    """Assembles a Case from the function's entry in the call table: each parameter takes a sound
    value of its kind, or now and then a hostile one; optional parameters are left out, given by
    position or by keyword; rarely the call itself is malformed, and rarely it is one of the
    function's long calls in the call table.

    Hypothesis shrinks towards the smallest draw, so a draw of 0 always means the sound choice;
    it also favours the ends of an integer range, so the rarest branch sits in the middle."""
    size = Sizes(draw, call_table.FUNCTIONS[function])
    signature = SIGNATURES[function]
    # Every sound value first, then the choice of a long call: hypothesis varies a case's first
    # choices far less often than their odds say (a 1 in 120 drawn first came up in 1 case of
    # 3000, drawn here in 17).
    sound = {parameter.name: getattr(size, parameter.name) for parameter in signature}
    if _long_call_ids(function) and draw(st.integers(0, 119)) == 60:
        # Now and then a legitimate call far too long to finish: it must stop at its timer.
        long_call = call_table.case_by_id(
            draw(st.sampled_from(_long_call_ids(function))), call_table.FUNCTIONS[function].long()
        )
        return Case(function, long_call.args, long_call.kwargs)
    values = {}
    # About one argument in every second call is replaced, whatever the number of parameters.
    odds = max(4, 2 * len(signature))
    for parameter in signature:
        if draw(st.integers(0, odds - 1)) < odds - 1:
            values[parameter.name] = sound[parameter.name]
        else:
            values[parameter.name] = draw(size.hostile(parameter))
    args, kwargs = [], {}
    positional = True
    for parameter in signature:
        how = draw(st.sampled_from(["position", "keyword"] if parameter.required else ["omit", "position", "keyword"]))
        if how == "omit":
            positional = False
        elif how == "position" and positional:
            args.append(values[parameter.name])
        else:
            positional = False
            kwargs[parameter.name] = values[parameter.name]
    mischief = draw(st.integers(0, 39))
    if mischief == 39 and args:
        args.pop()  # a required argument missing (or an optional one dropped)
    elif mischief == 38:
        kwargs["no_such_parameter"] = 1
    elif mischief == 37 and not kwargs:
        args.append(0)  # one argument too many
    elif mischief == 36 and args:
        kwargs[signature[0].name] = args[0]  # the same parameter twice
    return Case(function, args, kwargs)


@st.composite
def svd_service_call(draw, function):
    """A sound "exact" call whose NumPy SVD answers with malformed factors."""
    n = draw(st.integers(4, 40))
    if function == "ssa_decompose":
        y = draw(hnp.arrays(np.float64, n, elements=clean_floats))
    else:
        y = draw(hnp.arrays(np.float64, (n, draw(st.integers(2, 3))), elements=clean_floats))
    grouping = draw(
        st.sampled_from([{}, {"trend_components": [0], "season_components": [1, 2]}, {"primary_period": 6.0}])
    )
    fake = hostile.FakeSvd(draw(st.sampled_from(hostile.SVD_FAULTS)), draw(st.integers(1, 3)))
    return Case(
        function, [y, draw(st.integers(2, n - 1)), draw(st.integers(-1, n))], grouping, services={"linalg.svd": fake}
    )


@st.composite
def fft_service_call(draw):
    """A sound call of the decomposition whose NumPy FFTs answer with malformed spectra."""
    y = draw(hnp.arrays(np.float64, st.integers(4, 40), elements=clean_floats))
    forward = hostile.FakeFft(draw(st.sampled_from(hostile.FFT_FAULTS)), draw(st.integers(1, 3)))
    inverse = hostile.FakeFft(draw(st.sampled_from(hostile.FFT_FAULTS)), draw(st.integers(1, 3)), inverse=True)
    args = [
        y,
        2000.0,
        0.0,
        draw(st.integers(1, 4)),
        draw(st.integers(0, 1)),
        draw(st.integers(0, 2)),
        1e-7,
        draw(st.integers(1, 40)),
    ]
    return Case("vmd_decompose", args, {}, services={"fft.fft": forward, "fft.ifft": inverse})


CALLS = {
    **{name: call_of(name) for name in FUNCTIONS},
    # The same functions with the NumPy routines they call back replaced by misbehaving ones.
    "ssa_decompose+numpy": svd_service_call("ssa_decompose"),
    "mssa_decompose+numpy": svd_service_call("mssa_decompose"),
    "vmd_decompose+numpy": fft_service_call(),
}
# Every function whose valid calls look up NumPy routines has a "+numpy" target above.
SERVICE_TARGETS = [
    f"{name}+numpy" for name in FUNCTIONS if any(case.services for case in call_table.FUNCTIONS[name].valid(0))
]
