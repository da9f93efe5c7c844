"""Moving-average baseline and seasonal-trend dispersion against NumPy and statsmodels."""

from __future__ import annotations

import numpy as np

import _ostrel_native as native
from harness import Case


def _series(n, seed=1):
    rng = np.random.default_rng(seed)
    t = np.arange(n, dtype=np.float64)
    return 10.0 + 1e-4 * t + np.sin(2 * np.pi * t / 12) + 0.3 * rng.standard_normal(n)


def numpy_ma_baseline(y, window, period):
    """Vectorised cumulative-sum version of the same zero-padded moving average and profile."""
    n = y.size
    half = window // 2
    prefix = np.concatenate(([0.0], np.cumsum(y)))
    k = np.arange(n)
    trend = (prefix[np.minimum(k + half + 1, n)] - prefix[np.maximum(k - half, 0)]) / window
    detrended = y - trend
    phase = k % period
    profile = np.bincount(phase, detrended, period) / np.bincount(phase, minlength=period)
    season = profile[phase]
    season -= season.mean()
    return trend, season, detrended - season


def numpy_std(y, period):
    """Cycle mean, dispersion and shape for whole cycles, vectorised by reshaping."""
    cycles = y[: y.size // period * period].reshape(-1, period)
    mean = cycles.mean(axis=1, keepdims=True)
    centred = cycles - mean
    dispersion = np.sqrt((centred * centred).sum(axis=1, keepdims=True))
    shape = np.where(dispersion > 1e-12, centred / np.where(dispersion > 1e-12, dispersion, 1.0), 0.0)
    season = shape * dispersion
    return mean.repeat(period), season.ravel(), (cycles - mean - season).ravel()


def numpy_period_search(y):
    """Direct DFT of bins 1..N/2 as one matrix product, then the strongest bin."""
    n = y.size
    bins = np.arange(1, n // 2 + 1)[:, None]
    spectrum = np.exp(-2j * np.pi * bins * np.arange(n)[None, :] / n) @ y
    power = spectrum.real**2 + spectrum.imag**2
    return int(round(n / (1 + int(np.argmax(power)))))


def numpy_fft_period_search(y):
    """The bin powers of one real FFT and the strongest non-zero bin: the least a period search by
    transform can do."""
    spectrum = np.fft.rfft(y)
    power = spectrum.real**2 + spectrum.imag**2
    return int(round(y.size / (1 + int(np.argmax(power[1 : y.size // 2 + 1])))))


def cases():
    from statsmodels.tsa.seasonal import seasonal_decompose

    y = _series(1_000_000)
    search = _series(4096) - 10.0 - 1e-4 * np.arange(4096)
    return [
        Case(
            "ma_baseline_decompose N=1e6, window 13, period 12",
            lambda: native.ma_baseline_decompose(y, 13, 12),
            {
                "statsmodels seasonal_decompose (additive, period 12)": (
                    lambda: seasonal_decompose(y, model="additive", period=12),
                    0.2,
                ),
                "NumPy cumulative-sum reference": (lambda: numpy_ma_baseline(y, 13, 12), 1.0),
            },
        ),
        Case(
            "std_decompose N=1e6, period 12",
            lambda: native.std_decompose(y, 12),
            {"NumPy reshape reference": (lambda: numpy_std(y, 12), 0.5)},
        ),
        Case(
            "std_decompose period search N=4096",
            lambda: native.std_decompose(search),
            {"NumPy direct-DFT reference": (lambda: numpy_period_search(search), 0.5)},
            repeats=3,
        ),
        Case(
            "std_decompose period search N=1e6",
            lambda: native.std_decompose(y),
            {"numpy.fft.rfft and the argmax of its powers": (lambda: numpy_fft_period_search(y), 2.0)},
            note="ours includes the decomposition itself",
        ),
    ]
