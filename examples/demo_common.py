"""What every demo section returns, and the timing helper they share."""

from __future__ import annotations

import time
from dataclasses import dataclass, field
from typing import Callable

import numpy as np


@dataclass
class DemoResult:
    """One method's decomposition of the demo series, as the summary and the figure show it."""

    method: str
    seconds: float
    trend: np.ndarray
    season: np.ndarray
    residual: np.ndarray
    notes: str = ""
    # Extra figure rows: each draws into one matplotlib axis (modes, a spectrogram, ...).
    extra_panels: list[tuple[str, Callable]] = field(default_factory=list)


def timed(call):
    """Runs `call()` and returns (its result, seconds taken)."""
    start = time.perf_counter()
    result = call()
    return result, time.perf_counter() - start
