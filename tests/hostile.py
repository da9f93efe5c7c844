"""Argument objects that run Python code or raise while the module converts them, and stand-ins for
the NumPy routines it calls back, shared by the call table, the thread tests and the fuzzing. Kept
importable, with reprs that rebuild them, so that a logged case names them and a failing case can
be rebuilt in a fresh interpreter."""

import array

import numpy as np

from swapped import real_numpy


class HostileError(Exception):
    """Raised by the conversion methods and stand-ins below; the module must let it through or
    replace it with its own TypeError/RuntimeError, never crash on it."""


class RaisingIndex:
    def __index__(self):
        raise HostileError("__index__")

    def __repr__(self):
        return "RaisingIndex()"


class RaisingInt:
    """No __index__, so integer conversion falls back to the number protocol's int()."""

    def __int__(self):
        raise HostileError("__int__")

    def __repr__(self):
        return "RaisingInt()"


class RaisingFloat:
    def __float__(self):
        raise HostileError("__float__")

    def __repr__(self):
        return "RaisingFloat()"


class RaisingBool:
    def __bool__(self):
        raise HostileError("__bool__")

    def __repr__(self):
        return "RaisingBool()"


class RaisingArray:
    def __array__(self, dtype=None, copy=None):
        raise HostileError("__array__")

    def __repr__(self):
        return "RaisingArray()"


class WrongArray:
    """__array__ answers something that is not an array."""

    def __array__(self, dtype=None, copy=None):
        return [1.0, 2.0, 3.0]

    def __repr__(self):
        return "WrongArray()"


class RaisingLen:
    def __len__(self):
        raise HostileError("__len__")

    def __getitem__(self, i):
        return 1.0

    def __repr__(self):
        return "RaisingLen()"


class RaisingItem:
    """A sequence of three items whose second item cannot be read."""

    def __len__(self):
        return 3

    def __getitem__(self, i):
        if i == 1:
            raise HostileError("__getitem__")
        if i >= 3:
            raise IndexError(i)
        return 1.0

    def __repr__(self):
        return "RaisingItem()"


class HugeLen:
    """Claims far more items than any machine holds."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        return 1.0

    def __repr__(self):
        return "HugeLen()"


class RaisingIter:
    def __iter__(self):
        raise HostileError("__iter__")

    def __repr__(self):
        return "RaisingIter()"


class NumberValue:
    """A well-behaved number that is neither int nor float: the module converts it through
    __index__ or __float__, Python code that runs in the middle of a call. Subclasses add a
    _side_effect that runs before each conversion answers."""

    def __init__(self, value):
        self.value = value

    def _side_effect(self):
        pass

    def __index__(self):
        self._side_effect()
        return int(self.value)

    def __float__(self):
        self._side_effect()
        return float(self.value)

    def __repr__(self):
        return f"{type(self).__name__}({self.value!r})"


class RaisingNumber:
    """A number argument whose every conversion raises: the module reports its own cast error, and
    the exception raised inside the method must be released, not kept."""

    def __index__(self):
        raise HostileError("__index__")

    def __float__(self):
        raise HostileError("__float__")

    def __repr__(self):
        return "RaisingNumber()"


class IndexValue:
    """A well-behaved integer-like object that is not an int."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value

    def __repr__(self):
        return f"IndexValue({self.value!r})"


class FloatValue:
    """A well-behaved float-like object that is not a float."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

    def __repr__(self):
        return f"FloatValue({self.value!r})"


class ArrayValue:
    """An array-like object that hands over a NumPy array through __array__."""

    def __init__(self, array):
        self.array = array

    def __array__(self, dtype=None, copy=None):
        return self.array if dtype is None else self.array.astype(dtype)

    def __repr__(self):
        return f"ArrayValue({self.array!r})"


class FloatSubclass(float):
    def __repr__(self):
        return f"FloatSubclass({float(self)!r})"


class IntSubclass(int):
    def __repr__(self):
        return f"IntSubclass({int(self)!r})"


class StrSubclass(str):
    def __repr__(self):
        return f"StrSubclass({str(self)!r})"


# Every kind of object that may stand anywhere, whatever the parameter expects.
def misfits():
    return [
        None,
        object(),
        "text",
        b"bytes",
        bytearray(b"ba"),
        "\ud800",
        1j,
        [],
        (),
        {},
        {1, 2},
        [[1.0, 2.0], [3.0]],
        ["a", "b"],
        np.float64("nan"),
        np.datetime64("2020-01-01"),
        RaisingIndex(),
        RaisingInt(),
        RaisingFloat(),
        RaisingBool(),
        RaisingArray(),
        WrongArray(),
        RaisingLen(),
        RaisingItem(),
        HugeLen(),
        RaisingIter(),
        IndexValue(3),
        FloatValue(2.5),
        ArrayValue(np.arange(6.0)),
        FloatSubclass(1.5),
        IntSubclass(3),
        StrSubclass("exact"),
        IndexValue(1.5),
        IndexValue(2**40),
        FloatValue("x"),
        ArrayValue(np.array([RaisingFloat()], dtype=object)),
        np.ma.masked_array([1.0, 2.0, 3.0, 4.0, 5.0], mask=[0, 1, 0, 0, 0]),
        array.array("d", [1.0, 2.0, 3.0, 4.0, 5.0]),
        memoryview(np.arange(10.0))[::2],
    ]


# Stand-ins for the NumPy routines the module calls back at run time, answering with factors or
# spectra that break the module's expectations in one chosen way. Patched in for one call.

SVD_FAULTS = [
    "true",
    "u_fewer_rows",
    "u_fewer_cols",
    "s_longer",
    "s_shorter",
    "vt_fewer_rows",
    "vt_fewer_cols",
    "s_nan",
    "s_negative",
    "s_ascending",
    "s_huge",
    "u_1d",
    "s_2d",
    "vt_3d",
    "s_strings",
    "s_object",
    "complex",
    "int",
    "fortran",
    "empty",
    "two_items",
    "four_items",
    "list",
    "generator",
    "not_a_sequence",
    "none",
    "raises",
    "array_of_three",
]
FFT_FAULTS = [
    "true",
    "shorter",
    "longer",
    "empty",
    "two_d",
    "zero_d",
    "nan",
    "inf",
    "strings",
    "object",
    "list",
    "none",
    "raises",
    "real",
    "reversed_view",
]


class FakeSvd:
    def __init__(self, fault, k=1):
        self.fault, self.k = fault, k

    def __repr__(self):
        return f"FakeSvd({self.fault!r}, {self.k})"

    def __call__(self, matrix, full_matrices=True):
        if self.fault == "raises":
            raise HostileError("svd")
        u, s, vt = real_numpy("linalg.svd")(np.asarray(matrix), full_matrices=False)
        k, fault = self.k, self.fault
        if fault == "u_fewer_rows":
            u = u[:-k]
        elif fault == "u_fewer_cols":
            u = u[:, :-k]
        elif fault == "s_longer":
            s = np.concatenate([s, np.ones(k)])
        elif fault == "s_shorter":
            s = s[:-k]
        elif fault == "vt_fewer_rows":
            vt = vt[:-k]
        elif fault == "vt_fewer_cols":
            vt = vt[:, :-k]
        elif fault == "s_nan":
            s = s.copy()
            s[:k] = np.nan
        elif fault == "s_negative":
            s = -s
        elif fault == "s_ascending":
            s = s[::-1]
        elif fault == "s_huge":
            s = s * 1e308
        elif fault == "u_1d":
            u = u.ravel()
        elif fault == "s_2d":
            s = s[None, :]
        elif fault == "vt_3d":
            vt = vt[None]
        elif fault == "s_strings":
            s = s.astype(str)
        elif fault == "s_object":
            s = np.array([RaisingFloat()] * len(s), dtype=object)
        elif fault == "complex":
            u, s, vt = u.astype(complex) * 1j, s.astype(complex), vt.astype(complex)
        elif fault == "int":
            u, s, vt = u.astype(np.int8), s.astype(np.int64), vt.astype(np.int8)
        elif fault == "fortran":
            u, vt = np.asfortranarray(u), np.asfortranarray(vt)
        elif fault == "empty":
            u, s, vt = u[:, :0], s[:0], vt[:0]
        elif fault == "two_items":
            return u, s
        elif fault == "four_items":
            return u, s, vt, s
        elif fault == "list":
            return [u, s, vt]
        elif fault == "generator":
            return (x for x in (u, s, vt))
        elif fault == "not_a_sequence":
            return 5
        elif fault == "none":
            return None
        elif fault == "array_of_three":
            return np.zeros((3, 2, 2))
        return u, s, vt


class FakeFft:
    def __init__(self, fault, k=1, inverse=False):
        self.fault, self.k, self.inverse = fault, k, inverse

    def __repr__(self):
        return f"FakeFft({self.fault!r}, {self.k}, inverse={self.inverse})"

    def __call__(self, values):
        if self.fault == "raises":
            raise HostileError("fft")
        values = np.asarray(values)
        out = real_numpy("fft.ifft" if self.inverse else "fft.fft")(values)
        k, fault = self.k, self.fault
        if fault == "shorter":
            return out[:-k]
        if fault == "longer":
            return np.concatenate([out, np.ones(k)])
        if fault == "empty":
            return out[:0]
        if fault == "two_d":
            return out[None, :]
        if fault == "zero_d":
            return out[0]
        if fault == "nan":
            out[:k] = np.nan
        if fault == "inf":
            out[:k] = np.inf
        if fault == "strings":
            return out.astype(str)
        if fault == "object":
            return np.array([RaisingFloat()] * len(out), dtype=object)
        if fault == "list":
            return out.tolist()
        if fault == "none":
            return None
        if fault == "real":
            return out.real
        if fault == "reversed_view":
            return out[::-1]
        return out
