"""Typical calls of every function, as a user's code would make them: must pass mypy --strict."""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np
from numpy.typing import NDArray

import _ostrel_native as native

if TYPE_CHECKING:
    from _ostrel_native import SsaResult

rng = np.random.default_rng(0)
t = np.arange(240)
y = 300.0 + 0.12 * t + 3.0 * np.sin(2 * np.pi * t / 12) + rng.normal(0.0, 0.4, t.size)


def trend_of(result: SsaResult) -> NDArray[np.float64]:
    return result["trend"]


ssa = native.ssa_decompose(y, 36, 8, primary_period=12, speed_mode="fast", seed=np.uint32(7))
trend: NDArray[np.float64] = trend_of(ssa)
singular_values: list[float] = ssa["meta"]["singular_values"]
by_index = native.ssa_decompose(list(y), np.int64(36), 6, trend_components=(0, 1), season_components=range(2, 4))

std = native.std_decompose(y, 12, "STDR")
shape = std["components"].get("average_seasonal_shape")
period: int = std["meta"]["period"]
estimated = native.std_decompose(y)["meta"]["period"]

ma = native.ma_baseline_decompose(y, 13, season_period=12)
window: int = ma["meta"]["params"]["trend_window"]
season_period: int | None = ma["meta"]["params"]["season_period"]

mssa = native.mssa_decompose(np.column_stack([y, y[::-1]]), 24, 6, fs=12.0, primary_period=1.0)
modes: NDArray[np.float64] = mssa["components"]["modes"]
frequencies: list[float] = mssa["meta"]["dominant_frequencies"]

vmd = native.vmd_decompose(y - y.mean(), alpha=2000.0, tau=0.0, K=3, DC=1, init=1, tol=1e-7)
centre_frequencies: NDArray[np.float64] = vmd["omega"]
iterations: int = vmd["meta"]["iterations"]

hann = np.hanning(48)
Z: NDArray[np.complex64] = native.gabor_stft_rfft(y, 48, 6, 64, hann)
back: NDArray[np.float64] = native.gabor_istft_rfft(Z, 48, 6, 64, hann, len(y))
from_lists = native.gabor_istft_rfft([[1 + 0j, 0j, 0j]], 4, 1, 4, [1.0, 1.0, 1.0, 1.0], 4)

centroids = np.array([[0.0, 0.0, 0.0], [0.0, 1.0, 1.0]], dtype=np.float32)
clusters = native.gabor_cluster_decompose(
    y, centroids, [0.5, 0.5, 1.0], [0.3, 0.3, 1.0], 48, 6, 64, hann, True, max_clusters=2
)
cluster_arrays: dict[str, NDArray[np.float64]] = clusters["components"]
used: list[int] = clusters["meta"]["used_clusters"]
limit: int | None = clusters["meta"]["max_clusters"]
