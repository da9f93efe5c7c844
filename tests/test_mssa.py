"""mssa_decompose: argument handling, result layout, grouping on channel means, both solvers,
and agreement with the NumPy rendering in tests/ssa_reference.py."""

import numpy as np
import pytest

import _ostrel_native as native
import ssa_reference as ref
from compare import differences

TWO_PI = 2 * np.pi


def channels(n=144, m=3, seed=5):
    """Related channels: a shared trend and yearly cycle, shifted, rescaled and noisy per channel."""
    t = np.arange(n, dtype=float)
    rng = np.random.default_rng(seed)
    cols = [
        (1.0 + 0.3 * c) * (0.03 * t + 2.0 * np.sin(TWO_PI * (t - 2 * c) / 12))
        + 0.5 * np.cos(TWO_PI * t / 5 + c)
        + 0.2 * rng.standard_normal(n)
        for c in range(m)
    ]
    return np.column_stack(cols)


def close(actual, expected, scale):
    np.testing.assert_allclose(actual, expected, rtol=0, atol=1e-9 * scale)


@pytest.mark.parametrize(
    "y, window, mode, message",
    [
        (np.zeros(10), 2, "exact", "MSSA native input must be a 2D float64 array."),
        (np.zeros((10, 2, 1)), 2, "exact", "MSSA native input must be a 2D float64 array."),
        (3.0, 2, "exact", "MSSA native input must be a 2D float64 array."),
        (np.zeros((3, 1)), 2, "exact", "MSSA requires length >= 4."),
        (np.zeros((3, 5)), 2, "bogus", "MSSA requires length >= 4."),
        (np.zeros((10, 1)), 2, "exact", "MSSA requires at least two channels."),
        (np.zeros((10, 0)), 2, "exact", "MSSA requires at least two channels."),
        (np.zeros((4, 2)), 1, "bogus", "MSSA window must satisfy 2 <= window < len(y)."),
        (np.zeros((4, 2)), 4, "exact", "MSSA window must satisfy 2 <= window < len(y)."),
        (np.zeros((4, 2)), -3, "exact", "MSSA window must satisfy 2 <= window < len(y)."),
        (np.zeros((4, 2)), 3, "FAST", "MSSA native speed_mode must be 'exact' or 'fast'."),
        (np.zeros((4, 2)), 2, "Exact", "MSSA native speed_mode must be 'exact' or 'fast'."),
    ],
)
def test_invalid_arguments_raise_value_error_in_check_order(y, window, mode, message):
    with pytest.raises(ValueError) as caught:
        native.mssa_decompose(y, window, 2, speed_mode=mode)
    assert str(caught.value) == message


@pytest.mark.parametrize("window", [2, 3])
def test_shortest_input_accepts_both_windows(window):
    y = np.array([[1.0, 2.0], [3.0, -1.0], [0.5, 4.0], [2.0, 2.0]])
    r = native.mssa_decompose(y, window, 100)
    assert r["meta"]["rank"] == min(2 * window, 5 - window)
    modes = r["components"]["modes"]
    np.testing.assert_allclose(modes.sum(axis=0), y, atol=1e-12)


@pytest.mark.parametrize("mode, solver", [("exact", "numpy-svd"), ("fast", "power-iteration")])
def test_result_layout_and_types(mode, solver):
    y = channels(60, 2)
    r = native.mssa_decompose(y, 12, 5, speed_mode=mode)
    assert list(r) == ["trend", "season", "residual", "components", "meta"]
    assert list(r["components"]) == ["modes"]
    meta = r["meta"]
    assert list(meta) == [
        "method",
        "window",
        "rank",
        "n_channels",
        "singular_values",
        "trend_components",
        "season_components",
        "dominant_frequencies",
        "native_solver",
        "speed_mode",
    ]
    assert (meta["method"], meta["native_solver"], meta["speed_mode"]) == ("MSSA_NATIVE", solver, mode)
    assert (meta["window"], meta["rank"], meta["n_channels"]) == (12, 5, 2)
    assert len(meta["singular_values"]) == len(meta["dominant_frequencies"]) == 5
    assert all(type(f) is float for f in meta["dominant_frequencies"] + meta["singular_values"])
    arrays = [r["trend"], r["season"], r["residual"], r["components"]["modes"]]
    for a in arrays:
        assert a.dtype == np.float64 and a.flags.c_contiguous and a.flags.owndata
    assert [a.shape for a in arrays] == [(60, 2)] * 3 + [(5, 60, 2)]
    modes = arrays[3]
    close(r["trend"], modes[0] + modes[1], 10.0)
    close(r["season"], modes[2] + modes[3], 10.0)


@pytest.mark.parametrize("rank, expected", [(0, 1), (-3, 1), (100, 7), (7, 7), (4, 4)])
def test_rank_is_clamped_by_the_block_rows_and_reported_clamped(rank, expected):
    meta = native.mssa_decompose(channels(10, 2), 4, rank)["meta"]  # K = 7, M*L = 8
    assert meta["rank"] == expected and len(meta["singular_values"]) == expected


@pytest.mark.parametrize("mode", ["exact", "fast"])
@pytest.mark.parametrize("period", [None, 12])
def test_zero_input_has_no_components(mode, period):
    y = np.zeros((30, 2))
    r = native.mssa_decompose(y, 6, 4, speed_mode=mode, primary_period=period)
    meta = r["meta"]
    assert meta["singular_values"] == [] and meta["dominant_frequencies"] == []
    assert meta["trend_components"] == [] and meta["season_components"] == []
    assert r["components"]["modes"].shape == (0, 30, 2)
    for key in ("trend", "season", "residual"):
        np.testing.assert_array_equal(r[key], y)


def test_full_rank_exact_modes_sum_to_the_input():
    y = channels(50, 3)
    for window in (2, 10, 40):
        r = native.mssa_decompose(y, window, 1000)
        assert r["meta"]["rank"] == min(3 * window, 51 - window)
        close(r["components"]["modes"].sum(axis=0), y, 10.0)


def test_in_phase_sinusoid_is_all_season_and_trend_falls_back():
    t = np.arange(120)
    wave = np.sin(TWO_PI * t / 12)
    y = np.column_stack([wave, wave])
    r = native.mssa_decompose(y, 24, 2, primary_period=12)
    meta = r["meta"]
    assert meta["dominant_frequencies"] == [10 / 120, 10 / 120]
    assert meta["trend_components"] == [0] and meta["season_components"] == [0, 1]
    modes = r["components"]["modes"]
    close(r["residual"], y - 2 * modes[0] - modes[1], 1.0)


def test_zero_sampling_rate_puts_everything_in_the_trend():
    meta = native.mssa_decompose(channels(60, 2), 12, 4, fs=0.0, primary_period=12)["meta"]
    assert meta["dominant_frequencies"] == [0.0] * 4
    assert meta["trend_components"] == [0, 1, 2, 3] and meta["season_components"] == []


@pytest.mark.parametrize("trend, season", [([0, 0], []), ([5], []), ([], [2, -1]), ([1], [1, 4])])
def test_explicit_lists(trend, season):
    y = channels(60, 2)
    r = native.mssa_decompose(
        y, 12, 3, trend_components=trend, season_components=season, primary_period="x", trend_freq_threshold=object()
    )
    assert r["meta"]["trend_components"] == trend and r["meta"]["season_components"] == season
    modes = r["components"]["modes"]
    close(r["trend"], sum((modes[i] for i in trend if 0 <= i < 3), np.zeros((60, 2))), 10.0)
    close(r["season"], sum((modes[i] for i in season if 0 <= i < 3), np.zeros((60, 2))), 10.0)
    close(r["trend"] + r["season"] + r["residual"], y, 10.0)


def test_unconvertible_period_raises_only_on_the_frequency_path():
    y = channels(40, 2)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type <class 'str'>"):
        native.mssa_decompose(y, 8, 3, primary_period="12")
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type <class 'list'>"):
        native.mssa_decompose(y, 8, 3, primary_period=12, trend_freq_threshold=[0.1])
    native.mssa_decompose(y, 8, 3, primary_period="12", trend_components=[0])
    native.mssa_decompose(y, 8, 3, trend_freq_threshold="never read")


def test_fast_mode_is_deterministic_and_sweeps_at_least_twice():
    y = channels(75, 2)  # K = 61: odd, so the cached deviate crosses components
    runs = [native.mssa_decompose(y, 15, 5, speed_mode="fast", power_iterations=p) for p in (0, 1, 2, 2)]
    for r in runs[1:]:
        assert not differences(r, runs[0])
    three = native.mssa_decompose(y, 15, 5, speed_mode="fast", power_iterations=3)
    assert three["meta"]["singular_values"] != runs[0]["meta"]["singular_values"]


@pytest.mark.parametrize("mode", ["exact", "fast"])
@pytest.mark.parametrize(
    "kwargs",
    [
        {},
        {"primary_period": 12},
        {"primary_period": 12, "trend_freq_threshold": 0.02, "season_freq_tol_ratio": 0.1, "fs": 1.0},
        {"primary_period": 1.0, "fs": 12.0},
        {"season_components": [3, 2, 2]},
    ],
)
@pytest.mark.parametrize("n, m, window, rank", [(144, 3, 24, 8), (97, 2, 30, 6), (60, 4, 55, 5)])
def test_matches_numpy_reference(mode, kwargs, n, m, window, rank):
    y = channels(n, m, seed=n + m)
    r = native.mssa_decompose(y, window, rank, speed_mode=mode, **kwargs)
    expected = ref.mssa(y, window, rank, speed_mode=mode, **kwargs)
    scale = np.max(np.abs(y))
    meta = r["meta"]
    np.testing.assert_allclose(meta["singular_values"], expected["singular_values"], rtol=1e-9)
    assert meta["dominant_frequencies"] == expected["dominant_frequencies"]
    assert meta["trend_components"] == expected["trend_components"]
    assert meta["season_components"] == expected["season_components"]
    close(r["components"]["modes"], np.array(expected["components"]), scale)
    for key in ("trend", "season", "residual"):
        close(r[key], expected[key], scale)
    close(r["trend"] + r["season"] + r["residual"], y, scale)
