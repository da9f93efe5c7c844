"""ma_baseline_decompose: worked examples, edge cases and an independent NumPy reference."""

import numpy as np
import pytest

from _ostrel_native import ma_baseline_decompose


def reference(y, trend_window, season_period=None):
    """Straight from the definition: zero-padded centred mean over the full odd window."""
    y = np.asarray(y, dtype=np.float64)
    n = y.size
    w = max(trend_window, 1) | 1
    half = w // 2
    if trend_window <= 1:
        trend = y.copy()
    else:
        padded = np.concatenate([np.zeros(half), y, np.zeros(half)])
        trend = np.array([padded[k : k + w].sum() for k in range(n)]) / w
    detrended = y - trend
    season = np.zeros(n)
    if season_period is not None and season_period > 0:
        phase = np.arange(n) % season_period
        means = {p: detrended[phase == p].mean() for p in np.unique(phase)}
        season = np.array([means[p] for p in phase]) if n else season
        season -= season.mean() if n else 0.0
    return trend, season, (y - trend) - season


def test_result_layout():
    r = ma_baseline_decompose(np.arange(10.0), 4, 3)
    assert list(r) == ["trend", "season", "residual", "meta"]
    assert r["meta"] == {"method": "MA_BASELINE_NATIVE", "params": {"trend_window": 5, "season_period": 3}}
    assert list(r["meta"]) == ["method", "params"] and list(r["meta"]["params"]) == ["trend_window", "season_period"]


@pytest.mark.parametrize(
    "y, window, trend",
    [
        ([1, 2, 3, 4, 5], 3, [1.0, 2.0, 3.0, 4.0, 3.0]),
        ([1, 2, 3], 7, [6 / 7, 6 / 7, 6 / 7]),
        ([1, 2, 3, 4, 5], 4, [6 / 5, 10 / 5, 15 / 5, 14 / 5, 12 / 5]),
    ],
)
def test_worked_trends(y, window, trend):
    np.testing.assert_allclose(ma_baseline_decompose(y, window)["trend"], trend, rtol=0, atol=1e-15)


@pytest.mark.parametrize("window", [1, 0, -5, -(2**31)])
def test_small_windows_keep_the_series(window, seasonal_series):
    r = ma_baseline_decompose(seasonal_series, window)
    np.testing.assert_array_equal(r["trend"], seasonal_series)
    np.testing.assert_array_equal(r["residual"], np.zeros_like(seasonal_series))
    assert r["meta"]["params"]["trend_window"] == 1


@pytest.mark.parametrize("period, reported", [(0, None), (-4, None), (None, None), (1, 1)])
def test_periods_without_a_season(period, reported, seasonal_series):
    r = ma_baseline_decompose(seasonal_series, 13, period)
    assert r["meta"]["params"]["season_period"] == reported
    np.testing.assert_allclose(r["season"], 0.0, atol=1e-12)


def test_period_longer_than_series_makes_every_sample_its_own_phase():
    y = np.array([3.0, -1.0, 4.0, 1.0, -5.0])
    r = ma_baseline_decompose(y, 3, 50)
    detrended = y - r["trend"]
    np.testing.assert_allclose(r["season"], detrended - detrended.mean(), atol=1e-15)
    np.testing.assert_allclose(r["residual"], np.full(5, detrended.mean()), atol=1e-15)
    assert r["meta"]["params"]["season_period"] == 50


def test_largest_period_allocates_only_the_phases_that_occur():
    # Sized by the period itself this would need tens of GiB; only min(period, N) phases can occur.
    y = np.arange(6.0) ** 2
    r = ma_baseline_decompose(y, 3, 2**31 - 1)
    detrended = y - r["trend"]
    np.testing.assert_allclose(r["season"], detrended - detrended.mean(), atol=1e-14)
    assert r["meta"]["params"]["season_period"] == 2**31 - 1


@pytest.mark.parametrize("period, reported", [(12, 12), (None, None), (0, None)])
def test_empty_series(period, reported):
    r = ma_baseline_decompose(np.array([]), 4, period)
    for key in ("trend", "season", "residual"):
        assert r[key].shape == (0,) and r[key].dtype == np.float64
    assert r["meta"]["params"] == {"trend_window": 5, "season_period": reported}


def test_nan_poisons_every_later_prefix_sum():
    y = np.arange(20.0)
    y[10] = np.nan
    trend = ma_baseline_decompose(y, 5)["trend"]
    half = 2
    assert np.all(np.isfinite(trend[: 10 - half])) and np.all(np.isnan(trend[10 - half :]))


@pytest.mark.parametrize("window, period", [(13, 12), (12, 12), (25, 7), (3, 365), (1, 12), (1001, 12)])
def test_matches_reference(window, period, seasonal_series):
    got = ma_baseline_decompose(seasonal_series, window, period)
    for key, expected in zip(("trend", "season", "residual"), reference(seasonal_series, window, period)):
        np.testing.assert_allclose(got[key], expected, rtol=1e-11, atol=1e-11)
    np.testing.assert_array_equal(got["residual"], (seasonal_series - got["trend"]) - got["season"])


def sequential_reference(y, trend_window, period):
    """Every sum in the order the method fixes, one float at a time, so results match to the bit."""
    n, w = len(y), max(trend_window, 1) | 1
    half = w // 2
    prefix = [0.0]
    for v in y:
        prefix.append(prefix[-1] + v)
    trend = [
        y[k] if trend_window <= 1 else (prefix[min(k + half + 1, n)] - prefix[max(k - half, 0)]) / w for k in range(n)
    ]
    sums, counts = [0.0] * period, [0] * period
    for i in range(n):
        sums[i % period] += y[i] - trend[i]
        counts[i % period] += 1
    season = [sums[j % period] / counts[j % period] for j in range(n)]
    total = 0.0
    for v in season:
        total += v
    season = [v - total / n for v in season]
    return trend, season, [(y[k] - trend[k]) - season[k] for k in range(n)]


@pytest.mark.parametrize(
    "n, window, period",
    [
        (997, 13, 12),
        (1000, 8, 7),
        (50, 5, 64),
        (333, 1, 3),
        (40, 9, 1),
        # several blocks of work; windows wider than a block
        (30011, 13, 12),
        (20000, 5001, 7),
        (9000, 130, 1),
    ],
)
def test_sums_run_in_the_specified_order(n, window, period):
    y = np.random.default_rng(n).standard_normal(n) * 1e3 + np.arange(n)
    got = ma_baseline_decompose(y, window, period)
    for key, expected in zip(("trend", "season", "residual"), sequential_reference(list(y), window, period)):
        np.testing.assert_array_equal(got[key], np.array(expected))
