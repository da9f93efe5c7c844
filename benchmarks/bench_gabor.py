"""Gabor STFT, inverse STFT and cluster decomposition against SciPy's ShortTimeFFT, bare
scipy.fft transforms of the same frames, and a vectorised NumPy/SciPy pipeline computing the same
decomposition."""

from __future__ import annotations

import numpy as np
import scipy.fft
from numpy.lib.stride_tricks import sliding_window_view
from scipy.signal import ShortTimeFFT

import _ostrel_native as native
from harness import Case

N_STFT = 1_000_000
HOP = 128
N_LENGTHS = 400_000
# Lengths users pick that are not powers of two: a week of hours, a year of days, a second of
# milliseconds, a day of minutes, and a prime.
EVERYDAY_LENGTHS = (168, 365, 1000, 1440, 1801)
N_CLUSTER = 100_000
# (win_len = n_fft, hop): a power of two and an everyday length.
CLUSTER_SHAPES = ((128, 32), (250, 50))


def test_series(n, seed=0):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    return 0.001 * t + np.sin(2 * np.pi * t / 365.0) + 0.5 * np.sin(2 * np.pi * t / 7.0) + 0.3 * rng.standard_normal(n)


def stft_cases():
    x = test_series(N_STFT)
    out = []
    for n_fft, goal in ((512, 1.0), (500, 1.0)):
        window = np.hanning(n_fft)
        # SciPy configured as our framing: no padding at either end, no scaling, no phase shift,
        # slice p starting at sample p * hop.
        sft = ShortTimeFFT(window, HOP, fs=1.0, fft_mode="onesided", mfft=n_fft, scale_to=None, phase_shift=None)
        frames = (len(x) - n_fft) // HOP + 1

        def scipy_stft(sft=sft, frames=frames):
            return sft.stft(x, p0=0, p1=frames, k_offset=sft.m_num_mid)

        Z = native.gabor_stft_rfft(x, n_fft, HOP, n_fft, window)
        # SciPy's inverse needs the slices that reach both ends (a few more than ours: 0.05 %).
        Z_scipy = sft.stft(x)

        def scipy_istft(sft=sft, Z_scipy=Z_scipy):
            return sft.istft(Z_scipy, k1=len(x))

        path = "radix-2" if n_fft == 512 else "mixed radix"
        repeats = 5
        out.append(
            Case(
                f"gabor_stft_rfft N={N_STFT:,} n_fft={n_fft} hop={HOP} ({path})",
                lambda n_fft=n_fft, window=window: native.gabor_stft_rfft(x, n_fft, HOP, n_fft, window),
                {"scipy ShortTimeFFT.stft": (scipy_stft, goal)},
                repeats=repeats,
            )
        )
        out.append(
            Case(
                f"gabor_istft_rfft N={N_STFT:,} n_fft={n_fft} hop={HOP} ({path})",
                lambda n_fft=n_fft, window=window, Z=Z: native.gabor_istft_rfft(Z, n_fft, HOP, n_fft, window, len(x)),
                {"scipy ShortTimeFFT.istft": (scipy_istft, goal)},
                repeats=repeats,
            )
        )
    return out


def everyday_length_cases():
    x = test_series(N_LENGTHS, seed=1)
    out = []
    for n_fft in EVERYDAY_LENGTHS:
        hop = n_fft // 4
        window = np.hanning(n_fft)
        sft = ShortTimeFFT(window, hop, fs=1.0, fft_mode="onesided", mfft=n_fft, scale_to=None, phase_shift=None)
        frames = (len(x) - n_fft) // hop + 1

        def scipy_stft(sft=sft, frames=frames):
            return sft.stft(x, p0=0, p1=frames, k_offset=sft.m_num_mid)

        out.append(
            Case(
                f"gabor_stft_rfft N={N_LENGTHS:,} n_fft={n_fft} hop={hop}",
                lambda n_fft=n_fft, hop=hop, window=window: native.gabor_stft_rfft(x, n_fft, hop, n_fft, window),
                {"scipy ShortTimeFFT.stft": (scipy_stft, 0.5)},
                repeats=5,
            )
        )
    return out


def bare_transform_cases():
    """Against a bare scipy.fft call over the same frames, already cut and windowed, in one array:
    no framing, no windowing, no overlap-add, and half the arithmetic of a complex transform."""
    n_fft = 512
    x = test_series(N_STFT)
    window = np.hanning(n_fft)
    frames = np.ascontiguousarray(sliding_window_view(x, n_fft)[::HOP] * window)
    Z = native.gabor_stft_rfft(x, n_fft, HOP, n_fft, window)
    Z128 = Z.astype(np.complex128)
    return [
        Case(
            f"gabor_stft_rfft N={N_STFT:,} n_fft={n_fft} hop={HOP} Hann",
            lambda: native.gabor_stft_rfft(x, n_fft, HOP, n_fft, window),
            {"bare scipy.fft.rfft of the windowed frames": (lambda: scipy.fft.rfft(frames, axis=1), 1.2)},
            repeats=9,
        ),
        Case(
            f"gabor_istft_rfft N={N_STFT:,} n_fft={n_fft} hop={HOP} Hann",
            lambda: native.gabor_istft_rfft(Z, n_fft, HOP, n_fft, window, len(x)),
            {"bare scipy.fft.irfft of the frames (complex128)": (lambda: scipy.fft.irfft(Z128, n=n_fft, axis=1), 1.3)},
            repeats=9,
        ),
    ]


def standardised_features(Z, use_log_amp):
    T, F = Z.shape
    tau = np.zeros(T, np.float32) if T == 1 else np.arange(T, dtype=np.float32) / np.float32(T - 1)
    phi = np.arange(F, dtype=np.float32) / np.float32(F - 1)
    amp = np.abs(Z)
    a = np.log1p(amp) if use_log_amp else amp
    return np.stack(np.broadcast_arrays(tau[:, None], phi[None, :], a), axis=-1).reshape(-1, 3)


def fit_model(x, window, hop, k=8, iterations=10):
    """A small k-means model on the standardised features (set-up, not timed)."""
    win = len(window)
    Z = native.gabor_stft_rfft(x, win, hop, win, window)
    features = standardised_features(Z, True)
    mu, sigma = features.mean(axis=0), features.std(axis=0)
    z = (features - mu) / sigma
    rng = np.random.default_rng(1)
    centroids = z[rng.choice(len(z), k, replace=False)]
    for _ in range(iterations):
        labels = np.argmin(((z[:, None, :] - centroids[None]) ** 2).sum(axis=2), axis=1)
        for c in range(k):
            if (labels == c).any():
                centroids[c] = z[labels == c].mean(axis=0)
    return centroids.astype(np.float32), mu.astype(np.float32), sigma.astype(np.float32)


def numpy_cluster_decompose(x, centroids, mu, sigma, window, hop, use_log_amp=True, trend_freq_thr=0.08):
    """The same decomposition, vectorised: rfft of all frames, broadcast distances, and one irfft
    plus a shifted-slice overlap-add per cluster (hop divides win_len)."""
    win = len(window)
    frames = sliding_window_view(x, win)[::hop] * window
    Z = np.fft.rfft(frames, axis=1).astype(np.complex64)
    T, F = Z.shape
    scale = np.where(np.abs(sigma) > np.float32(1e-12), sigma, np.float32(1.0))
    z = (standardised_features(Z, use_log_amp) - mu) / scale
    d = ((z[:, None, :] - centroids[None]).astype(np.float64) ** 2).sum(axis=2)
    labels = np.argmin(d, axis=1).reshape(T, F)
    energy = np.bincount(labels.ravel(), weights=(np.abs(Z).astype(np.float64) ** 2).ravel(), minlength=len(centroids))
    span = (T - 1) * hop + win

    def overlap_add(frames_):
        acc = np.zeros(span)
        for k in range(win // hop):
            acc[k * hop : k * hop + T * hop] += frames_[:, k * hop : (k + 1) * hop].ravel()
        return acc

    wsum = overlap_add(np.broadcast_to(window * window, (T, win)))
    safe = np.where(wsum > 1e-12, wsum, 1.0)
    n = len(x)
    trend, season, components = np.zeros(n), np.zeros(n), {}
    for c in range(len(centroids)):
        mask = labels == c
        if not mask.any():
            continue
        frames_c = np.fft.irfft(np.where(mask, Z, 0), n=win, axis=1) * window
        comp = np.zeros(n)
        comp[:span] = np.where(wsum > 1e-12, overlap_add(frames_c) / safe, 0.0)
        centre = centroids[c, 1] * scale[1] + mu[1]
        (trend if trend_freq_thr >= centre else season)[:] += comp
        components[f"Cluster_{c}"] = comp
    return trend, season, x - trend - season, components, energy


def cluster_cases():
    out = []
    for win, hop in CLUSTER_SHAPES:
        x = test_series(N_CLUSTER, seed=3)
        window = np.hanning(win)
        centroids, mu, sigma = fit_model(x, window, hop)

        def ours(x=x, centroids=centroids, mu=mu, sigma=sigma, win=win, hop=hop, window=window):
            return native.gabor_cluster_decompose(x, centroids, mu, sigma, win, hop, win, window, True)

        # The two must agree before their times mean anything (away from the ends, where the Hann
        # window's near-zero weights magnify the last bits of two different FFTs).
        r = ours()
        trend, season, residual, components, _ = numpy_cluster_decompose(x, centroids, mu, sigma, window, hop)
        inner = slice(win, -win)
        assert list(r["components"]) == list(components)
        assert np.allclose(r["trend"][inner], trend[inner], atol=1e-6)
        assert np.allclose(r["season"][inner], season[inner], atol=1e-6)

        def reference(x=x, centroids=centroids, mu=mu, sigma=sigma, window=window, hop=hop):
            return numpy_cluster_decompose(x, centroids, mu, sigma, window, hop)

        out.append(
            Case(
                f"gabor_cluster_decompose N={N_CLUSTER:,} 8 centroids win=n_fft={win} hop={hop}",
                ours,
                {"vectorised NumPy/SciPy pipeline": (reference, 0.2)},
                repeats=7,
            )
        )
    return out


def cases():
    return [*stft_cases(), *everyday_length_cases(), *bare_transform_cases(), *cluster_cases()]
