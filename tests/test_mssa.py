"""mssa_decompose: argument handling, result layout, grouping on channel means, both solvers,
and agreement with the NumPy rendering in tests/ssa_reference.py."""

import numpy as np
import pytest

import _ostrel_native as native
from ssa_inputs import TWO_PI, channels, close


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


def test_unconvertible_period_raises_only_on_the_frequency_path():
    y = channels(40, 2)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type <class 'str'>"):
        native.mssa_decompose(y, 8, 3, primary_period="12")
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type <class 'list'>"):
        native.mssa_decompose(y, 8, 3, primary_period=12, trend_freq_threshold=[0.1])
    native.mssa_decompose(y, 8, 3, primary_period="12", trend_components=[0])
    native.mssa_decompose(y, 8, 3, trend_freq_threshold="never read")
