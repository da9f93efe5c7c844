"""Trains a model for `gabor_cluster_decompose` from example series.

`gabor_cluster_decompose` sorts every time-frequency bin of a series' STFT into the nearest of a
model's centroids and resynthesises each cluster. This file makes such a model:

    centroids, mu, sigma = train_cluster_model(training_series, win_len, hop, n_fft, window)
    r = native.gabor_cluster_decompose(x - x.mean(), centroids, mu, sigma, win_len, hop, n_fft,
                                       window, True, max_clusters=len(centroids) - 1)

`bin_features` computes exactly the features the function computes (time, frequency, amplitude,
in float32), `train_cluster_model` clusters them and returns the centroids (float32, (k, 3)), mu
and sigma (float32, (3,)) that the function takes. Only NumPy is needed.

The default procedure is the one that decomposed best in the measurements of docs/gabor.md:

- Each series is analysed about its mean (`centre_series`), in training and in decomposition:
  the level would otherwise leak into every low bin through the window.
- Only the frequency feature counts (weights (0, 1, 0)): a feature of weight 0 gets a scale so
  large that it adds nothing to any distance. Clusters that also look at time cut the record
  into periods; clusters that look at amplitude put a strong yearly bin beside a strong trend bin.
- The bins are weighted by their energy |Z|^2 (the energy the function ranks clusters by), so the
  centroids settle on the frequencies that carry the series (zero, the cycle and its harmonics)
  rather than spreading evenly over the empty upper band.
- One cluster per spectral line plus one for the broadband rest (5 for a trend, slow waves, a
  yearly cycle and its half-year harmonic), the best of 10 k-means++ starts; the decomposition
  resynthesises all but the weakest cluster (`max_clusters` = k - 1), which leaves the rest,
  mostly noise, in the residual.

Run it to train on synthetic monthly series and decompose the bundled CO2 record:

    .venv/bin/python examples/train_cluster_model.py
    .venv/bin/python examples/train_cluster_model.py --compare   # the measurements of docs/gabor.md
"""

from __future__ import annotations

import numpy as np

import _ostrel_native as native

# The scale given to a feature of weight 0: a feature value v then adds about (v / 1e6)^2 to a
# squared distance (below 1e-10 for time, and for a log amplitude below 10), nothing beside the
# frequency's differences of order 0.1 to 1. (A sigma of 0 would not do: the function then
# divides by 1 instead.)
IGNORED_SCALE = np.float32(1e6)


def centre_series(x):
    """The series about its mean, and the mean (add it back to the trend)."""
    x = np.asarray(x, dtype=np.float64)
    level = float(np.mean(x)) if x.size else 0.0
    return x - level, level


def bin_features(x, win_len, hop, n_fft, window, use_log_amp=True):
    """Every STFT bin's (time, frequency, amplitude) as `gabor_cluster_decompose` forms them.

    Returns (features, energy): features float32 (T*F, 3) in frame-major order (frame t, bin f at
    row t*F + f), energy float64 (T*F,) the bin's |Z|^2 from the raw amplitude.
    """
    Z = native.gabor_stft_rfft(np.asarray(x, dtype=np.float64), win_len, hop, n_fft, window)
    T, F = Z.shape
    # float32 throughout, divided as the function divides: t / (T - 1) and f / (F - 1).
    tau = np.zeros(T, np.float32) if T == 1 else np.arange(T, dtype=np.float32) / np.float32(T - 1)
    phi = np.zeros(F, np.float32) if F < 2 else np.arange(F, dtype=np.float32) / np.float32(F - 1)
    amp = np.hypot(Z.real, Z.imag)  # float32, as the function computes it
    feature_amp = np.log1p(amp) if use_log_amp else amp
    features = np.empty((T, F, 3), np.float32)
    features[:, :, 0] = tau[:, None]
    features[:, :, 1] = phi[None, :]
    features[:, :, 2] = feature_amp
    energy = amp.astype(np.float64) ** 2
    return features.reshape(-1, 3), energy.reshape(-1)


def weighted_kmeans(points, weights, k, n_init=10, iterations=100, seed=0):
    """Lloyd's k-means with weighted points (float64): the best of n_init weighted k-means++ starts,
    by the weighted sum of squared distances to the nearest centre."""
    rng = np.random.default_rng(seed)
    points = np.asarray(points, dtype=np.float64)
    weights = np.asarray(weights, dtype=np.float64)
    if weights.sum() <= 0:
        weights = np.ones(len(points))
    best, best_cost = None, np.inf
    for _ in range(n_init):
        centres = _lloyd(points, weights, k, iterations, rng)
        cost = (((points[:, None, :] - centres[None]) ** 2).sum(axis=2).min(axis=1) * weights).sum()
        if cost < best_cost:
            best, best_cost = centres, cost
    return best


def _lloyd(points, weights, k, iterations, rng):
    centres = points[[rng.choice(len(points), p=weights / weights.sum())]]
    while len(centres) < k:
        d = ((points[:, None, :] - centres[None]) ** 2).sum(axis=2).min(axis=1) * weights
        if d.sum() <= 0:  # fewer distinct points than clusters: repeat one
            centres = np.vstack([centres, centres[:1]])
            continue
        centres = np.vstack([centres, points[rng.choice(len(points), p=d / d.sum())]])
    for _ in range(iterations):
        labels = ((points[:, None, :] - centres[None]) ** 2).sum(axis=2).argmin(axis=1)
        moved = centres.copy()
        for c in range(k):
            w = weights[labels == c]
            if w.sum() > 0:
                moved[c] = (points[labels == c] * w[:, None]).sum(axis=0) / w.sum()
        if np.allclose(moved, centres, rtol=0, atol=1e-9):
            break
        centres = moved
    return centres


def train_cluster_model(
    series,
    win_len,
    hop,
    n_fft,
    window,
    n_clusters=5,
    use_log_amp=True,
    weights=(0.0, 1.0, 0.0),
    energy_weighted=True,
    n_init=10,
    seed=0,
):
    """Fits a model for `gabor_cluster_decompose` to the bins of the training series.

    series: one 1-D float64 array or a list of them, each already centred as it will be when
        decomposed (see `centre_series`). win_len, hop, n_fft, window: the transform, the same
        as in the decomposition. n_clusters: centroids of the model. use_log_amp: the amplitude
        feature, as the decomposition will be called. weights: how much each feature (time,
        frequency, amplitude) counts, 0 for not at all; the frequency's must not be 0, since it
        decides trend or season. energy_weighted: weight each bin by |Z|^2 instead of counting
        all bins alike. seed: the k-means++ start.

    Returns (centroids float32 (n_clusters, 3), mu float32 (3,), sigma float32 (3,)), ordered by
    centroid frequency, lowest first.
    """
    if isinstance(series, np.ndarray) and series.ndim == 1:
        series = [series]
    weights = np.asarray(weights, dtype=np.float64)
    if weights.shape != (3,) or np.any(weights < 0) or weights[1] <= 0:
        raise ValueError("weights must be three non-negative numbers with a positive frequency weight")
    parts = [bin_features(x, win_len, hop, n_fft, window, use_log_amp) for x in series]
    features = np.concatenate([f for f, _ in parts])
    energy = np.concatenate([e for _, e in parts]) if energy_weighted else np.ones(len(features))

    mu = features.mean(axis=0, dtype=np.float64).astype(np.float32)
    spread = features.std(axis=0, dtype=np.float64)
    spread[spread == 0] = 1.0
    sigma = np.where(weights > 0, spread / np.where(weights > 0, weights, 1.0), IGNORED_SCALE).astype(np.float32)
    # Standardised exactly as the function standardises (float32), so the centroids live where
    # its bins do.
    scaled = (features - mu) / sigma
    # A feature of weight 0 adds (almost) nothing to a distance: cluster the others alone, and
    # put its centroid coordinate at 0.
    used = weights > 0
    centres = np.zeros((n_clusters, 3))
    centres[:, used] = weighted_kmeans(scaled[:, used], energy, n_clusters, n_init=n_init, seed=seed)
    centres = centres[np.argsort(centres[:, 1], kind="stable")]
    return centres.astype(np.float32), mu, sigma


def centroid_frequencies(centroids, mu, sigma):
    """Each centroid's frequency feature, de-standardised as the function does (0 .. 1)."""
    return centroids[:, 1].astype(np.float64) * float(sigma[1]) + float(mu[1])


# The transform of the measurements and the demo: frames of four years of months (bin 4 of 24 is
# the yearly cycle, bin 8 its half-year harmonic), Hamming window (no zero end weights).
WIN_LEN = N_FFT = 48
WINDOW = np.hamming(WIN_LEN)


def hop_for(n, longest=3):
    """The longest hop up to `longest` that divides n - WIN_LEN, so that no tail is left uncovered."""
    return next(h for h in range(longest, 0, -1) if (n - WIN_LEN) % h == 0)


def synthetic_monthly(seed, n=None):
    """A monthly series with known parts: (series, trend, season).

    The trend is a level (0 to 400), a slope, a gentle curvature and a slow wave of 7 to 17 years;
    the season a yearly cycle of amplitude 1.5 to 4 and its half-year harmonic of 0.2 to 1.2;
    the noise is white, of standard deviation 0.1 to 0.6. n: 300 to 600 months unless given.
    """
    rng = np.random.default_rng(seed)
    n = int(rng.integers(300, 600)) if n is None else n
    t = np.arange(n)
    trend = (
        rng.uniform(0, 400)
        + rng.uniform(0.02, 0.15) * t
        + rng.uniform(0, 3e-4) * (t - n / 2) ** 2
        + rng.uniform(0, 4) * np.sin(2 * np.pi * t / rng.uniform(80, 200) + rng.uniform(0, 2 * np.pi))
    )
    season = rng.uniform(1.5, 4) * np.sin(2 * np.pi * t / 12 + rng.uniform(0, 2 * np.pi)) + rng.uniform(
        0.2, 1.2
    ) * np.sin(4 * np.pi * t / 12 + rng.uniform(0, 2 * np.pi))
    return trend + season + rng.normal(0, rng.uniform(0.1, 0.6), n), trend, season


# The procedure measured best (docs/gabor.md): five clusters on frequency alone, weighted by
# energy; the weakest of a series' five (the broadband rest: noise) is left in the residual.
CLUSTERS = 5
MAX_CLUSTERS = CLUSTERS - 1


def train_monthly_model(n_series=20, seed=0):
    """The default model for monthly series: trained on `n_series` synthetic series."""
    training = []
    for s in range(n_series):
        y = synthetic_monthly(seed * 1000 + s)[0]
        training.append(centre_series(y[: len(y) - (len(y) - WIN_LEN) % 3])[0])
    return train_cluster_model(training, WIN_LEN, 3, N_FFT, WINDOW, n_clusters=CLUSTERS)


def decompose(y, model, max_clusters=MAX_CLUSTERS):
    """Cluster decomposition of a monthly series with a model: (trend, season, result)."""
    centred, level = centre_series(y)
    centroids, mu, sigma = model
    r = native.gabor_cluster_decompose(
        centred, centroids, mu, sigma, WIN_LEN, hop_for(len(y)), N_FFT, WINDOW, True, max_clusters
    )
    return r["trend"] + level, r["season"], r


# The procedures compared in docs/gabor.md: (label, n_clusters, weights, energy-weighted, max_clusters).
PROCEDURES = [
    ("all three features, bins alike, k=6", 6, (1, 1, 1), False, -1),
    ("time ignored, frequency + log amplitude, k=6", 6, (0, 1, 1), False, -1),
    ("frequency only, bins alike, k=6", 6, (0, 1, 0), False, -1),
    ("frequency + log amplitude, energy-weighted, k=6", 6, (0, 1, 1), True, -1),
    ("frequency only, energy-weighted, k=4, all", 4, (0, 1, 0), True, -1),
    ("frequency only, energy-weighted, k=4, 3 kept", 4, (0, 1, 0), True, 3),
    ("frequency only, energy-weighted, k=5, all", 5, (0, 1, 0), True, -1),
    ("frequency only, energy-weighted, k=5, 4 kept", 5, (0, 1, 0), True, 4),
]


def compare_procedures(n_train=20, n_test=20):
    """Prints each procedure's errors on held-out synthetic series and its gap to the classical
    decomposition of the CO2 record (the parts 24 months from either end, where the moving
    average's ends and the transform's first and last frames do not reach)."""
    from ma_remedy import decompose_about_line, load_co2

    training = []
    for s in range(n_train):
        y = synthetic_monthly(s)[0]
        training.append(centre_series(y[: len(y) - (len(y) - WIN_LEN) % 3])[0])
    held_out = [synthetic_monthly(10_000 + s) for s in range(n_test)]
    co2 = load_co2()
    co2_trend, co2_season, _ = decompose_about_line(co2, 12)
    inner = slice(24, -24)
    rms = lambda a: float(np.sqrt(np.mean(a[inner] ** 2)))  # noqa: E731
    print(f"trained on {n_train} synthetic series, tested on {n_test} others; RMSE of the parts 24 months in")
    print(f"{'procedure':48s} {'trend':>6s} {'season':>7s} {'CO2 trend':>10s} {'season':>7s}  centroids (bins)")
    for label, k, weights, energy_weighted, keep in PROCEDURES:
        model = train_cluster_model(training, WIN_LEN, 3, N_FFT, WINDOW, k, True, weights, energy_weighted)
        trend_err, season_err = [], []
        for y, trend, season in held_out:
            got_trend, got_season, _ = decompose(y, model, keep)
            trend_err.append(rms(got_trend - trend))
            season_err.append(rms(got_season - season))
        got_trend, got_season, _ = decompose(co2, model, keep)
        bins = np.round(centroid_frequencies(*model) * (N_FFT // 2), 1)
        print(
            f"{label:48s} {np.mean(trend_err):6.2f} {np.mean(season_err):7.2f} "
            f"{rms(got_trend - co2_trend):10.2f} {rms(got_season - co2_season):7.2f}  {bins}"
        )


def main():
    import sys

    if "--compare" in sys.argv:
        compare_procedures()
        return
    from ma_remedy import load_co2

    model = train_monthly_model()
    centroids, mu, sigma = model
    print("centroids", centroids.dtype, centroids.shape, "mu", mu.dtype, mu.shape, "sigma", sigma.dtype, sigma.shape)
    bins = centroid_frequencies(*model) * (N_FFT // 2)
    print("centroid frequencies, cycles per year:", np.round(bins * 12 / N_FFT, 2))
    co2 = load_co2()
    trend, season, r = decompose(co2, model)
    print(
        f"CO2: clusters used {r['meta']['used_clusters']}, season range {season.min():.2f} .. {season.max():.2f} ppm, "
        f"residual std {np.std(r['residual']):.2f} ppm"
    )


if __name__ == "__main__":
    main()
