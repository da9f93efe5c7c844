"""FFTW through pyfftw, the limit anchor of the FFT benchmarks: plans made once with
FFTW_MEASURE on one thread, outside the timing, then executed on the same data as ours. Where pyfftw
is not installed (requirements/bench.txt marks it optional), `available()` is False and the
benchmarks leave its rows out, saying so once."""

from __future__ import annotations

try:
    import pyfftw
except ImportError:  # pragma: no cover - depends on the machine
    pyfftw = None

_told = False


def available():
    global _told
    if pyfftw is None and not _told:
        print("pyfftw is not installed: the FFTW rows are left out (pip install pyfftw for the anchor)", flush=True)
        _told = True
    return pyfftw is not None


def rfft(a, axis=-1):
    """A callable running FFTW's real transform of a copy of `a` along `axis`, returning its
    output array."""
    return pyfftw.builders.rfft(a, axis=axis, threads=1, planner_effort="FFTW_MEASURE")


def irfft(a, n, axis=-1):
    return pyfftw.builders.irfft(a, n=n, axis=axis, threads=1, planner_effort="FFTW_MEASURE")
