"""The two solvers of speed_mode="exact": the Lanczos solver on the FFT products against NumPy's
dense SVD (the plain NumPy rendering of tests/ssa_reference.py), over one and several channels,
windows from 2 to N - 1, ranks up to 20, well-separated spectra, near-equal pairs, exactly equal
pairs, constant and zero series. The cost rule gives small matrices to NumPy, so the C++ probe
(tests/native/probe_ssa_exact.cpp) runs the Lanczos solver on every size its basis fits; the
module itself runs it on the long cases, where the rule chooses it.

The bounds: singular values within 1e-12 of the largest, trend, season and residual within 1e-10
of the largest |y|, and the same groups. Measured over this table: at most 5.1e-15 and 2.7e-14."""

import subprocess

import numpy as np
import pytest

import _ostrel_native as native
import ssa_reference as ref
from kernel_build import NATIVE_PROGRAMS, build_kernel_checks, tools_environment
from ssa_inputs import phased_channels

TWO_PI = 2 * np.pi
LANCZOS = "thick-restart-lanczos"


def separated(n, m, seed):
    """Well-separated singular values: a trend, two cycles of different amplitudes, noise."""
    return phased_channels(n, m, seed)


def near_pairs(n, m, seed):
    """Two cycles of similar amplitude (1 and 0.95) an octave apart, as a daily series' year and
    half-year (here five times shorter), with a trend and noise: their four singular values lie
    within a few percent."""
    t = np.arange(n, dtype=float)[:, None]
    c = np.arange(m)[None, :]
    rng = np.random.default_rng(seed)
    y = 0.01 * t + np.sin(TWO_PI * t / 73.05 + c) + 0.95 * np.sin(TWO_PI * t / 36.52 + 0.5 * c)
    return y + 0.1 * rng.standard_normal((n, m))


def equal_pairs(n, m, seed):
    """Pure sinusoids whose periods divide both sides of the trajectory matrix: each pair's two
    singular values are equal, so only the pair's sum is determined, not its single vectors."""
    t = np.arange(n, dtype=float)[:, None]
    c = np.arange(m)[None, :]
    return np.sin(TWO_PI * t / 10 + c) + 0.5 * np.cos(TWO_PI * t / 20 - c) + 0.0 * seed


def constant(n, m, seed):
    return np.full((n, m), 0.75) + 0.0 * seed


def zero(n, m, seed):
    return np.zeros((n, m)) + 0.0 * seed


# (series, channels, N, window, rank, primary_period, explicit lists): windows from 2 to N - 1,
# ranks up to 20. A basis of max(2 r, r + 16) vectors capped at the matrix's smaller side must
# exceed r, so the window N - 1 (K = 2) runs with rank 1.
CASES = [
    (separated, 1, 300, 2, 1, 12, None),
    (separated, 1, 300, 5, 3, 12, None),
    (separated, 1, 300, 40, 10, 12, None),
    (separated, 1, 300, 150, 20, 12, None),
    (separated, 1, 301, 152, 7, 12, None),
    (separated, 1, 300, 299, 1, 12, None),
    (near_pairs, 1, 600, 300, 8, 73.05, None),
    (near_pairs, 1, 600, 90, 5, 36.52, None),
    # Exactly equal pairs: each pair's sum is asked for through the lists.
    (equal_pairs, 1, 399, 200, 4, None, ([2, 3], [0, 1])),
    (constant, 1, 300, 100, 3, 12, None),
    (zero, 1, 300, 100, 3, 12, None),
    (separated, 2, 256, 8, 12, 12, None),
    (separated, 3, 200, 120, 20, 12, None),
    (separated, 2, 200, 199, 1, 12, None),
    (near_pairs, 2, 500, 250, 10, 73.05, None),
    (separated, 4, 220, 110, 20, 12, None),
    (equal_pairs, 2, 399, 200, 4, None, ([2, 3], [0, 1])),
    (constant, 2, 200, 50, 2, 12, None),
    (zero, 3, 100, 30, 4, None, None),
]


def case_id(case):
    series, m, n, window, rank, _, lists = case
    return f"{series.__name__}-{m}ch-N{n}-L{window}-r{rank}" + ("-lists" if lists else "")


@pytest.fixture(scope="module")
def probe():
    build_kernel_checks("probe_ssa_exact")
    program = NATIVE_PROGRAMS / "probe_ssa_exact"

    def run(y, window, rank, primary_period, lists):
        n, m = y.shape
        trend, season = lists or ([], [])
        header = np.array([n, m, window, rank], np.int64).tobytes()
        header += np.array([np.nan if primary_period is None else primary_period], np.float64).tobytes()
        header += np.array([len(trend), len(season), *trend, *season], np.int64).tobytes()
        done = subprocess.run([str(program)], input=header + y.tobytes(), capture_output=True, env=tools_environment())
        assert done.returncode == 0, done.stderr.decode()
        out = memoryview(done.stdout)
        at = 0

        def take(dtype, count):
            nonlocal at
            values = np.frombuffer(out[at : at + 8 * count], dtype)
            at += 8 * count
            return values

        (solver,) = take(np.int64, 1)
        assert solver == 1, done.stderr.decode()
        (count,) = take(np.int64, 1)
        result = {"singular_values": take(np.float64, count)}
        for key in ("trend_components", "season_components"):
            (k,) = take(np.int64, 1)
            result[key] = take(np.int64, k).tolist()
        for key in ("trend", "season", "residual"):
            result[key] = take(np.float64, n * m).reshape(n, m)
        assert at == len(out)
        return result

    return run


def reference(y, window, rank, primary_period, lists):
    trend, season = lists or ([], [])
    kwargs = dict(primary_period=primary_period, trend_components=trend, season_components=season)
    if y.shape[1] == 1:
        return ref.ssa(y[:, 0], window, rank, **kwargs)
    return ref.mssa(y, window, rank, **kwargs)


def assert_agree(ours, expected, y):
    sigma = np.asarray(expected["singular_values"])
    assert len(ours["singular_values"]) == len(sigma)
    if len(sigma):
        np.testing.assert_allclose(ours["singular_values"], sigma, rtol=0, atol=1e-12 * sigma[0])
    assert list(ours["trend_components"]) == list(expected["trend_components"])
    assert list(ours["season_components"]) == list(expected["season_components"])
    scale = max(np.max(np.abs(y)), 1e-300)
    for key in ("trend", "season", "residual"):
        np.testing.assert_allclose(
            np.reshape(ours[key], y.shape), np.reshape(expected[key], y.shape), rtol=0, atol=1e-10 * scale
        )


@pytest.mark.parametrize("case", CASES, ids=case_id)
def test_lanczos_agrees_with_the_dense_svd(probe, case):
    series, m, n, window, rank, period, lists = case
    y = series(n, m, seed=n + window)
    assert_agree(probe(y, window, rank, period, lists), reference(y, window, rank, period, lists), y)


# Sizes the cost rule gives to the Lanczos solver, decomposed through the module itself.
MODULE_CASES = [
    (separated, 1, 800, 400, 10, 12),
    (near_pairs, 1, 700, 350, 8, 73.05),
    (separated, 3, 400, 200, 12, 12),
]


@pytest.mark.parametrize("series, m, n, window, rank, period", MODULE_CASES)
def test_the_module_runs_the_lanczos_solver_on_large_matrices(series, m, n, window, rank, period):
    y = series(n, m, seed=7)
    if m == 1:
        ours = native.ssa_decompose(y[:, 0], window, rank, primary_period=period)
    else:
        ours = native.mssa_decompose(y, window, rank, primary_period=period)
    assert ours["meta"]["native_solver"] == LANCZOS
    assert_agree(ours | ours["meta"], reference(y, window, rank, period, None), y)


@pytest.mark.parametrize("call", ["ssa", "mssa"])
@pytest.mark.parametrize("bad", [np.nan, np.inf])
def test_non_finite_input_raises_numpys_error_on_the_lanczos_path(call, bad):
    y = separated(1000, 2, seed=3)
    y[411, 0] = bad
    with pytest.raises(np.linalg.LinAlgError, match="SVD did not converge"):
        if call == "ssa":
            native.ssa_decompose(y[:, 0], 500, 5)
        else:
            native.mssa_decompose(y, 500, 5)


def test_the_lanczos_solver_depends_only_on_its_input():
    y = near_pairs(4000, 1, seed=11)[:, 0]
    first = native.ssa_decompose(y, 2000, 10, primary_period=73.05, seed=1)
    again = native.ssa_decompose(y, 2000, 10, primary_period=73.05, seed=99)  # seed is "fast"'s
    assert first["meta"]["native_solver"] == LANCZOS
    assert first["meta"]["singular_values"] == again["meta"]["singular_values"]
    for key in ("trend", "season", "residual"):
        np.testing.assert_array_equal(first[key], again[key])


@pytest.mark.parametrize("power", [200, 500, 1000])
def test_a_series_scaled_by_a_power_of_two_decomposes_to_the_same_bits_scaled(power):
    # Before the solver scaled the matrix itself, values from about 1e150 on overflowed its norms
    # (the call raised LinAlgError after every restart), where NumPy's SVD scales on its own.
    # Given lists: the frequency grouping's bin powers would overflow on their own near 1e300.
    y, lists = separated(2000, 2, seed=9), dict(trend_components=[0, 1], season_components=[2, 3])
    base = native.mssa_decompose(y, 1000, 6, **lists)
    scaled = native.mssa_decompose(np.ldexp(y, power), 1000, 6, **lists)
    assert scaled["meta"]["native_solver"] == LANCZOS
    assert scaled["meta"]["singular_values"] == [np.ldexp(s, power) for s in base["meta"]["singular_values"]]
    for key in ("trend", "season", "residual"):
        np.testing.assert_array_equal(scaled[key], np.ldexp(base[key], power))


def test_a_series_of_tiny_values_has_no_component_above_the_skip_threshold():
    # As with NumPy's SVD: every singular value lies below 1e-12, so none is accepted.
    y = np.ldexp(separated(2000, 1, seed=9)[:, 0], -500)
    r = native.ssa_decompose(y, 1000, 6)
    assert r["meta"]["native_solver"] == LANCZOS
    assert r["meta"]["singular_values"] == []
    np.testing.assert_array_equal(r["residual"], y)
