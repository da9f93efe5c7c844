"""examples/train_cluster_model.py: its features are the ones gabor_cluster_decompose computes, a
model it trains on synthetic series decomposes a held-out series into its known parts, and its
command line trains a model for the periods and frames it is given and saves it where it is told."""

import re
import subprocess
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
    synthetic_series,
    train_cluster_model,
    train_model,
    train_monthly_model,
)

TRAINER = ROOT / "examples" / "train_cluster_model.py"
# A printed number that is zero but for its sign: "-0.", "-0.00", not "-0.01".
NEGATIVE_ZERO = re.compile(r"-0\.0*(?![0-9])")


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


@pytest.mark.parametrize(
    "periods, frames",
    [((1,), {}), ((), {}), ((24,), {"win_len": 96, "n_fft": 64}), ((24,), {"hop": 0})],
    ids=["period below 2", "no period", "n_fft below win_len", "zero hop"],
)
def test_a_period_or_frame_the_function_cannot_use_is_refused(periods, frames):
    with pytest.raises(ValueError, match="periods must|the frames need"):
        train_model(periods, n_series=1, **frames)


def run_trainer(*options, cwd):
    done = subprocess.run(
        [sys.executable, str(TRAINER), *options], cwd=cwd, capture_output=True, text=True, timeout=300
    )
    assert done.returncode == 0, done.stderr
    assert not NEGATIVE_ZERO.search(done.stdout), done.stdout
    return done.stdout


def test_help_lists_the_options_and_trains_nothing(tmp_path):
    printed = run_trainer("--help", cwd=tmp_path)
    assert printed.startswith("usage:")
    for option in ("--period", "--win-len", "--hop", "--n-fft", "--window", "--clusters", "--out"):
        assert option in printed
    assert "np.load" in printed  # how to load what --out writes
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "options, expected",
    [
        ((), "centroid frequencies, cycles per year: 0.00, 0.25, 1.00, 2.05, 4.72"),
        (("--compare",), "frequency only, energy-weighted, k=5, 4 kept       0.11    0.23       0.05    0.24"),
    ],
    ids=["default run", "--compare"],
)
def test_monthly_runs_print_no_negative_zeros(tmp_path, options, expected):
    # The monthly model's lowest centroid lies a rounding error below 0, which once printed "-0.".
    printed = run_trainer(*options, cwd=tmp_path)
    assert expected in printed


def test_hourly_model_from_the_command_line_loads_back_and_decomposes(tmp_path):
    out = tmp_path / "hourly.npz"
    printed = run_trainer(
        "--period", "24", "168", "--win-len", "1344", "--hop", "336", "--series", "6", "--test-series", "2",
        "--out", str(out), cwd=tmp_path,
    )  # fmt: skip
    assert f"model written to {out}" in printed
    assert "periods 24, 168: 7 clusters, frames of 1344 every 336 (n_fft 1344)" in printed

    with np.load(out) as saved:  # the one-liner the trainer's help and docs/gabor.md give
        model = dict(saved)
    for name, shape in (("centroids", (7, 3)), ("mu", (3,)), ("sigma", (3,))):
        assert model[name].dtype == np.float32 and model[name].shape == shape
    np.testing.assert_array_equal(model["window"], np.hamming(1344))
    assert model["periods"].tolist() == [24, 168] and int(model["max_clusters"]) == 6
    # Centroids on the daily line (bin 56 of 672) and near the weekly one (bin 8), and the trend's
    # threshold between the zero frequency and the week.
    bins = (model["centroids"][:, 1] * model["sigma"][1] + model["mu"][1]) * 672
    assert np.min(np.abs(bins - 56)) < 0.5 and np.min(np.abs(bins - 8)) < 2
    assert 0 < float(model["trend_freq_thr"]) * 672 < 8

    # A held-out hourly series, decomposed as the docs' call does it.
    y, trend, season = synthetic_series(20_000, (24, 168), n=8 * 1344)
    r = native.gabor_cluster_decompose(
        y - y.mean(), model["centroids"], model["mu"], model["sigma"], int(model["win_len"]), 336,
        int(model["n_fft"]), model["window"], True, int(model["max_clusters"]), float(model["trend_freq_thr"]),
    )  # fmt: skip
    inner = slice(672, -672)
    assert np.sqrt(np.mean((r["trend"] + y.mean() - trend)[inner] ** 2)) < 0.2
    assert np.sqrt(np.mean((r["season"] - season)[inner] ** 2)) < 0.6
