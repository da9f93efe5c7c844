"""What the scale-out example computes for each series: the synthetic records and the summaries.

A workload names how its series are made and how each one is summarised. Everything here runs on
the workers, one series at a time, and keeps nothing between series: a summary is a function of
the workload and the series' index alone, so any worker (or a serial loop) gives the same row.

A summary is a handful of numbers, never a decomposition or a spectrum: a 200,000-sample STFT is
megabytes, and shipping it back to the client would cost more than computing it.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Callable, NamedTuple

import numpy as np

import _ostrel_native as native


class SeriesSummary(NamedTuple):
    """One row of the summary table. The shares are each part's variance over the series'."""

    workload: str
    index: int
    period: int  # period found, in samples; 0 when no seasonal part was found
    trend_share: float
    season_share: float
    residual_share: float


@dataclass(frozen=True)
class Workload:
    name: str
    description: str
    count: int  # series in the workload
    length: int  # samples per series
    # Series per task: enough that a task's kernel time dwarfs the scheduler's millisecond or so per
    # task, few enough that the last tasks still spread over all workers.
    chunk_size: int
    # (workload, index) -> (series, the period it was made with)
    make_series: Callable[["Workload", int], tuple[np.ndarray, int]]
    # (workload, index) -> the period alone, without making the series
    period_made: Callable[["Workload", int], int]
    summarise: Callable[["Workload", int, np.ndarray], SeriesSummary]
    seed: int = 2024


def series_rng(workload, index):
    """Each series has a generator of its own, so it is the same whichever chunk or worker makes it."""
    return np.random.default_rng((workload.seed, index))


def variance_shares(series, parts):
    total = np.var(series)
    return tuple(float(np.var(part) / total) for part in parts)


# ---- monthly records: 50 years of a trend, a yearly cycle and noise; singular spectrum analysis

MONTHS_PER_YEAR = 12
SSA_WINDOW = 10 * MONTHS_PER_YEAR  # ten cycles: long enough to set the yearly cycle apart from the trend
SSA_RANK = 6


def yearly_period(workload, index):
    return MONTHS_PER_YEAR


def make_monthly_series(workload, index):
    """A monthly record and the period it was made with (always the year)."""
    rng = series_rng(workload, index)
    t = np.arange(workload.length, dtype=np.float64)
    phase = rng.uniform(0.0, 2 * np.pi)
    amplitude = rng.uniform(0.5, 4.0)
    cycle = amplitude * (
        np.sin(2 * np.pi * t / MONTHS_PER_YEAR + phase) + 0.3 * np.sin(4 * np.pi * t / MONTHS_PER_YEAR + 2 * phase)
    )
    trend = rng.uniform(-50.0, 50.0) + rng.uniform(-0.05, 0.05) * t + 3.0 * np.sin(2 * np.pi * t / t.size)
    return trend + cycle + rng.normal(0.0, rng.uniform(0.3, 2.0), t.size), MONTHS_PER_YEAR


def strongest_period(season):
    """Period, in whole samples, of the season's strongest DFT bin; 0 for a season with no power."""
    power = np.abs(np.fft.rfft(season)[1:]) ** 2
    if not power.any():
        return 0
    return int(round(season.size / (1 + int(np.argmax(power)))))


def summarise_monthly(workload, index, series):
    r = native.ssa_decompose(series, SSA_WINDOW, SSA_RANK, primary_period=MONTHS_PER_YEAR, speed_mode="fast")
    parts = (r["trend"], r["season"], r["residual"])
    return SeriesSummary(workload.name, index, strongest_period(r["season"]), *variance_shares(series, parts))


# ---- long records: a cycle of unknown period in 200,000 samples; the STFT finds it, STDR uses it

STFT_WINDOW = 4096
# Zero-padding each frame to twice its length halves the bin spacing, so the peak interpolation below
# lands within a tenth of a sample of the true period up to periods of a few hundred samples.
STFT_N_FFT = 2 * STFT_WINDOW
STFT_HOP = 1024
# Bins below this are the trend's (periods above N_FFT / 8 = 1024 samples), never the cycle's.
LOWEST_CYCLE_BIN = 8


def draw_long_period(rng):
    """The first draw of a long record's generator: its period."""
    return int(rng.integers(12, 400))


def long_period(workload, index):
    return draw_long_period(series_rng(workload, index))


def make_long_series(workload, index):
    """A long record with a cycle (and its first harmonic) of a random period, and that period.
    The cycle is computed for one period and repeated, and the trend is a polynomial: the record
    costs little next to its analysis, as reading it from storage would."""
    rng = series_rng(workload, index)
    period = draw_long_period(rng)
    phase = 2 * np.pi * (np.arange(period) / period) + rng.uniform(0.0, 2 * np.pi)
    cycle = rng.uniform(0.5, 3.0) * (np.sin(phase) + 0.3 * np.sin(2 * phase))
    u = np.arange(workload.length, dtype=np.float64) / workload.length
    trend = 100.0 + rng.normal(0.0, 5.0) * u + rng.normal(0.0, 8.0) * u * (1.0 - u)
    return trend + np.resize(cycle, workload.length) + rng.standard_normal(workload.length), period


def stft_period(series):
    """The period of the strongest bin of the mean STFT power, refined between bins by a parabola
    through the log powers of the peak and its neighbours (the peak of a Hann-windowed sinusoid is
    close to a Gaussian, whose logarithm is a parabola)."""
    window = np.hanning(STFT_WINDOW)
    # About its mean: the level's leakage would otherwise swamp the bins just above the trend's.
    spectra = native.gabor_stft_rfft(series - series.mean(), STFT_WINDOW, STFT_HOP, STFT_N_FFT, window)
    # The spectra are summed here, on the worker: only the period travels back. Squares of the
    # real and imaginary parts summed over the frames (float32 is ample to find a peak), then paired.
    parts = spectra.view(np.float32)
    sums = (parts * parts).sum(axis=0)
    power = sums[0::2] + sums[1::2]
    peak = LOWEST_CYCLE_BIN + int(np.argmax(power[LOWEST_CYCLE_BIN:-1]))
    below, at, above = np.log(power[peak - 1 : peak + 2])
    offset = 0.5 * (below - above) / (below - 2 * at + above)
    return int(round(STFT_N_FFT / (peak + offset)))


def summarise_long(workload, index, series):
    period = stft_period(series)
    r = native.std_decompose(series, period=period, variant="STDR")
    parts = (r["trend"], r["season"], r["residual"])
    return SeriesSummary(workload.name, index, period, *variance_shares(series, parts))


# A monthly series takes about 2 ms: 50 make a task of about 100 ms. A long one takes about 15 ms:
# 25 make a task of some 0.4 s, and the 200 series split into 8 such tasks, evenly over 1, 2, 4 or
# 8 workers, so that no worker is left running the last task alone.
MONTHLY = Workload(
    "monthly",
    "monthly records, SSA",
    count=2000,
    length=600,
    chunk_size=50,
    make_series=make_monthly_series,
    period_made=yearly_period,
    summarise=summarise_monthly,
)
LONG = Workload(
    "long",
    "long records, STFT period and STDR",
    count=200,
    length=200_000,
    chunk_size=25,
    make_series=make_long_series,
    period_made=long_period,
    summarise=summarise_long,
)
WORKLOADS = {w.name: w for w in (MONTHLY, LONG)}


def summarise_series(workload, index):
    """The summary row of one series: made (in real use, loaded) where it is analysed."""
    series, _ = workload.make_series(workload, index)
    return workload.summarise(workload, index, series)
