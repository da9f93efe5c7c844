"""std_decompose: period search, both variants, edge cases and an independent NumPy reference."""

import math

import numpy as np
import pytest

from _ostrel_native import std_decompose


def reference(y, period, variant="STD", eps=1e-12):
    """Cycle statistics straight from their definitions, with a given period."""
    y = np.asarray(y, dtype=np.float64)
    n = y.size
    p = max(1, min(period, n))
    trend, disp, shape = np.zeros(n), np.zeros(n), np.zeros(n)
    shapes = []
    for s in range(0, n, p):
        c = y[s : s + p] - y[s : s + p].mean()
        d = np.sqrt(np.sum(c * c))
        flat = not d > eps
        trend[s : s + p] = y[s : s + p].mean()
        disp[s : s + p] = 0.0 if flat else d
        shape[s : s + p] = 0.0 if flat else c / d
        shapes.append(shape[s : s + p].copy())
    average = None
    if variant == "STDR":
        average = np.array([np.mean([sh[i] for sh in shapes if i < sh.size]) for i in range(p)])
        shape = np.concatenate([average[: sh.size] for sh in shapes])
    season = shape * disp
    return trend, season, (y - trend) - season, disp, shape, average


def test_alternating_series_worked_example():
    r = std_decompose([1.0, 3.0, 1.0, 3.0, 1.0, 3.0])
    assert list(r) == ["trend", "season", "residual", "components", "meta"]
    assert r["meta"] == {"method": "STD_NATIVE", "period": 2, "n_cycles": 3, "incomplete_cycle": False}
    assert list(r["components"]) == ["dispersion", "seasonal_shape"]
    np.testing.assert_allclose(r["trend"], 2.0)
    np.testing.assert_allclose(r["components"]["dispersion"], math.sqrt(2.0))
    np.testing.assert_allclose(r["components"]["seasonal_shape"], [-1 / math.sqrt(2), 1 / math.sqrt(2)] * 3)
    assert type(r["meta"]["period"]) is int and type(r["meta"]["incomplete_cycle"]) is bool


@pytest.mark.parametrize(
    "y, max_search, period",
    [
        (np.sin(2 * np.pi * np.arange(48) / 12), 128, 12),
        (np.sin(2 * np.pi * np.arange(50) / 12), 128, 13),  # bin 4: 1/f = 12.5 rounds away from zero
        (np.zeros(8), 128, 8),  # all powers 0: bin 1 beats -1
        (np.r_[np.arange(7.0), np.nan], 128, 2),  # every power NaN: the fallback
        (np.r_[np.inf, np.ones(99)], 10, 10),  # fallback clamped by max_period_search
        (np.sin(2 * np.pi * np.arange(48) / 12), 1, 2),  # lower clamp
        (np.sin(2 * np.pi * np.arange(48) / 12), -3, 2),
        (np.arange(3.0), 128, 3),  # N < 4: one cycle of N
        (np.array([7.0]), 128, 1),
    ],
)
def test_period_estimation(y, max_search, period):
    assert std_decompose(y, None, "STD", max_search)["meta"]["period"] == period


def test_period_search_prefers_the_lower_frequency_on_exact_ties():
    # Two equal-amplitude cosines on exact bins give bit-identical powers only by chance, so
    # build the tie from symmetric structure: an impulse has the same power in every bin.
    y = np.zeros(16)
    y[0] = 1.0
    assert std_decompose(y)["meta"]["period"] == 16


def test_nan_cycles_are_flat():
    y = np.r_[np.arange(7.0), np.nan]
    r = std_decompose(y)
    assert r["meta"]["period"] == 2
    np.testing.assert_array_equal(r["components"]["dispersion"][6:], 0.0)
    np.testing.assert_array_equal(r["season"][6:], 0.0)
    assert np.all(np.isnan(r["trend"][6:])) and np.all(np.isnan(r["residual"][6:]))


@pytest.mark.parametrize("variant", ["STD", "STDR"])
def test_incomplete_last_cycle(variant):
    y = np.array([1.0, 4.0, 2.0, 8.0, 5.0, 7.0, 1.0, 3.0, 9.0, 2.0, 6.0, 4.0])
    r = std_decompose(y, 5, variant)
    assert r["meta"] == {"method": variant + "_NATIVE", "period": 5, "n_cycles": 3, "incomplete_cycle": True}
    expected = reference(y, 5, variant)
    for got, want in zip(
        (r["trend"], r["season"], r["residual"], r["components"]["dispersion"], r["components"]["seasonal_shape"]),
        expected,
    ):
        np.testing.assert_allclose(got, want, rtol=1e-13, atol=1e-14)
    if variant == "STDR":
        assert list(r["components"]) == ["average_seasonal_shape", "dispersion", "seasonal_shape"]
        np.testing.assert_allclose(r["components"]["average_seasonal_shape"], expected[5], atol=1e-15)


@pytest.mark.parametrize("period, effective", [(0, 1), (-7, 1), (1, 1), (99, 12), (2**31 - 1, 12)])
def test_period_is_clamped_to_the_series(period, effective):
    y = np.arange(12.0) ** 2
    r = std_decompose(y, period)
    assert r["meta"]["period"] == effective
    if effective == 1:
        np.testing.assert_array_equal(r["trend"], y)
        np.testing.assert_array_equal(r["season"], 0.0)


def test_negative_eps_normalises_constant_cycles_to_nan():
    r = std_decompose(np.ones(8), 4, "STD", 128, -1.0)
    assert np.all(np.isnan(r["season"])) and np.all(np.isnan(r["components"]["seasonal_shape"]))


@pytest.mark.parametrize(
    "variant, tag", [("std", "STD_NATIVE"), ("Std", "STD_NATIVE"), ("stdr", "STDR_NATIVE"), (b"STDR", "STDR_NATIVE")]
)
def test_variant_case_is_ignored(variant, tag):
    assert std_decompose(np.arange(10.0), 5, variant)["meta"]["method"] == tag


@pytest.mark.parametrize("variant", [" STD", "STDRX", "", "STD\x00", "ST", "stdr "])
def test_unknown_variants_are_rejected_even_for_empty_series(variant):
    for y in (np.arange(10.0), np.array([])):
        with pytest.raises(ValueError, match=r"^STD native kernel variant must be 'STD' or 'STDR'\.$"):
            std_decompose(y, 5, variant)


def test_check_order_series_then_variant_then_period():
    with pytest.raises(ValueError, match="Input series"):
        std_decompose(np.zeros((2, 2)), 1.5, "bad")
    with pytest.raises(ValueError, match="variant"):
        std_decompose(np.array([]), 1.5, "bad")
    with pytest.raises(RuntimeError, match="Unable to cast"):
        std_decompose(np.array([]), 1.5, "STD")


@pytest.mark.parametrize("variant", ["STD", "STDR"])
def test_empty_series(variant):
    r = std_decompose(np.array([]), None, variant)
    assert r["meta"] == {"method": variant + "_NATIVE", "period": 0, "n_cycles": 0, "incomplete_cycle": False}
    assert list(r["components"]) == ["dispersion", "seasonal_shape"]
    assert all(a.shape == (0,) for a in (r["trend"], r["season"], r["residual"], *r["components"].values()))


@pytest.mark.parametrize("variant", ["STD", "STDR"])
@pytest.mark.parametrize("period", [12, 7, 1, 480])
def test_matches_reference(variant, period, seasonal_series):
    r = std_decompose(seasonal_series, period, variant)
    expected = reference(seasonal_series, period, variant)
    got = (r["trend"], r["season"], r["residual"], r["components"]["dispersion"], r["components"]["seasonal_shape"])
    for g, e in zip(got, expected):
        np.testing.assert_allclose(g, e, rtol=1e-12, atol=1e-12)
    np.testing.assert_array_equal(r["residual"], (seasonal_series - r["trend"]) - r["season"])


def test_estimated_period_matches_a_direct_dft(seasonal_series):
    t = np.arange(seasonal_series.size)
    y = seasonal_series - np.polyval(np.polyfit(t, seasonal_series, 1), t)
    n = y.size
    k = np.arange(n)
    powers = [abs(np.sum(y * np.exp(-2j * np.pi * j * k / n))) ** 2 for j in range(1, n // 2 + 1)]
    best = 1 + int(np.argmax(powers))
    assert std_decompose(y)["meta"]["period"] == round(n / best) == 12
