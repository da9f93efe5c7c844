"""ssa_decompose: argument handling, grouping rules, both solvers, and agreement with a plain
NumPy rendering of the method (tests/ssa_reference.py)."""

import numpy as np
import pytest

import _ostrel_native as native
import ssa_reference as ref
from ssa_inputs import TWO_PI, close, realistic

# --- arguments --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs",
    [
        {"window": 2**31},
        {"window": 3.0},
        {"seed": -1},
        {"seed": 2**32},
        {"trend_components": "01"},
        {"trend_components": [0.5]},
        {"fs": "1"},
        {"speed_mode": 3},
        {"periods": 12},
    ],
)
def test_arguments_outside_their_conversion_class_raise_type_error(kwargs):
    args = {"y": np.arange(20.0), "window": 5, "rank": 3} | kwargs
    with pytest.raises(TypeError):
        native.ssa_decompose(**args)


def test_accepted_argument_forms():
    y = realistic(60)
    base = native.ssa_decompose(y, 12, 4, trend_components=[0, 1], speed_mode="fast")
    same = native.ssa_decompose(
        list(y),
        np.int64(12),
        np.int32(4),
        trend_components=(0, 1),
        speed_mode=b"fast",
        seed=np.uint32(42),
        power_iterations=np.int16(12),
    )
    from_set = native.ssa_decompose(y[::-1][::-1], 12, 4, trend_components={1, 0}, speed_mode=bytearray(b"fast"))
    for r in (same, from_set):
        assert r["meta"]["speed_mode"] == "fast"
        np.testing.assert_array_equal(r["trend"], base["trend"])


def test_strided_input_is_read_in_logical_order():
    y = realistic(120)
    wide = np.zeros(240)
    wide[::2] = y
    np.testing.assert_array_equal(
        native.ssa_decompose(wide[::2], 24, 5)["trend"], native.ssa_decompose(y, 24, 5)["trend"]
    )


@pytest.mark.parametrize("mode, solver", [("exact", "numpy-svd"), ("fast", "power-iteration")])
def test_result_layout_and_types(mode, solver):
    y = realistic(100)
    r = native.ssa_decompose(y, 20, 6, speed_mode=mode)
    assert list(r) == ["trend", "season", "residual", "meta"]
    meta = r["meta"]
    assert list(meta) == [
        "method",
        "window",
        "rank",
        "components",
        "singular_values",
        "trend_components",
        "season_components",
        "native_solver",
        "speed_mode",
    ]
    assert meta["method"] == "SSA_NATIVE" and meta["native_solver"] == solver and meta["speed_mode"] == mode
    assert (meta["window"], meta["rank"], meta["components"]) == (20, 6, 6)
    assert all(type(s) is float for s in meta["singular_values"]) and len(meta["singular_values"]) == 6
    assert meta["trend_components"] == [0, 1] and meta["season_components"] == [2, 3]
    for key in ("trend", "season", "residual"):
        a = r[key]
        assert a.dtype == np.float64 and a.shape == (100,) and a.flags.c_contiguous and a.flags.owndata
    original, season = y.copy(), r["season"].copy()
    r["trend"][:] = 0.0
    np.testing.assert_array_equal(y, original)
    np.testing.assert_array_equal(r["season"], season)


@pytest.mark.parametrize("value", ["twelve", object(), [12]])
def test_primary_period_is_read_only_on_the_frequency_path(value):
    y = realistic(60)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
        native.ssa_decompose(y, 12, 4, primary_period=value)
    native.ssa_decompose(y, 12, 4, primary_period=value, trend_components=[0])
    native.ssa_decompose(y, 12, 4, primary_period=value, season_components=[1])
    # Without a period the threshold is never looked at.
    native.ssa_decompose(y, 12, 4, trend_freq_threshold=value)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
        native.ssa_decompose(y, 12, 4, primary_period=12, trend_freq_threshold=value)


def test_primary_period_is_converted_before_the_threshold():
    with pytest.raises(RuntimeError, match="<class 'str'>"):
        native.ssa_decompose(realistic(60), 12, 4, primary_period="x", trend_freq_threshold=object())
    # Both are read even when no component survives.
    with pytest.raises(RuntimeError, match="<class 'object'>"):
        native.ssa_decompose(np.zeros(60), 12, 4, primary_period=12, trend_freq_threshold=object())


# --- grouping -----------------------------------------------------------------------------------


def sinusoid_at_bin(k, n=120):
    t = np.arange(n)
    return 3.0 * np.sin(TWO_PI * k * t / n + 0.3)


@pytest.mark.parametrize(
    "k, trend, season",
    [
        (1, [0, 1], []),  # both at or below 1/48: trend, and no index is left for the season
        (2, [0, 1], []),
        (3, [0], [1]),  # in neither group: the fallbacks
        (7, [0], [1]),
        (8, [0], [0, 1]),  # within 1/48 of 1/12: season, and the trend falls back to [0]
        (10, [0], [0, 1]),
        (12, [0], [0, 1]),
        (13, [0], [1]),
    ],
)
def test_frequency_grouping_of_a_pure_sinusoid(k, trend, season):
    y = sinusoid_at_bin(k)
    r = native.ssa_decompose(y, 60, 2, primary_period=12)
    assert (r["meta"]["trend_components"], r["meta"]["season_components"]) == (trend, season)
    expected = ref.ssa(y, 60, 2, primary_period=12)
    for key in ("trend", "season", "residual"):
        close(r[key], expected[key], 3.0)
    close(r["trend"] + r["season"] + r["residual"], y, 3.0)


@pytest.mark.parametrize(
    "kwargs, trend, season",
    [
        # Component frequencies (x 1/120): 10, 10, 1, 3, 3, 1. Default thresholds are 2.5/120 both.
        ({}, [2, 5], [0, 1]),
        ({"fs": 0.0}, [0, 1, 2, 3, 4, 5], []),  # every frequency is 0.0
        ({"fs": -2.0}, [0, 1, 2, 3, 4, 5], []),
        ({"primary_period": 0}, [2, 3, 4, 5], [0]),  # f0 = 0: threshold 0.05, season falls back
        ({"primary_period": -12.0}, [2, 3, 4, 5], [0]),
        ({"trend_freq_threshold": 0.0}, [0], [0, 1]),  # raised to 1e-8: nothing is that slow
        ({"trend_freq_threshold": -1}, [0], [0, 1]),
        ({"trend_freq_threshold": 1.0}, [0, 1, 2, 3, 4, 5], []),
        ({"trend_freq_threshold": 3 / 120}, [2, 3, 4, 5], [0, 1]),
        ({"season_freq_tol_ratio": 0.0}, [2, 5], [0, 1]),  # tolerance 1e-8 still admits the bin 10/120
        ({"primary_period": np.float32(40.0)}, [0], [3, 4]),  # f0 = 3/120, threshold 0.75/120: none is trend
    ],
)
def test_frequency_grouping_settings(kwargs, trend, season):
    y = 2.0 * np.sin(TWO_PI * np.arange(120) / 12) + 0.01 * np.arange(120) + 0.5 * np.sin(TWO_PI * np.arange(120) / 40)
    args = {"primary_period": 12} | kwargs
    r = native.ssa_decompose(y, 48, 6, **args)
    expected = ref.ssa(y, 48, 6, **args)
    assert r["meta"]["trend_components"] == expected["trend_components"]
    assert r["meta"]["season_components"] == expected["season_components"]
    assert (r["meta"]["trend_components"], r["meta"]["season_components"]) == (trend, season)
    close(r["trend"], expected["trend"], 3.0)
    close(r["trend"] + r["season"] + r["residual"], y, 3.0)


@pytest.mark.parametrize(
    "rank, trend, season", [(1, [0], []), (2, [0, 1], []), (3, [0, 1], [2]), (4, [0, 1], [2, 3]), (7, [0, 1], [2, 3])]
)
def test_positional_grouping(rank, trend, season):
    y = realistic(80)
    r = native.ssa_decompose(y, 20, rank, fs=-1.0, trend_freq_threshold="ignored")
    assert (r["meta"]["trend_components"], r["meta"]["season_components"]) == (trend, season)
    expected = ref.ssa(y, 20, rank)
    close(r["trend"], expected["trend"], 10.0)
    close(r["season"], expected["season"], 10.0)


# --- solvers ------------------------------------------------------------------------------------


@pytest.mark.parametrize("mode", ["exact", "fast"])
def test_constant_series_is_one_component(mode):
    n, window = 30, 7
    y = np.full(n, 2.5)
    r = native.ssa_decompose(y, window, 3, trend_components=[0], speed_mode=mode)
    sv = r["meta"]["singular_values"]
    assert sv[0] == pytest.approx(2.5 * np.sqrt(window * (n - window + 1)), rel=1e-12)
    assert all(s < 1e-9 for s in sv[1:])
    close(r["trend"], y, 2.5)


@pytest.mark.parametrize(
    "n, window, rank, components",
    [
        (20, 5, 0, 1),
        (20, 5, -7, 1),
        (20, 5, 100, 5),
        (20, 15, 100, 6),
        (10, 9, 100, 2),
        (4, 2, 9, 2),
    ],
)
@pytest.mark.parametrize("mode", ["exact", "fast"])
def test_rank_is_clamped_but_reported_as_passed(n, window, rank, components, mode):
    y = realistic(n)
    meta = native.ssa_decompose(y, window, rank, speed_mode=mode)["meta"]
    assert meta["rank"] == rank and meta["components"] == components == len(meta["singular_values"])


def test_full_rank_exact_components_sum_to_the_series():
    y = realistic(90)
    for window in (2, 30, 45, 89):
        full = min(window, 90 - window + 1)
        r = native.ssa_decompose(y, window, full, trend_components=list(range(full)))
        close(r["trend"], y, 10.0)


def test_exact_mode_skips_small_singular_values_and_goes_on(monkeypatch):
    real_svd = np.linalg.svd

    def doctored(a, full_matrices=True):
        u, s, vt = real_svd(a, full_matrices=full_matrices)
        s = s.copy()
        s[0], s[2] = np.nan, 1e-13
        return u, s, vt

    monkeypatch.setattr(np.linalg, "svd", doctored)
    y = realistic(60)
    r = native.ssa_decompose(y, 12, 5, trend_components=[0, 1, 2])
    monkeypatch.undo()
    exact = real_svd(ref.trajectory(y, 12), full_matrices=False)[1]
    np.testing.assert_allclose(r["meta"]["singular_values"], exact[[1, 3, 4]], rtol=1e-12)
    parts = ref.ssa(y, 12, 5)["components"]
    close(r["trend"], parts[1] + parts[3] + parts[4], 10.0)


REAL_SVD = np.linalg.svd


@pytest.mark.parametrize(
    "answer, error, message",
    [
        (lambda a: 1 / 0, ZeroDivisionError, None),
        (lambda a: (a,), IndexError, None),
        (
            lambda a: REAL_SVD(a, full_matrices=False)[:2] + (np.zeros(3),),
            ValueError,
            "array has incorrect number of dimensions: 1; expected 2",
        ),
        (lambda a: [a, np.ones((2, 2)), a], ValueError, "array has incorrect number of dimensions: 2; expected 1"),
        # Factors too small for the matrix are refused rather than read past their end.
        (
            lambda a: (np.ones((2, 3)), np.ones(3), np.ones((3, a.shape[1]))),
            ValueError,
            "SVD factors do not match the trajectory matrix.",
        ),
    ],
)
def test_numpy_failures_reach_the_caller(monkeypatch, answer, error, message):
    monkeypatch.setattr(np.linalg, "svd", lambda a, full_matrices=True: answer(a))
    with pytest.raises(error, match=message):
        native.ssa_decompose(realistic(40), 8, 3)
    native.ssa_decompose(realistic(40), 8, 3, speed_mode="fast")  # never calls NumPy


# (columns of U, singular values, rows of Vt) kept of NumPy's answer, and the triples usable
@pytest.mark.parametrize("kept, usable", [((2, 8, 3), 2), ((0, 0, 0), 0), ((3, 0, 3), 0)])
def test_exact_mode_reads_no_more_triples_than_the_factors_hold(monkeypatch, kept, usable):
    real_svd = np.linalg.svd

    def short_factors(a, full_matrices=True):
        u, s, vt = real_svd(a, full_matrices=full_matrices)
        return u[:, : kept[0]], s[: kept[1]], vt[: kept[2]]

    monkeypatch.setattr(np.linalg, "svd", short_factors)
    y = realistic(40)
    r = native.ssa_decompose(y, 8, 5)
    assert r["meta"]["components"] == usable
    if usable == 0:
        assert not r["trend"].any() and not r["season"].any()
        np.testing.assert_array_equal(r["residual"], y)
