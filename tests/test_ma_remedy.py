"""The moving-average remedy of examples/ma_remedy.py (the README and the demo recommend it): its
season does not depend on the series' level, its trend is the centred 2 x p average for an even
period, and on the bundled CO2 record it agrees with the classical seasonal profile."""

import sys
from pathlib import Path

import numpy as np
import pytest

import _ostrel_native as native

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))

from ma_remedy import decompose_about_line, load_co2  # noqa: E402


def known_season(seed, n, period=12):
    """A rise with a slow wave, a cycle with its first harmonic, noise: (series, season)."""
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    season = 3 * np.sin(2 * np.pi * t / period) + np.cos(4 * np.pi * t / period + 0.5)
    y = 0.12 * t + 5 * np.sin(2 * np.pi * t / (0.8 * n)) + season + rng.normal(0, 0.4, n)
    return y, season


def rms(a):
    return float(np.sqrt(np.mean(a**2)))


@pytest.mark.parametrize("seed, n, period", [(0, 240, 12), (1, 245, 12), (2, 250, 12), (3, 203, 7)])
def test_season_is_independent_of_the_level_and_close_to_the_truth(seed, n, period):
    y, season = known_season(seed, n, period)
    low = decompose_about_line(y, period)
    high = decompose_about_line(y + 1000.0, period)
    # The fault it mends: called as is, the season moves with the level.
    as_is = [native.ma_baseline_decompose(y + level, period, period)["season"] for level in (0.0, 1000.0)]
    assert np.max(np.abs(as_is[1] - as_is[0])) > 1.0
    np.testing.assert_allclose(high[1], low[1], rtol=0, atol=1e-9)
    np.testing.assert_allclose(high[0], low[0] + 1000.0, rtol=0, atol=1e-9)
    assert rms(low[1] - season) < 0.2
    trend, season_found, residual = low
    np.testing.assert_allclose(trend + season_found + residual, y, rtol=0, atol=1e-9)


@pytest.mark.parametrize("period", [12, 7])
def test_trend_is_the_centred_average_that_removes_the_cycle(period):
    # Even period: the centred 2 x p average (ends weighted 1/(2p)); odd: the flat p average.
    y, _ = known_season(4, 240, period)
    if period % 2:
        weights = np.ones(period) / period
    else:
        weights = np.r_[0.5, np.ones(period - 1), 0.5] / period
    half = len(weights) // 2
    trend = decompose_about_line(y, period)[0]
    np.testing.assert_allclose(trend[half:-half], np.convolve(y, weights, mode="valid"), rtol=0, atol=1e-9)


def test_co2_season_matches_the_classical_profile():
    y = load_co2()
    # The classical profile: centred 2 x 12 average, detrended values of the interior only, mean
    # per month, centred to zero mean.
    trend = np.convolve(y, np.r_[0.5, np.ones(11), 0.5] / 12, mode="valid")
    detrended = y[6:-6] - trend
    phase = np.arange(6, len(y) - 6) % 12
    profile = np.array([detrended[phase == k].mean() for k in range(12)])
    profile -= profile.mean()
    season = decompose_about_line(y, 12)[1]
    assert np.max(np.abs(season - profile[np.arange(len(y)) % 12])) < 0.2
