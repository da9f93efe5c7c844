"""The paths that keep long series at N log N: the period search and the dominant frequency by FFT,
the matrix-free fast solver and the FFT diagonal averaging. Each is held against the plain NumPy
rendering of the method (tests/ssa_reference.py, dense matrices and direct DFTs) or against NumPy's
own FFT, over single and multichannel input, windows from 2 to N - 1, ranks up to 20 and
non-finite samples. The C++ checks (tests/native/test_ssa_matrix_free.cpp, test_real_fft.cpp)
compare the same paths with their dense twins on identical input."""

import numpy as np
import pytest

import _ostrel_native as native
import ssa_reference as ref
from ssa_inputs import phased_channels as channels

TWO_PI = 2 * np.pi


def decompose(y, window, rank, **kwargs):
    if y.shape[1] == 1:
        return native.ssa_decompose(y[:, 0], window, rank, **kwargs), ref.ssa(y[:, 0], window, rank, **kwargs)
    return native.mssa_decompose(y, window, rank, **kwargs), ref.mssa(y, window, rank, **kwargs)


# (channels, N, window, rank): a short window (dense products, direct averaging), L close to K,
# L = N - 1, and ranks up to 20; the longer windows take the FFT products and averaging.
SHAPES = [
    (1, 300, 2, 2),
    (1, 300, 150, 20),
    (1, 301, 152, 7),
    (1, 300, 299, 6),
    (2, 256, 8, 12),
    (2, 256, 128, 12),
    (3, 200, 199, 5),
    (4, 220, 110, 20),
]


@pytest.mark.parametrize("mode", ["exact", "fast"])
@pytest.mark.parametrize("m, n, window, rank", SHAPES)
def test_agrees_with_the_dense_reference(mode, m, n, window, rank):
    y = channels(n, m, seed=n + window)
    ours, expected = decompose(y, window, rank, speed_mode=mode, primary_period=12)
    scale = np.max(np.abs(y))
    np.testing.assert_allclose(ours["meta"]["singular_values"], expected["singular_values"], rtol=1e-9)
    assert ours["meta"]["trend_components"] == expected["trend_components"]
    assert ours["meta"]["season_components"] == expected["season_components"]
    for key in ("trend", "season", "residual"):
        np.testing.assert_allclose(ours[key].reshape(y.shape), expected[key].reshape(y.shape), atol=1e-9 * scale)


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf])
@pytest.mark.parametrize("m, n, window", [(1, 300, 150), (3, 200, 120)])
def test_non_finite_input_leaves_no_fast_component(bad, m, n, window):
    y = channels(n, m, seed=1)
    y[77, 0] = bad
    with np.errstate(all="ignore"):  # the reference's products turn NaN on the way
        ours, expected = decompose(y, window, 5, speed_mode="fast", primary_period=12)
    assert ours["meta"]["singular_values"] == expected["singular_values"] == []
    np.testing.assert_array_equal(ours["residual"].reshape(y.shape), y)


def numpy_strongest_period(y):
    spectrum = np.fft.rfft(y)
    power = spectrum.real**2 + spectrum.imag**2
    return round(y.size / (1 + int(np.argmax(power[1 : y.size // 2 + 1]))))


@pytest.mark.parametrize("n", [39, 40, 41, 64, 97, 1000, 4099, 65536, 100_003])
def test_period_search_finds_numpys_strongest_bin(n):
    t = np.arange(n, dtype=float)
    period = 7.3 + (n % 5)
    y = np.sin(TWO_PI * t / period) + 0.5 * np.random.default_rng(n).standard_normal(n)
    assert native.std_decompose(y, max_period_search=n)["meta"]["period"] == numpy_strongest_period(y)


@pytest.mark.parametrize("n", [40, 101, 5000])
@pytest.mark.parametrize("bad", [np.nan, np.inf])
def test_period_search_falls_back_on_non_finite_samples_anywhere(n, bad):
    y = np.sin(np.arange(n) / 3.0)
    for at in (0, n // 2, n - 1):
        z = y.copy()
        z[at] = bad
        assert native.std_decompose(z)["meta"]["period"] == max(2, min(n // 4, 128))


def test_a_window_of_half_a_million_runs_in_little_memory():
    """The size that used to be refused: the trajectory matrix would hold 2 * 10**11 values."""
    n, window = 1_000_000, 500_000
    t = np.arange(n, dtype=float)
    y = 5.0 + 2.0 * np.sin(TWO_PI * t / 24) + np.random.default_rng(0).standard_normal(n)
    r = native.ssa_decompose(y, window, 3, speed_mode="fast", primary_period=24)
    assert r["meta"]["components"] == 3
    assert r["meta"]["season_components"] == [1, 2]
    np.testing.assert_allclose(r["trend"] + r["season"] + r["residual"], y, atol=1e-9)
    # The pair of components holding the daily cycle recovers its amplitude.
    assert abs(np.std(r["season"]) - np.sqrt(2.0)) < 0.05


def end_and_middle_errors(error, n):
    """The largest error within 64 samples of either end, and within the middle half."""
    return max(error[:64].max(), error[-64:].max()), error[n // 4 : -(n // 4)].max()


# (series, N, window, rank): components whose every sample is known exactly, all on the FFT
# averaging path (L * K far above the crossover). The ends used to carry the convolution's absolute
# error divided by 1 instead of min(L, K). At N = 10**6, L = N / 2 the largest error within 64
# samples of the ends was 1.4e-10 on the constant and 2.9e-11 on the cycle; it is now 8.2e-12 (the
# solver's scale error, the same at every sample) and 6.0e-13 (4.3e-13 in the middle half).
EXACT_COMPONENTS = [
    ("constant", 1_000_000, 500_000, 1),
    ("cycle", 1_000_000, 500_000, 2),
    ("constant", 1_000_001, 900_000, 1),
    ("constant", 20_000, 10_000, 1),
]


@pytest.mark.parametrize("kind, n, window, rank", EXACT_COMPONENTS)
def test_fft_averaging_is_as_accurate_at_the_ends_as_in_the_middle(kind, n, window, rank):
    t = np.arange(n, dtype=np.longdouble)
    exact = np.ones(n, np.longdouble) if kind == "constant" else np.sin(t * (2 * np.pi / np.longdouble(1000)))
    r = native.ssa_decompose(exact.astype(float), window, rank, trend_components=list(range(rank)), speed_mode="fast")
    error = np.abs(r["trend"] - exact).astype(float)
    ends, middle = end_and_middle_errors(error, n)
    # The solver's error is a small scale error, the same at every sample (below 2e-11 here); the
    # averaging's is what the ends may add to it.
    assert error.max() <= 1e-10
    assert ends <= 2 * middle + 1e-15


# (channels, N, window, rank) of exact calls whose components are averaged by FFT. Before the ends
# were mended, L = N / 2 on a constant was 2.3e-13 off at t = N - 1. A constant's trend is the
# constant itself, to within 3e-15 of it at every sample now (NumPy's own SVD is 3.5e-13 off at
# t = 0, in its u[0] v[0]); a noisy series' agrees with the dense reference, whose triples differ
# from the Lanczos solver's by rounding, to within 1.2e-14 of max |y| at every sample.
@pytest.mark.parametrize("m, n, window, rank", [(1, 3000, 1500, 1), (1, 3000, 1500, 5), (2, 1500, 750, 4)])
@pytest.mark.parametrize("kind", ["constant", "channels"])
def test_fft_averaging_agrees_with_the_direct_averaging_at_every_sample(kind, m, n, window, rank):
    lists = dict(trend_components=list(range(rank)), speed_mode="exact")
    if kind == "constant":
        y = np.full((n, m), 3.0)
        ours = (
            native.ssa_decompose(y[:, 0], window, rank, **lists)
            if m == 1
            else native.mssa_decompose(y, window, rank, **lists)
        )
        truth = y
    else:
        y = channels(n, m, seed=n + m)
        ours, expected = decompose(y, window, rank, **lists)
        truth = expected["trend"].reshape(y.shape)
    assert ours["meta"]["native_solver"] == "thick-restart-lanczos"
    gap = np.abs(ours["trend"].reshape(y.shape) - truth)
    assert gap.max() <= (1e-14 if kind == "constant" else 1e-13) * np.max(np.abs(y))
