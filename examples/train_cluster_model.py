"""Trains a model for `gabor_cluster_decompose` from example series, saves it and loads it back.

`gabor_cluster_decompose` sorts every time-frequency bin of a series' STFT into the nearest of a
model's centroids and resynthesises each cluster. This file makes such a model, for series with
one season or several (hourly data with a daily and a weekly cycle, say). From the command line,
with the periods in samples and the transform the decomposition will use:

    .venv/bin/python examples/train_cluster_model.py --period 24 168 --win-len 1344 --hop 336 --out hourly.npz

It trains on synthetic series with those periods (`synthetic_series`), prints the centroids and
the errors of a few held-out series' trend and season, and saves the model to a .npz file that
holds `centroids`, `mu` and `sigma` (float32, as the function takes them) and the transform and
options it belongs to (`win_len`, `hop`, `n_fft`, `window`, `periods`, `max_clusters`,
`trend_freq_thr`). Loading it needs NumPy only:

    with np.load("hourly.npz") as saved: model = dict(saved)
    r = native.gabor_cluster_decompose(
        x - x.mean(), model["centroids"], model["mu"], model["sigma"], int(model["win_len"]), hop,
        int(model["n_fft"]), model["window"], True, int(model["max_clusters"]), float(model["trend_freq_thr"]))

(`hop` may be any hop up to `win_len`: the model looks at frequency only; one that divides
len(x) - win_len leaves no tail uncovered, see `hop_for`.) Without options it trains the default
monthly model and decomposes the bundled CO2 record; `--compare` prints the measurements of
docs/gabor.md; `--help` lists every option.

In Python, `bin_features` computes exactly the features the function computes (time, frequency,
amplitude, in float32), `train_cluster_model` clusters them and returns the centroids (float32,
(k, 3)), mu and sigma (float32, (3,)) that the function takes, and `train_model` does the whole of
the command line's training. Only NumPy is needed.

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
  yearly cycle and its half-year harmonic; two more for each further period), the best of 10
  k-means++ starts; the decomposition resynthesises all but the weakest cluster (`max_clusters`
  = k - 1), which leaves the rest, mostly noise, in the residual. Hourly spectra have many more
  bins of noise, which take several clusters: on series noisier than the synthetic ones keep only
  the trend's and the cycles' clusters (docs/gabor.md).
- Frames of at least four periods of the longest cycle, eight by default: the cycle then falls on
  bin 4 (8) or above, clear of the trend's bins 0 and 1 and of the window's leakage around them.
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

# The windows the command line offers by name. "hann" (numpy.hanning) has zero end weights: the
# first sample comes back as 0.0 and the next few with larger errors (docs/gabor.md).
WINDOWS = {"hamming": np.hamming, "hann": np.hanning, "blackman": np.blackman, "boxcar": np.ones}


def hop_for(n, longest=3, win_len=WIN_LEN):
    """The longest hop up to `longest` that divides n - win_len, so that no tail is left uncovered."""
    return next(h for h in range(longest, 0, -1) if (n - win_len) % h == 0)


def synthetic_series(seed, periods=(12,), n=None):
    """A series with known parts and a cycle of each period (in samples): (series, trend, season).

    Every length is measured in the longest period P, as a monthly series' is in years: the trend
    is a level (0 to 400), a slope, a gentle curvature and a slow wave of 6.7 to 16.7 periods P;
    each period p adds a cycle of amplitude 1.5 to 4 and its harmonic at p / 2 of 0.2 to 1.2; the
    noise is white, of standard deviation 0.1 to 0.6. n: 25 P to 50 P samples unless given.
    With periods (12,) these are the draws of `synthetic_monthly`, bit for bit.
    """
    rng = np.random.default_rng(seed)
    longest = max(periods)
    # 1.0 for monthly series, so that their slope and curvature are multiplied by exactly 1.
    scale = 12 / longest
    n = int(rng.integers(25 * longest, 50 * longest)) if n is None else n
    t = np.arange(n)
    trend = (
        rng.uniform(0, 400)
        + rng.uniform(0.02, 0.15) * scale * t
        + rng.uniform(0, 3e-4) * scale**2 * (t - n / 2) ** 2
        + rng.uniform(0, 4) * np.sin(2 * np.pi * t / (rng.uniform(80, 200) / scale) + rng.uniform(0, 2 * np.pi))
    )
    season = np.zeros(n)
    for p in periods:
        season = (
            season
            + rng.uniform(1.5, 4) * np.sin(2 * np.pi * t / p + rng.uniform(0, 2 * np.pi))
            + rng.uniform(0.2, 1.2) * np.sin(4 * np.pi * t / p + rng.uniform(0, 2 * np.pi))
        )
    return trend + season + rng.normal(0, rng.uniform(0.1, 0.6), n), trend, season


def synthetic_monthly(seed, n=None):
    """A monthly series with known parts: (series, trend, season).

    The trend is a level (0 to 400), a slope, a gentle curvature and a slow wave of 7 to 17 years;
    the season a yearly cycle of amplitude 1.5 to 4 and its half-year harmonic of 0.2 to 1.2;
    the noise is white, of standard deviation 0.1 to 0.6. n: 300 to 600 months unless given.
    """
    return synthetic_series(seed, (12,), n)


def clusters_for(periods):
    """One cluster per spectral line plus one for the rest: the trend, the slow waves, each period
    and its harmonic, and the broadband rest."""
    return 2 + 2 * len(periods) + 1


def train_model(periods, win_len=None, hop=None, n_fft=None, window="hamming", n_series=20, n_clusters=None, seed=0):
    """A model for series with cycles of `periods` (samples), trained on `n_series` synthetic series.

    win_len: frame length, eight times the longest period unless given; n_fft: win_len unless
    given; hop: win_len // 8 unless given; window: a name in WINDOWS or an array of win_len
    weights; n_clusters: `clusters_for(periods)` unless given.

    Returns the model as a dict of arrays, as `save_model` writes it: "centroids", "mu", "sigma"
    (float32, the function's arguments), "win_len", "hop", "n_fft", "window", "periods",
    "max_clusters" (n_clusters - 1: the weakest cluster, mostly noise, stays in the residual) and
    "trend_freq_thr" (half the longest period's frequency, on the frequency feature's 0 .. 1 scale:
    the trend's centroids at bins 0 and 1 fall below it, the longest cycle's above).
    """
    periods = tuple(int(p) for p in periods)
    if not periods or min(periods) < 2:
        raise ValueError("periods must be one or more whole numbers of samples, each at least 2")
    win_len = 8 * max(periods) if win_len is None else int(win_len)
    n_fft = win_len if n_fft is None else int(n_fft)
    hop = max(1, win_len // 8) if hop is None else int(hop)
    if win_len < 1 or hop < 1 or n_fft < win_len:
        raise ValueError("the frames need win_len >= 1, hop >= 1 and n_fft >= win_len")
    weights = WINDOWS[window](win_len) if isinstance(window, str) else np.asarray(window, dtype=np.float64)
    n_clusters = clusters_for(periods) if n_clusters is None else int(n_clusters)
    training = []
    for s in range(n_series):
        y = synthetic_series(seed * 1000 + s, periods)[0]
        # Cut so that the hop divides len - win_len: no tail is left out of the training bins.
        training.append(centre_series(y[: len(y) - (len(y) - win_len) % hop])[0])
    centroids, mu, sigma = train_cluster_model(training, win_len, hop, n_fft, weights, n_clusters=n_clusters)
    return {
        "centroids": centroids,
        "mu": mu,
        "sigma": sigma,
        "win_len": np.int64(win_len),
        "hop": np.int64(hop),
        "n_fft": np.int64(n_fft),
        "window": weights,
        "periods": np.array(periods, dtype=np.int64),
        "max_clusters": np.int64(n_clusters - 1),
        "trend_freq_thr": np.float64(0.5 * (n_fft / max(periods)) / (n_fft // 2)),
    }


def save_model(path, model):
    """Writes the model (a dict of arrays, as `train_model` returns it) to a .npz file."""
    np.savez(path, **model)


def load_model(path):
    """The model a .npz file holds, as a dict of arrays: the documented one-liner."""
    with np.load(path) as saved:
        return dict(saved)


def decompose_with(y, model, hop=None):
    """Cluster decomposition of y with a model as `train_model` or `load_model` gives it:
    (trend, season, result). hop: the longest hop up to the model's that leaves no tail uncovered,
    unless given."""
    centred, level = centre_series(y)
    win_len, n_fft = int(model["win_len"]), int(model["n_fft"])
    hop = hop_for(len(centred), int(model["hop"]), win_len) if hop is None else hop
    r = native.gabor_cluster_decompose(
        centred,
        model["centroids"],
        model["mu"],
        model["sigma"],
        win_len,
        hop,
        n_fft,
        model["window"],
        True,
        int(model["max_clusters"]),
        float(model["trend_freq_thr"]),
    )
    return r["trend"] + level, r["season"], r


def held_out_errors(model, n_test=5, seed=10_000):
    """The mean RMSE of the trend and of the season of `n_test` synthetic series the model was not
    trained on, over all but the first and last win_len // 2 samples (which fewer frames reach)."""
    periods = tuple(int(p) for p in model["periods"])
    edge = int(model["win_len"]) // 2
    trend_err, season_err = [], []
    for s in range(n_test):
        y, trend, season = synthetic_series(seed + s, periods)
        got_trend, got_season, _ = decompose_with(y, model)
        trend_err.append(np.sqrt(np.mean((got_trend - trend)[edge:-edge] ** 2)))
        season_err.append(np.sqrt(np.mean((got_season - season)[edge:-edge] ** 2)))
    return float(np.mean(trend_err)), float(np.mean(season_err))


def centroid_bins(model):
    """Each centroid's frequency in bins of the model's transform (bin b: b / n_fft cycles per
    sample, a period of n_fft / b samples), lowest first."""
    return centroid_frequencies(model["centroids"], model["mu"], model["sigma"]) * (int(model["n_fft"]) // 2)


def plain(value, digits=2):
    """`value` rounded to `digits` decimals, without the sign of a negative zero."""
    return f"{round(float(value), digits) + 0.0:.{digits}f}"


# The procedure measured best (docs/gabor.md): five clusters on frequency alone, weighted by
# energy; the weakest of a series' five (the broadband rest: noise) is left in the residual.
CLUSTERS = clusters_for((12,))
MAX_CLUSTERS = CLUSTERS - 1


def train_monthly_model(n_series=20, seed=0):
    """The default model for monthly series, (centroids, mu, sigma): trained on `n_series`
    synthetic series, frames of 48 months every 3."""
    model = train_model((12,), WIN_LEN, 3, N_FFT, WINDOW, n_series=n_series, n_clusters=CLUSTERS, seed=seed)
    return model["centroids"], model["mu"], model["sigma"]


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
        bins = np.round(centroid_frequencies(*model) * (N_FFT // 2), 1) + 0.0  # + 0.0: no "-0."
        print(
            f"{label:48s} {np.mean(trend_err):6.2f} {np.mean(season_err):7.2f} "
            f"{rms(got_trend - co2_trend):10.2f} {rms(got_season - co2_season):7.2f}  {bins}"
        )


def parse_arguments(argv=None):
    import argparse

    parser = argparse.ArgumentParser(
        description="Trains a model for gabor_cluster_decompose on synthetic series with the given periods "
        "and saves it to a .npz file. Without options: trains the monthly model and decomposes the bundled "
        "CO2 record.",
        epilog="Load a saved model with: with np.load(PATH) as saved: model = dict(saved)",
    )
    parser.add_argument(
        "--period", type=int, nargs="+", metavar="P", help="the seasons' periods in samples, e.g. 24 168 (default 12)"
    )
    parser.add_argument("--win-len", type=int, help="frame length in samples (default: 8 x the longest period)")
    parser.add_argument("--hop", type=int, help="distance between frames in samples (default: win-len // 8)")
    parser.add_argument("--n-fft", type=int, help="transform length, at least win-len (default: win-len)")
    parser.add_argument("--window", choices=sorted(WINDOWS), default="hamming", help="frame window (default hamming)")
    parser.add_argument("--clusters", type=int, help="centroids (default: 3 + 2 per period)")
    parser.add_argument("--series", type=int, default=20, help="synthetic training series (default 20)")
    parser.add_argument("--test-series", type=int, default=5, help="held-out series to measure (default 5; 0: none)")
    parser.add_argument("--seed", type=int, default=0, help="seed of the training series and the k-means starts")
    parser.add_argument("--out", metavar="PATH", help="write the model to this .npz file")
    parser.add_argument("--compare", action="store_true", help="print the monthly measurements of docs/gabor.md")
    return parser.parse_args(argv)


def report_model(model, seconds):
    """Prints what a trained model holds, and its errors on held-out series."""
    periods = ", ".join(str(p) for p in model["periods"])
    print(
        f"periods {periods}: {len(model['centroids'])} clusters, frames of {int(model['win_len'])} every "
        f"{int(model['hop'])} (n_fft {int(model['n_fft'])}), trained in {seconds:.1f} s"
    )
    # A centroid below half a bin sits on the trend's bins 0 and 1 and has no period to speak of.
    n_fft = int(model["n_fft"])
    found = ", ".join(plain(b, 1) + ("" if b < 0.5 else f" ({plain(n_fft / b, 1)})") for b in centroid_bins(model))
    print(f"centroids, in bins of {n_fft} (period in samples): {found}")
    print(f"trend_freq_thr {float(model['trend_freq_thr']):.4f}, max_clusters {int(model['max_clusters'])}")


def main(argv=None):
    import time

    args = parse_arguments(argv)
    if args.compare:
        compare_procedures()
        return
    frames = (args.period, args.win_len, args.hop, args.n_fft, args.clusters, args.out)
    if all(option is None for option in frames) and args.window == "hamming":
        decompose_co2()
        return
    start = time.perf_counter()
    model = train_model(
        args.period or (12,), args.win_len, args.hop, args.n_fft, args.window, args.series, args.clusters, args.seed
    )
    report_model(model, time.perf_counter() - start)
    if args.test_series > 0:
        trend, season = held_out_errors(model, args.test_series)
        print(
            f"held-out synthetic series ({args.test_series}), RMSE {int(model['win_len']) // 2} samples in from "
            f"either end: trend {plain(trend)}, season {plain(season)}"
        )
    if args.out:
        save_model(args.out, model)
        print(f"model written to {args.out}")


def decompose_co2():
    """The default run: the monthly model, and the bundled CO2 record decomposed with it."""
    from ma_remedy import load_co2

    model = train_monthly_model()
    centroids, mu, sigma = model
    print("centroids", centroids.dtype, centroids.shape, "mu", mu.dtype, mu.shape, "sigma", sigma.dtype, sigma.shape)
    per_year = centroid_frequencies(*model) * (N_FFT // 2) * 12 / N_FFT
    print("centroid frequencies, cycles per year:", ", ".join(plain(f) for f in per_year))
    co2 = load_co2()
    trend, season, r = decompose(co2, model)
    print(
        f"CO2: clusters used {r['meta']['used_clusters']}, season range {season.min():.2f} .. {season.max():.2f} ppm, "
        f"residual std {np.std(r['residual']):.2f} ppm"
    )


if __name__ == "__main__":
    main()
