"""vmd_decompose: argument handling and failures, the result layout, the start frequencies and
stop rule, and agreement with the public vmdpy package on realistic signals."""

import numpy as np
import pytest

import _ostrel_native as native
from compare import differences

EPS = 2.0**-52


def multi_tone(n, seed=0, freqs=(0.01, 0.12, 0.3), amps=(1.0, 0.5, 0.3), noise=0.1):
    t = np.arange(n, dtype=np.float64)
    y = sum(a * np.sin(2 * np.pi * f * t + 0.3 * i) for i, (f, a) in enumerate(zip(freqs, amps)))
    return y + noise * np.random.default_rng(seed).standard_normal(n)


@pytest.fixture(scope="module")
def tones():
    return multi_tone(400)


def vmd(y, alpha=2000.0, tau=0.0, K=3, DC=0, init=1, tol=1e-7, **kw):
    return native.vmd_decompose(y, alpha, tau, K, DC, init, tol, **kw)


# ---------------------------------------------------------------- failures


@pytest.mark.parametrize(
    "y, kwargs, error, message",
    [
        (5.0, {}, ValueError, "Input series must be a 1D float64 array."),
        (np.zeros((8, 1)), {}, ValueError, "Input series must be a 1D float64 array."),
        (np.zeros(0), {}, ValueError, "VMD requires series length >= 4."),
        ([1.0, 2.0, 3.0], {}, ValueError, "VMD requires series length >= 4."),
        # A 2-D input is refused before the length is looked at.
        (np.zeros((2, 1)), {}, ValueError, "Input series must be a 1D float64 array."),
        (np.zeros(8), {"K": 2.0}, TypeError, None),
        (np.zeros(8), {"K": 2**31}, TypeError, None),
        (np.zeros(8), {"seed": -1}, TypeError, None),
        (np.zeros(8), {"max_iter": 1.5}, TypeError, None),
        (np.zeros(8), {"alpha": "2000"}, TypeError, None),
        (np.zeros(8), {"periods": 3}, TypeError, None),
    ],
)
def test_failures(y, kwargs, error, message):
    with pytest.raises(error) as caught:
        vmd(y, **kwargs)
    if message is not None:
        assert str(caught.value) == message


@pytest.mark.parametrize(
    "name, replacement, error, message",
    [
        ("fft", lambda a: (_ for _ in ()).throw(RuntimeError("forward failed")), RuntimeError, "forward failed"),
        (
            "ifft",
            lambda a: (_ for _ in ()).throw(ZeroDivisionError("inverse failed")),
            ZeroDivisionError,
            "inverse failed",
        ),
        ("fft", lambda a: np.zeros((2, len(a) // 2), complex), ValueError, "Expected a 1D complex array."),
        ("ifft", lambda a: np.zeros((len(a), 1), complex), ValueError, "Expected a 1D complex array."),
        ("fft", lambda a: np.zeros(len(a) - 1, complex), ValueError, None),
        ("ifft", lambda a: np.zeros(3, complex), ValueError, None),
        ("fft", lambda a: np.array(["x"] * len(a)), ValueError, None),
    ],
)
def test_numpy_failures_propagate(monkeypatch, tones, name, replacement, error, message):
    monkeypatch.setattr(np.fft, name, replacement)
    with pytest.raises(error) as caught:
        vmd(tones)
    if message is not None:
        assert str(caught.value) == message


def test_numpy_is_called_once_forward_and_once_per_mode(monkeypatch, tones):
    calls = []
    real_fft, real_ifft = np.fft.fft, np.fft.ifft

    def forward(a, *args, **kwargs):
        calls.append(("fft", a.dtype, a.shape, args, kwargs))
        return real_fft(a)

    def inverse(a, *args, **kwargs):
        calls.append(("ifft", a.dtype, a.shape, args, kwargs))
        return real_ifft(a)

    monkeypatch.setattr(np.fft, "fft", forward)
    monkeypatch.setattr(np.fft, "ifft", inverse)
    r = vmd(tones[:101], K=4, tol=-1.0, max_iter=30)
    assert r["meta"]["iterations"] == 29
    T = 200
    assert calls == [("fft", np.float64, (T,), (), {})] + [("ifft", np.complex128, (T,), (), {})] * 4


# ---------------------------------------------------------------- result layout


def test_result_layout(tones):
    r = vmd(tones, K=3)
    assert list(r) == ["modes", "omega", "components", "meta"]
    assert list(r["components"]) == ["modes"]
    assert list(r["meta"]) == ["method", "iterations", "omega"]
    meta = r["meta"]
    assert meta["method"] == "VMD_NATIVE"
    assert type(meta["iterations"]) is int and 1 <= meta["iterations"] <= 499
    assert type(meta["omega"]) is list and all(type(w) is float for w in meta["omega"])
    modes, omega, copy = r["modes"], r["omega"], r["components"]["modes"]
    for a, shape in ((modes, (3, 400)), (omega, (1, 3)), (copy, (3, 400))):
        assert a.dtype == np.float64 and a.shape == shape
        assert a.flags.c_contiguous and a.flags.owndata and a.flags.writeable
    assert omega[0].tolist() == meta["omega"]
    np.testing.assert_array_equal(copy, modes)
    assert not np.shares_memory(copy, modes)
    modes[:] = 0.0
    assert np.any(copy != 0.0)
    # The modes stay in index order with init=1 here, sit on the three tones and add up to the
    # series up to about the noise (standard deviation 0.1).
    assert meta["omega"] == pytest.approx([0.01, 0.12, 0.3], abs=0.005)
    assert np.sqrt(np.mean((copy.sum(axis=0) - tones) ** 2)) < 0.12


def test_accepts_lists_numpy_scalars_and_keywords(tones):
    a = vmd(tones, K=np.int64(2), DC=True, init=np.int32(1), max_iter=np.int16(40), seed=np.uint32(3))
    b = native.vmd_decompose(y=list(tones), alpha=2000, tau=0, K=2, DC=1, init=1, tol=1e-7, max_iter=40, seed=3)
    assert not differences(a, b)


def test_non_contiguous_input_is_read_in_order(tones):
    wide = np.repeat(tones, 2)
    np.testing.assert_array_equal(vmd(wide[::2])["modes"], vmd(tones)["modes"])


# ---------------------------------------------------------------- edge cases


@pytest.mark.parametrize("n", [4, 5, 9, 101])
def test_odd_length_drops_last_sample(n):
    y = multi_tone(n + 1)[:n]
    r = vmd(y, K=2)
    m = n - n % 2
    assert r["modes"].shape == (2, m)
    if n % 2:
        np.testing.assert_array_equal(r["modes"], vmd(y[:-1], K=2)["modes"])


@pytest.mark.parametrize("K", [0, -1, -(2**31)])
def test_nonpositive_K_means_one_mode(tones, K):
    r = vmd(tones, K=K)
    one = vmd(tones, K=1)
    assert r["modes"].shape == (1, 400) and r["omega"].shape == (1, 1)
    assert not differences(r, one)


@pytest.mark.parametrize("max_iter, done", [(0, 1), (1, 1), (2, 1), (-5, 1), (3, 2), (500, 499)])
def test_negative_tol_runs_until_the_iteration_cap(max_iter, done):
    r = vmd(multi_tone(16), K=2, tol=-1.0, max_iter=max_iter)
    assert r["meta"]["iterations"] == done


def test_the_cap_stops_a_run_that_has_not_converged(tones):
    # The change measure is never below 2^-52, so a smaller tolerance is never met.
    capped = vmd(tones, tol=1e-20, max_iter=20)
    assert capped["meta"]["iterations"] == 19
    # The run is deterministic and a prefix of a longer run: 19 more iterations change it.
    longer = vmd(tones, tol=1e-20, max_iter=40)
    assert longer["meta"]["iterations"] == 39
    assert not np.array_equal(capped["modes"], longer["modes"])
    np.testing.assert_array_equal(capped["modes"], vmd(tones, tol=-1.0, max_iter=20)["modes"])


@pytest.mark.parametrize("tol", [np.nan, np.inf, -np.inf, 4.0, 2.0, 1e300])
@pytest.mark.parametrize(
    "init, DC, start",
    [
        (1, 0, [0.0, 0.125, 0.25, 0.375]),
        (1, 1, [0.0, 0.125, 0.25, 0.375]),
        (0, 0, [0.0, 0.0, 0.0, 0.0]),
        (7, 0, [0.0, 0.0, 0.0, 0.0]),
    ],
)
def test_tolerance_that_cannot_move_skips_the_loop(tones, tol, init, DC, start):
    r = vmd(tones, K=4, DC=DC, init=init, tol=tol)
    assert r["meta"]["iterations"] == 0
    assert r["meta"]["omega"] == start
    assert r["omega"].tolist() == [start]
    assert not np.any(r["modes"])


def test_tolerance_one_still_enters_the_loop(tones):
    # 1 + 2^-52 is representable, so the loop runs; the change of the first sweep is large.
    assert vmd(tones, tol=1.0, max_iter=3)["meta"]["iterations"] == 2


def mt19937_start_frequencies(K, m, seed):
    raw = np.random.RandomState(seed).randint(0, 2**32, size=2 * K, dtype=np.uint32).astype(np.float64)
    u = (raw[0::2] + raw[1::2] * 2.0**32) * 2.0**-64
    low = np.log(1.0 / m)
    return sorted(float(np.exp(low + (-0.6931471805599453 - low) * v)) for v in u)


@pytest.mark.parametrize("K, n, seed", [(4, 400, 42), (9, 37, 0), (3, 4, 4294967295)])
def test_random_start_frequencies(K, n, seed):
    y = multi_tone(n)
    first = vmd(y, K=K, init=2, tol=np.nan, seed=seed)["meta"]["omega"]
    m = n - n % 2
    assert first == pytest.approx(mt19937_start_frequencies(K, m, seed), rel=1e-15, abs=0)
    assert first == sorted(first) and all(1.0 / m <= w <= 0.5 for w in first)
    # The generator is created afresh in every call, and seeded by `seed` only.
    assert vmd(y, K=K, init=2, tol=np.nan, seed=seed)["meta"]["omega"] == first
    assert vmd(y, K=K, init=2, tol=np.nan, seed=seed ^ 1)["meta"]["omega"] != first
    with_dc = vmd(y, K=K, DC=1, init=2, tol=np.nan, seed=seed)["meta"]["omega"]
    assert with_dc == [0.0] + first[1:]


def test_random_start_is_reproducible_through_the_iteration(tones):
    a, b = vmd(tones, init=2, seed=11), vmd(tones, init=2, seed=11)
    assert not differences(a, b)


@pytest.mark.parametrize("DC, init", [(0, 0), (0, 1), (1, 2)])
def test_zero_series_stops_after_one_sweep(DC, init):
    r = vmd(np.zeros(64), K=3, DC=DC, init=init, tol=EPS)
    assert r["meta"]["iterations"] == 1
    # Every mode is without power, so every centre frequency falls back to 0.
    assert r["meta"]["omega"] == [0.0, 0.0, 0.0]
    assert not np.any(r["modes"])


@pytest.mark.parametrize("DC", [1, -3, True])
def test_dc_pins_the_first_centre_frequency(tones, DC):
    free = vmd(tones + 5.0, K=3, DC=0)["meta"]["omega"]
    pinned = vmd(tones + 5.0, K=3, DC=DC)["meta"]["omega"]
    assert pinned[0] == 0.0 and free[0] > 0.0
    assert pinned[1:] == pytest.approx([0.12, 0.3], abs=0.01)


@pytest.mark.parametrize(
    "bad_sample, alpha, tau, done",
    [
        (np.nan, 2000.0, 0.0, 1),
        (np.inf, 2000.0, 0.1, 1),
        (None, np.nan, 0.0, 1),
        (None, -np.inf, 0.0, 1),
        # The first sweep still runs with a zero dual variable; the dual update then multiplies
        # by an infinite or NaN step (0 * inf is NaN even where the spectrum is zero), and the
        # second sweep's change is NaN, which stops the loop.
        (None, 2000.0, np.inf, 2),
        (None, 2000.0, np.nan, 2),
    ],
)
def test_non_finite_values_stop_the_loop(tones, bad_sample, alpha, tau, done):
    y = tones.copy()
    if bad_sample is not None:
        y[7] = bad_sample
    with np.errstate(invalid="ignore"):
        r = vmd(y, alpha, tau, tol=1e-7, max_iter=50)
    assert r["meta"]["iterations"] == done
    # Modes without finite power get no centre frequency.
    assert r["meta"]["omega"] == [0.0, 0.0, 0.0]


# ---------------------------------------------------------------- reference package

# vmdpy reconstructs its modes and reports its centre frequencies from the iterate before its
# last one, so ours is run for one iteration fewer (max_iter = its iteration count) to compare
# the same iterate. The signals keep power in every mode (vmdpy does not guard that case).
REFERENCE_CASES = {
    "three tones, even start": (multi_tone(1000, seed=1), 2000.0, 0.0, 3, 0, 1, 1e-7),
    "three tones, zero start": (multi_tone(1000, seed=2), 2000.0, 0.0, 3, 0, 0, 1e-7),
    "trend and season, DC": (
        0.004 * np.arange(801) + multi_tone(801, seed=3, freqs=(1 / 12, 0.25), amps=(1.0, 0.3)),
        1500.0,
        0.0,
        3,
        1,
        1,
        1e-8,
    ),
    "close tones, dual ascent": (multi_tone(600, seed=4, freqs=(0.05, 0.08, 0.2)), 5000.0, 0.05, 3, 0, 1, 1e-7),
    "negative alpha, whole spectrum": (
        multi_tone(500, seed=5, freqs=(0.02, 0.4), amps=(1.0, 0.7)),
        -0.5,
        0.0,
        2,
        0,
        1,
        1e-7,
    ),
    "four modes, noisy": (
        multi_tone(2000, seed=6, freqs=(0.003, 0.04, 0.11, 0.37), amps=(2, 1, 0.7, 0.4), noise=0.3),
        2000.0,
        0.0,
        4,
        0,
        1,
        1e-7,
    ),
}


@pytest.mark.parametrize("case", list(REFERENCE_CASES))
def test_agrees_with_vmdpy(case):
    vmdpy = pytest.importorskip("vmdpy")
    y, alpha, tau, K, DC, init, tol = REFERENCE_CASES[case]
    u, _, omega_history = vmdpy.VMD(y, alpha, tau, K, DC, init, tol)
    their_iterations = omega_history.shape[0]
    assert 3 <= their_iterations <= 499
    r = vmd(y, alpha, tau, K, DC, init, tol, max_iter=their_iterations)
    assert r["meta"]["iterations"] == their_iterations - 1
    scale = np.max(np.abs(u))
    assert np.max(np.abs(r["modes"] - u)) <= 1e-9 * scale
    np.testing.assert_allclose(r["omega"][0], omega_history[-1], rtol=1e-9, atol=1e-12)
    # Run to its own convergence, ours stops where vmdpy stopped.
    assert vmd(y, alpha, tau, K, DC, init, tol)["meta"]["iterations"] == their_iterations
