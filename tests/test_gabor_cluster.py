"""gabor_cluster_decompose against a NumPy reference written here, its errors and edge cases."""

import numpy as np
import pytest

import _ostrel_native as native

F32 = np.float32
WIN, HOP, NFFT = 32, 8, 32
WINDOW = 0.2 + 0.8 * np.hanning(WIN)
STFT_PARAMS = "Gabor STFT requires win_len > 0, hop > 0, and n_fft >= win_len."
CENTROIDS_SHAPE = "Gabor centroids must have shape (n_clusters, 3)."
MU_SIGMA_SHAPE = "Gabor mu and sigma must have shape (3,)."
NO_CENTROID = "Gabor model must contain at least one centroid."


def reference_istft(Z, length, window=WINDOW, win_len=WIN, hop=HOP, n_fft=NFFT):
    acc = np.zeros(length + win_len)
    wsum = np.zeros(length + win_len)
    frames = np.fft.irfft(Z.astype(np.complex128), n=n_fft, axis=1)[:, :win_len]
    for f, frame in enumerate(frames):
        start = f * hop
        span = max(0, min(win_len, length + win_len - start))
        acc[start : start + span] += frame[:span] * window[:span]
        wsum[start : start + span] += window[:span] ** 2
    ok = wsum[:length] > 1e-12
    return np.where(ok, acc[:length] / np.where(ok, wsum[:length], 1.0), 0.0)


def reference_decompose(
    x, centroids, mu, sigma, use_log_amp, max_clusters=-1, thr=0.08, window=WINDOW, win_len=WIN, hop=HOP, n_fft=NFFT
):
    """Labels from float32 features and float64 squared distances, then one masked inverse per
    cluster. The spectrum itself comes from the module (its agreement with numpy.fft is tested
    separately), so that labels are compared on identical amplitudes."""
    centroids, mu, sigma = (np.asarray(a, F32) for a in (centroids, mu, sigma))
    Z = native.gabor_stft_rfft(x, win_len, hop, n_fft, window)
    T, F = Z.shape
    scale = np.where(np.abs(sigma) > F32(1e-12), sigma, F32(1.0))
    tau = np.zeros(T, F32) if T == 1 else np.arange(T, dtype=F32) / F32(T - 1)
    phi = np.zeros(F, F32) if F < 2 else np.arange(F, dtype=F32) / F32(F - 1)
    amp = np.hypot(Z.real, Z.imag)
    feature = np.log1p(amp) if use_log_amp else amp
    z0 = (tau - mu[0]) / scale[0]
    z1 = (phi - mu[1]) / scale[1]
    z2 = (feature - mu[2]) / scale[2]
    d0 = (z0[:, None, None] - centroids[:, 0]).astype(np.float64)
    d1 = (z1[None, :, None] - centroids[:, 1]).astype(np.float64)
    d2 = (z2[:, :, None] - centroids[:, 2]).astype(np.float64)
    distance = (d0 * d0 + d1 * d1) + d2 * d2
    labels = np.argmin(np.where(np.isnan(distance), np.inf, distance), axis=2)
    n_clusters = len(centroids)
    energy = np.bincount(labels.ravel(), weights=(amp.astype(np.float64) ** 2).ravel(), minlength=n_clusters)
    if max_clusters < 0 or max_clusters >= n_clusters:
        selected = set(range(n_clusters))
    else:
        selected = set(np.argsort(-energy, kind="stable")[:max_clusters].tolist())
    n = len(x)
    trend, season, components = np.zeros(n), np.zeros(n), {}
    for c in range(n_clusters):
        if c not in selected or not (labels == c).any():
            continue
        comp = reference_istft(np.where(labels == c, Z, 0), n, window, win_len, hop, n_fft)
        centre = float(F32(np.float64(centroids[c, 1]) * scale[1] + mu[1]))
        if thr >= centre:
            trend += comp
        else:
            season += comp
        components[f"Cluster_{c}"] = comp
    return dict(
        trend=trend, season=season, residual=x - (trend + season), components=components, labels=labels, energy=energy
    )


@pytest.fixture
def series():
    rng = np.random.default_rng(11)
    t = np.arange(600)
    return 0.01 * t + np.sin(2 * np.pi * t / 12) + 0.4 * np.sin(2 * np.pi * t / 5) + 0.2 * rng.standard_normal(t.size)


@pytest.fixture
def model():
    rng = np.random.default_rng(5)
    centroids = rng.uniform(-1.5, 1.5, (6, 3)).astype(F32)
    centroids[0, 1] = -1.8  # a low-frequency centroid for the trend
    return centroids, np.array([0.5, 0.5, 2.0], F32), np.array([0.3, 0.3, 1.5], F32)


def assert_matches_reference(result, want, atol=1e-9):
    assert list(result) == ["trend", "season", "residual", "components", "meta"]
    assert list(result["components"]) == list(want["components"])
    for key, comp in want["components"].items():
        np.testing.assert_allclose(result["components"][key], comp, rtol=0, atol=atol)
    for key in ("trend", "season", "residual"):
        assert result[key].dtype == np.float64 and result[key].flags.owndata
        np.testing.assert_allclose(result[key], want[key], rtol=0, atol=atol)
    assert result["meta"]["used_clusters"] == [int(k.split("_")[1]) for k in want["components"]]


# --- errors -----------------------------------------------------------------------------------

C1 = np.zeros((1, 3), F32)
V3 = np.ones(3, F32)


@pytest.mark.parametrize(
    "x, centroids, mu, sigma, win_len, window, message",
    [
        (np.ones((4, 4)), np.zeros(3), V3, V3, 0, WINDOW, "Input series must be a 1D float64 array."),
        (np.ones(64), np.zeros(3), np.ones(2), V3, 0, WINDOW, CENTROIDS_SHAPE),  # centroids before mu
        (np.ones(64), np.zeros((2, 2)), V3, V3, WIN, WINDOW, CENTROIDS_SHAPE),
        (np.ones(64), np.zeros((2, 3, 1)), V3, V3, WIN, WINDOW, CENTROIDS_SHAPE),
        (np.ones(64), np.zeros((0, 3)), np.ones(2), V3, WIN, WINDOW, MU_SIGMA_SHAPE),  # mu before emptiness
        (np.ones(64), C1, V3, np.ones((3, 1)), WIN, WINDOW, MU_SIGMA_SHAPE),
        (np.ones(64), np.zeros((0, 3)), V3, V3, 0, WINDOW, NO_CENTROID),  # model before parameters
        (np.ones(64), C1, V3, V3, 0, WINDOW, STFT_PARAMS),
        (np.ones(64), C1, V3, V3, WIN + 1, WINDOW, STFT_PARAMS),  # n_fft < win_len
        (np.ones(64), C1, V3, V3, WIN, np.ones((WIN, 1)), "Gabor window must be 1D."),
        (np.ones(64), C1, V3, V3, WIN, np.ones(WIN - 1), "Gabor window length must match win_len."),
    ],
)
def test_errors(x, centroids, mu, sigma, win_len, window, message):
    with pytest.raises(ValueError) as info:
        native.gabor_cluster_decompose(x, centroids, mu, sigma, win_len, HOP, NFFT, window, False)
    assert str(info.value) == message


# --- main path --------------------------------------------------------------------------------


@pytest.mark.parametrize("use_log_amp", [False, True])
def test_matches_numpy_reference(series, model, use_log_amp):
    result = native.gabor_cluster_decompose(series, *model, WIN, HOP, NFFT, WINDOW, use_log_amp)
    want = reference_decompose(series, *model, use_log_amp)
    assert len(want["components"]) >= 3 and want["trend"].any() and want["season"].any()
    assert_matches_reference(result, want)
    assert result["meta"] == {
        "method": "GABOR_CLUSTER_NATIVE",
        "n_clusters": 6,
        "used_clusters": result["meta"]["used_clusters"],
        "max_clusters": None,
    }
    np.testing.assert_allclose(result["trend"] + result["season"] + result["residual"], series, atol=1e-12)


def test_odd_direct_length_and_non_power_of_two_window(series, model):
    window = 0.3 + np.hanning(30)
    result = native.gabor_cluster_decompose(series, *model, 30, 10, 45, window, True)
    want = reference_decompose(series, *model, True, window=window, win_len=30, hop=10, n_fft=45)
    assert_matches_reference(result, want)


@pytest.mark.parametrize("max_clusters, meta", [(-1, None), (-7, None), (0, 0), (2, 2), (6, 6), (9, 9)])
def test_max_clusters_selects_by_raw_energy(series, model, max_clusters, meta):
    result = native.gabor_cluster_decompose(series, *model, WIN, HOP, NFFT, WINDOW, True, max_clusters)
    want = reference_decompose(series, *model, True, max_clusters)
    assert_matches_reference(result, want)
    assert result["meta"]["max_clusters"] == meta and result["meta"]["n_clusters"] == 6
    if max_clusters == 0:
        assert result["components"] == {} and result["meta"]["used_clusters"] == []
        assert not result["trend"].any() and not result["season"].any()
        np.testing.assert_array_equal(result["residual"], series)


def test_energy_for_selection_is_the_raw_amplitude_even_with_log_features():
    # A loud short burst at the end against a long noisy stretch: by raw energy the burst's
    # cluster wins, by summed log amplitudes the noise's cluster would.
    rng = np.random.default_rng(2)
    t = np.arange(2000)
    x = rng.standard_normal(t.size)
    x[1970:] += 100.0 * np.sin(2 * np.pi * t[1970:] / 4)
    centroids = np.array([[0.9, 0.0, 0.0], [1.0, 0.0, 0.0]], F32)  # frames before / after 95 % of the time
    mu, sigma = np.zeros(3, F32), np.array([1.0, 1.0, 1e6], F32)
    want = reference_decompose(x, centroids, mu, sigma, True, 1)
    labels, amp = want["labels"], np.abs(native.gabor_stft_rfft(x, WIN, HOP, NFFT, WINDOW))
    log_energy = np.bincount(labels.ravel(), weights=np.log1p(amp).ravel().astype(float), minlength=2)
    assert np.argmax(want["energy"]) == 1 and np.argmax(log_energy) == 0
    result = native.gabor_cluster_decompose(x, centroids, mu, sigma, WIN, HOP, NFFT, WINDOW, True, 1)
    assert result["meta"]["used_clusters"] == [1]
    assert_matches_reference(result, want)


# --- edge cases -------------------------------------------------------------------------------


def test_one_centroid_resynthesises_the_whole_spectrum(series):
    result = native.gabor_cluster_decompose(
        series, np.zeros((1, 3)), np.zeros(3), np.ones(3), WIN, HOP, NFFT, WINDOW, False
    )
    Z = native.gabor_stft_rfft(series, WIN, HOP, NFFT, WINDOW)
    assert list(result["components"]) == ["Cluster_0"] and result["meta"]["used_clusters"] == [0]
    np.testing.assert_array_equal(
        result["components"]["Cluster_0"], native.gabor_istft_rfft(Z, WIN, HOP, NFFT, WINDOW, len(series))
    )


def test_empty_clusters_and_ties_go_to_the_lower_index(series, model):
    centroids, mu, sigma = model
    # Row 2 repeats row 1 (every tie goes to 1) and row 3 is far from every bin.
    centroids = np.vstack([centroids[:2], centroids[1:2], [[0, 0, 1e6]], centroids[2:]]).astype(F32)
    result = native.gabor_cluster_decompose(series, centroids, mu, sigma, WIN, HOP, NFFT, WINDOW, False)
    used = result["meta"]["used_clusters"]
    assert 1 in used and 2 not in used and 3 not in used and result["meta"]["n_clusters"] == 8
    assert "Cluster_2" not in result["components"] and "Cluster_3" not in result["components"]
    assert_matches_reference(result, reference_decompose(series, centroids, mu, sigma, False))


@pytest.mark.parametrize("sigma", [[0, 0, 0], [1e-13, 1, 1], [-1e-13, 0, 1]])
def test_zero_sigma_leaves_features_unscaled(series, model, sigma):
    centroids, mu, _ = model
    sigma = np.asarray(sigma, F32)
    unit = np.where(np.abs(sigma) > F32(1e-12), sigma, F32(1.0))
    got = native.gabor_cluster_decompose(series, centroids, mu, sigma, WIN, HOP, NFFT, WINDOW, False)
    want = native.gabor_cluster_decompose(series, centroids, mu, unit, WIN, HOP, NFFT, WINDOW, False)
    assert got["meta"]["used_clusters"] == want["meta"]["used_clusters"]
    for key in ("trend", "season", "residual"):
        np.testing.assert_array_equal(got[key], want[key])


def test_series_shorter_than_the_window_has_one_frame_at_time_zero(model):
    centroids, mu, sigma = model
    x = np.sin(np.arange(20.0))
    result = native.gabor_cluster_decompose(x, centroids, mu, sigma, WIN, HOP, NFFT, WINDOW, False)
    assert_matches_reference(result, reference_decompose(x, centroids, mu, sigma, False))


def test_empty_series(model):
    result = native.gabor_cluster_decompose(np.array([]), *model, WIN, HOP, NFFT, WINDOW, False)
    for key in ("trend", "season", "residual"):
        assert result[key].shape == (0,)
    assert result["components"] and all(c.shape == (0,) for c in result["components"].values())


def test_threshold_one_sends_everything_to_the_trend(series):
    centroids = np.array([[0, -1, 0], [0, 0, 0], [0, 1, 0]], F32)
    mu, sigma = np.array([0.5, 0.5, 0.5], F32), np.array([1, 0.5, 1], F32)  # de-standardised 0, 0.5, 1
    result = native.gabor_cluster_decompose(
        series, centroids, mu, sigma, WIN, HOP, NFFT, WINDOW, False, trend_freq_thr=1.0
    )
    assert len(result["components"]) == 3 and not result["season"].any()
    default = native.gabor_cluster_decompose(series, centroids, mu, sigma, WIN, HOP, NFFT, WINDOW, False)
    np.testing.assert_array_equal(default["trend"], default["components"]["Cluster_0"])


def test_nan_distances_never_win():
    # A NaN amplitude feature makes every distance of those bins NaN: they go to centroid 0.
    x = np.zeros(64)
    x[40] = np.nan
    centroids = np.array([[5, 5, 5], [0, 0, 0]], F32)
    result = native.gabor_cluster_decompose(
        x, centroids, np.zeros(3, F32), np.ones(3, F32), 16, 16, 16, np.ones(16), False
    )
    assert result["meta"]["used_clusters"] == [0, 1]
    assert np.isnan(result["components"]["Cluster_0"][32:48]).all()
    assert not np.isnan(result["components"]["Cluster_1"]).any()
