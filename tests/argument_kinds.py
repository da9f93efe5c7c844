"""What a parameter of the module is read as, and which of its values are worth trying: the call
table gives every parameter one of these kinds, and the fuzzing builds its arguments from them.

A range's bounds are numbers, or a function of `size`, a namespace of the call's other sizes and
scalar arguments (size.n is the series' length, size.win_len the window length parameter), for a
value whose sound range follows from them (a window shorter than the series, a spectrum of
n_fft // 2 + 1 bins). Each kind has
- low, high: every value worth trying, whatever the other arguments, including those the function
  refuses;
- usual: the values a sound call takes (all of low..high unless given);
- refused: values just beyond the sound ones, tried one call in eight instead of a usual one.
"""

from typing import Callable, NamedTuple

# A range: (low, high), or a function of the call's sizes giving one.
Range = tuple | Callable


class Integer(NamedTuple):
    """An integer parameter (a C++ int32 unless unsigned), or the extent of an array's axis."""

    low: int
    high: int
    usual: Range | None = None
    refused: Range | None = None
    also: tuple = ()  # values tried beside the usual range, where at least its lower bound
    unsigned: bool = False


class Real(NamedTuple):
    """A float parameter."""

    low: float
    high: float
    usual: float | None = None  # the value most calls pass (its default, or the documented one)
    non_finite: bool = False  # a value the kernel compares, so infinities and NaN are sound input


class NumberOrNone(NamedTuple):
    """An object parameter read as None or a number, converted in mid-call (through __index__ for an
    integer, __float__ otherwise)."""

    low: float
    high: float
    integer: bool


class Choice(NamedTuple):
    """A str parameter naming one of a few options."""

    options: tuple
    also: tuple = ()  # other spellings the function accepts (it may read an option without case)


class Flag(NamedTuple):
    """A bool parameter."""


class Indices(NamedTuple):
    """A sequence of component indices."""

    low: int
    high: int


KINDS = (Integer, Real, NumberOrNone, Choice, Flag, Indices)


def bounds(extent, size):
    """A range as numbers, given the call's sizes."""
    return extent(size) if callable(extent) else extent
