"""examples/train_cluster_model.py: its features are the ones gabor_cluster_decompose computes, and
a model it trains on synthetic series decomposes a held-out series into its known parts."""

import sys
from pathlib import Path

import numpy as np
import pytest

import _ostrel_native as native

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "examples"))

from train_cluster_model import (  # noqa: E402
    N_FFT,
    WIN_LEN,
    WINDOW,
    bin_features,
    centre_series,
    decompose,
    synthetic_monthly,
    train_cluster_model,
    train_monthly_model,
)


@pytest.mark.parametrize(
    "n, win_len, hop, n_fft, use_log_amp",
    [(300, 48, 3, 48, True), (257, 32, 5, 40, False), (20, 32, 4, 33, True)],  # the last: one frame
)
def test_features_are_the_functions_own(n, win_len, hop, n_fft, use_log_amp):
    # A model that uses every feature: the function's components are the inverse transforms of
    # the bins each centroid wins, so labels from our features must give the same bits.
    rng = np.random.default_rng(n)
    x = np.cumsum(rng.normal(size=n)) + np.sin(np.arange(n) / 3.0)
    window = np.hamming(win_len)
    features, energy = bin_features(x, win_len, hop, n_fft, window, use_log_amp)
    mu = features.mean(axis=0).astype(np.float32)
    sigma = (features.std(axis=0) + 0.1).astype(np.float32)
    centroids = ((features[rng.choice(len(features), 4, replace=False)] - mu) / sigma).astype(np.float32)

    z = (features - mu) / sigma  # float32, as the function standardises
    distances = (((z[:, None, :] - centroids[None]).astype(np.float64)) ** 2).sum(axis=2)
    labels = distances.argmin(axis=1)
    Z = native.gabor_stft_rfft(x, win_len, hop, n_fft, window)
    assert features.dtype == np.float32 and features.shape == (Z.size, 3)
    np.testing.assert_allclose(energy, np.abs(Z.astype(np.complex128)).ravel() ** 2, rtol=1e-6)

    r = native.gabor_cluster_decompose(x, centroids, mu, sigma, win_len, hop, n_fft, window, use_log_amp)
    assert r["meta"]["used_clusters"] == sorted(set(labels.tolist()))
    for c in r["meta"]["used_clusters"]:
        masked = np.where(labels.reshape(Z.shape) == c, Z, 0).astype(np.complex64)
        expected = native.gabor_istft_rfft(masked, win_len, hop, n_fft, window, n)
        np.testing.assert_array_equal(r["components"][f"Cluster_{c}"], expected)


@pytest.fixture(scope="module")
def model():
    return train_monthly_model(n_series=10)


def test_model_has_the_functions_dtypes_and_shapes(model):
    centroids, mu, sigma = model
    for array, shape in ((centroids, (5, 3)), (mu, (3,)), (sigma, (3,))):
        assert array.dtype == np.float32 and array.shape == shape and array.flags.c_contiguous
    frequencies = centroids[:, 1] * sigma[1] + mu[1]
    assert np.all(np.diff(frequencies) > 0)  # ordered by frequency, lowest first
    # Energy puts centroids on the trend (0), the yearly cycle (bin 4 of 24) and its harmonic (8).
    assert np.min(np.abs(frequencies - 0.0)) < 0.01
    assert np.min(np.abs(frequencies - 4 / 24)) < 0.01
    assert np.min(np.abs(frequencies - 8 / 24)) < 0.02


@pytest.mark.parametrize("seed", [10_000, 10_001, 10_002])
def test_held_out_series_decomposes_into_its_known_parts(model, seed):
    y, trend, season = synthetic_monthly(seed)
    got_trend, got_season, r = decompose(y, model)
    inner = slice(24, -24)  # where the transform's first and last frames do not reach

    def rms(a):
        return float(np.sqrt(np.mean(a[inner] ** 2)))

    assert rms(got_trend - trend) < 0.25
    assert rms(got_season - season) < 0.45
    assert len(r["meta"]["used_clusters"]) == 4  # the broadband rest is left in the residual


def test_a_model_that_ignores_frequency_is_refused():
    x = centre_series(synthetic_monthly(0, n=300))[0]
    with pytest.raises(ValueError, match="frequency weight"):
        train_cluster_model(x, WIN_LEN, 3, N_FFT, WINDOW, weights=(1.0, 0.0, 1.0))
