"""Demo section: the Gabor spectrogram and a cluster decomposition with a model fitted here.

The model is a small k-means clustering (NumPy only) of the spectrogram's bins in standardised
(time, frequency, log amplitude) space; the time feature is given a wide scale so that clusters
follow frequency and strength rather than cutting the record into periods. The most energetic
clusters are resynthesised; low-frequency ones form the trend, the others the season.
"""

from __future__ import annotations

import numpy as np

import _ostrel_native as native
from demo_common import DemoResult, timed

CLUSTERS = 6
KEEP = 3  # clusters resynthesised, by energy; the weaker ones stay in the residual
TIME_SCALE = 10.0  # how much wider than its spread the time feature is scaled


def features(Z):
    """(time, frequency, log amplitude) of every bin, as the kernel forms them (float32)."""
    T, F = Z.shape
    tau = np.zeros(T, np.float32) if T == 1 else np.arange(T, dtype=np.float32) / np.float32(T - 1)
    phi = np.arange(F, dtype=np.float32) / np.float32(F - 1)
    amp = np.log1p(np.abs(Z))
    return np.stack(np.broadcast_arrays(tau[:, None], phi[None, :], amp), axis=-1).reshape(-1, 3)


def fit_kmeans(points, k, iterations=50, seed=0):
    """Plain Lloyd iterations from a k-means++ start."""
    rng = np.random.default_rng(seed)
    centres = [points[rng.integers(len(points))]]
    for _ in range(1, k):
        d = np.min(((points[:, None, :] - np.array(centres)[None]) ** 2).sum(axis=2), axis=1)
        centres.append(points[rng.choice(len(points), p=d / d.sum())])
    centres = np.array(centres)
    for _ in range(iterations):
        labels = np.argmin(((points[:, None, :] - centres[None]) ** 2).sum(axis=2), axis=1)
        moved = np.array([points[labels == c].mean(axis=0) if (labels == c).any() else centres[c] for c in range(k)])
        if np.allclose(moved, centres):
            break
        centres = moved
    return centres


def results(series, period):
    win_len = n_fft = 4 * period
    # A hop that divides len - win_len leaves no uncovered tail on the bundled record.
    hop = next(h for h in range(period // 4, 0, -1) if (len(series) - win_len) % h == 0)
    # Hamming: no zero or tiny end weights, so the single frames at the two ends are divided by
    # a fair window energy.
    window = np.hamming(win_len)

    # The level (about 340 ppm) would swamp every low bin through the window's leakage; the series
    # is analysed about its mean, which goes back into the trend.
    level = float(np.mean(series))
    centred = series - level
    Z, stft_seconds = timed(lambda: native.gabor_stft_rfft(centred, win_len, hop, n_fft, window))
    points = features(Z)
    mu = points.mean(axis=0).astype(np.float32)
    sigma = points.std(axis=0).astype(np.float32)
    sigma[0] *= TIME_SCALE
    centroids = fit_kmeans((points - mu) / sigma, CLUSTERS).astype(np.float32)

    r, seconds = timed(
        lambda: native.gabor_cluster_decompose(centred, centroids, mu, sigma, win_len, hop, n_fft, window, True, KEEP)
    )
    used = r["meta"]["used_clusters"]
    centre_freq = centroids[:, 1] * sigma[1] + mu[1]
    periods = [f"{(n_fft / (f * (Z.shape[1] - 1))) if f > 0 else np.inf:.1f}" for f in centre_freq[used]]

    def spectrogram(ax):
        span = (len(Z) - 1) * hop + win_len
        ax.imshow(
            np.log1p(np.abs(Z)).T,
            aspect="auto",
            origin="lower",
            cmap="magma",
            extent=[win_len / 2, span - win_len / 2, 0.0, 0.5],
        )
        ax.set_ylabel("cycles / sample", fontsize=8)
        ax.set_xlim(0, len(series))

    notes = (
        f"k-means {CLUSTERS} clusters, kept {used} (centre periods {', '.join(periods)} samples); "
        f"STFT {Z.shape[0]}x{Z.shape[1]} in {stft_seconds * 1e3:.2f} ms"
    )
    return [
        DemoResult(
            "Gabor clusters",
            seconds,
            r["trend"] + level,
            r["season"],
            r["residual"],
            notes,
            extra_panels=[("spectrogram log(1 + |Z|)", spectrogram)],
        )
    ]
