"""Objects whose conversion methods misbehave, kept importable so that a logged case names them
and a failing case can be rebuilt in a fresh interpreter."""

import array

import numpy as np


class HostileError(Exception):
    """Raised by the conversion methods below; the module must let it through or replace it with
    its own TypeError/RuntimeError, never crash on it."""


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
        None, object(), "text", b"bytes", bytearray(b"ba"), "\ud800", 1j, [], (), {}, {1, 2},
        [[1.0, 2.0], [3.0]], ["a", "b"], np.float64("nan"), np.datetime64("2020-01-01"),
        RaisingIndex(), RaisingInt(), RaisingFloat(), RaisingBool(), RaisingArray(), WrongArray(),
        RaisingLen(), RaisingItem(), HugeLen(), RaisingIter(), IndexValue(3), FloatValue(2.5),
        ArrayValue(np.arange(6.0)), FloatSubclass(1.5), IntSubclass(3), StrSubclass("exact"),
        IndexValue(1.5), IndexValue(2**40), FloatValue("x"), ArrayValue(np.array([RaisingFloat()], dtype=object)),
        np.ma.masked_array([1.0, 2.0, 3.0, 4.0, 5.0], mask=[0, 1, 0, 0, 0]),
        array.array("d", [1.0, 2.0, 3.0, 4.0, 5.0]), memoryview(np.arange(10.0))[::2],
    ]
