"""What every demo section returns, and the timing helper they share."""

from __future__ import annotations

import statistics
import time
from dataclasses import dataclass, field
from typing import Callable

import numpy as np

# Calls timed per method after one untimed warm-up call: the first call of a process pays for
# importing NumPy's linear algebra and FFT modules and for touching fresh memory, which says
# nothing about the method.
TIMED_CALLS = 5


@dataclass
class DemoResult:
    """One method's decomposition of the demo series, as the summary and the figure show it."""

    method: str
    seconds: float
    trend: np.ndarray
    season: np.ndarray
    residual: np.ndarray
    notes: str = ""
    # The name above the method's row in the figure, when it needs more than `method` says.
    figure_label: str = ""
    # Samples at each end that the method estimates less well (the moving average's ends, which
    # lean towards the line it was computed about; the cluster trend's hooks; VMD's mirrored ends):
    # the figure shades them in the trend and residual panels, and `end_note` says why.
    trend_ends: int = 0
    end_note: str = ""
    # Appended to the residual panel's title: what explains its largest values.
    residual_note: str = ""
    # Extra figure rows: each draws into one matplotlib axis (modes, a spectrogram, ...).
    extra_panels: list[tuple[str, Callable]] = field(default_factory=list)
    # The method whose lines stand for this one's in the last-decade overlay (STD's trend is
    # STDR's, MSSA's parts lie within a fraction of a ppm of SSA's): fewer lines there can be told
    # apart. Empty: the method has lines of its own.
    decade_as: str = ""


def timed(call, calls=TIMED_CALLS):
    """Returns (the result of `call()`, the median seconds of `calls` warm calls); with calls=0,
    the seconds of the one call that gave the result."""
    start = time.perf_counter()
    result = call()
    if calls == 0:
        return result, time.perf_counter() - start
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return result, statistics.median(times)
