"""A short NumPy rendering of singular spectrum analysis, written from the method's definition
(Hankel embedding, SVD or seeded power iteration, anti-diagonal means, direct-DFT peak), to check
the native kernels against. Slow and plain on purpose."""

from __future__ import annotations

import math

import numpy as np
from threadpoolctl import threadpool_limits

TWO_PI = 6.283185307179586


class MersenneTwister:
    """The 32-bit MT19937 generator, standard seeding, tempering and twist."""

    def __init__(self, seed: int):
        self.state = [seed & 0xFFFFFFFF]
        for i in range(1, 624):
            prev = self.state[-1]
            self.state.append((1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF)
        self.index = 624

    def _twist(self):
        s = self.state
        for i in range(624):
            y = (s[i] & 0x80000000) | (s[(i + 1) % 624] & 0x7FFFFFFF)
            s[i] = s[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
        self.index = 0

    def next(self) -> int:
        if self.index >= 624:
            self._twist()
        y = self.state[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        return y ^ (y >> 18)


def normal_deviates(seed: int):
    """Standard normal values by the polar method, uniforms from two words, low word first."""
    mt = MersenneTwister(seed)

    def uniform():
        a = mt.next()
        b = mt.next()
        return float(a + b * 2**32) * 2.0**-64

    while True:
        while True:
            x = 2.0 * uniform() - 1.0
            y = 2.0 * uniform() - 1.0
            s = x * x + y * y
            if 0.0 < s <= 1.0:
                break
        f = math.sqrt(-2.0 * math.log(s) / s)
        yield x * f
        yield y * f


def trajectory(y: np.ndarray, window: int) -> np.ndarray:
    """Rows of lagged copies; a 2-D (N, M) input gives the channels' blocks stacked."""
    y = np.asarray(y, dtype=float)
    if y.ndim == 1:
        y = y[:, None]
    k = y.shape[0] - window + 1
    return np.vstack([np.array([y[i : i + k, c] for i in range(window)]) for c in range(y.shape[1])])


def anti_diagonal_means(piece: np.ndarray) -> np.ndarray:
    """Series whose sample t is the mean of piece[i, j] over i + j = t."""
    rows, cols = piece.shape
    flipped = piece[:, ::-1]
    return np.array([np.mean(np.diagonal(flipped, offset=cols - 1 - t)) for t in range(rows + cols - 1)])


def oriented(u, v):
    p = int(np.argmax(np.abs(u)))
    return (-u, -v) if u[p] < 0 else (u, v)


def eigentriples(x: np.ndarray, rank: int, mode: str, power_iterations=12, seed=42):
    r = min(max(rank, 1), *x.shape)
    triples = []
    if mode == "exact":
        # One BLAS thread: on a busy machine a threaded SVD of a thousand rows waits seconds for
        # its threads, which the suite's parallel test processes keep busy.
        with threadpool_limits(limits=1, user_api="blas"):
            u_all, s_all, vt_all = np.linalg.svd(x, full_matrices=False)
        for k in range(min(r, len(s_all))):
            if not np.isfinite(s_all[k]) or s_all[k] <= 1e-12:
                continue
            triples.append((s_all[k], *oriented(u_all[:, k].copy(), vt_all[k].copy())))
        return triples

    def normalise(w):
        norm = np.sqrt(np.sum(w * w))
        return w / norm if norm > 2.0**-52 else w

    a = x.copy()
    stream = normal_deviates(seed)
    for _ in range(r):
        v = normalise(np.array([next(stream) for _ in range(a.shape[1])]))
        for _ in range(max(power_iterations, 2)):
            u = normalise(a @ v)
            v = normalise(a.T @ u)
        sigma = float(u @ (a @ v))
        if not np.isfinite(sigma) or abs(sigma) <= 1e-10:
            break
        u, v = oriented(u, v)
        triples.append((sigma, u, v))
        a = a - np.outer(u * sigma, v)
    return triples


def dominant_frequency(x: np.ndarray, fs: float) -> float:
    n = len(x)
    if not fs > 0 or n < 4:
        return 0.0
    bins = np.arange(1, n // 2 + 1)
    spectrum = np.exp(-1j * np.outer(bins * TWO_PI / n, np.arange(n))) @ x
    return bins[int(np.argmax(np.abs(spectrum) ** 2))] * fs / n


def group(freqs, trend, season, primary_period, threshold, tol_ratio):
    n = len(freqs)
    trend, season = list(trend), list(season)
    if trend or season:
        return trend, season
    if primary_period is None:
        return [0, 1][:n], [2, 3][: max(n - 2, 0)]
    f0 = 1.0 / primary_period if primary_period > 0 else 0.0
    thr = 0.25 * f0 if f0 > 0 else 0.05
    if threshold is not None:
        thr = threshold
    if n == 0:
        return [], []
    thr, tol = max(thr, 1e-8), max(f0 * tol_ratio, 1e-8)
    for c, f in enumerate(freqs):
        if f <= thr:
            trend.append(c)
        elif f0 > 0 and abs(f - f0) <= tol:
            season.append(c)
    trend = trend or [0]
    if not season:
        season = [c for c in range(n) if c not in trend][:1]
    return trend, season


def summed(components, indices, shape):
    out = np.zeros(shape)
    for idx in indices:
        if 0 <= idx < len(components):
            out = out + components[idx]
    return out


def ssa(
    y,
    window,
    rank,
    trend_components=(),
    season_components=(),
    fs=1.0,
    primary_period=None,
    season_freq_tol_ratio=0.25,
    trend_freq_threshold=None,
    speed_mode="exact",
    power_iterations=12,
    seed=42,
):
    y = np.asarray(y, dtype=float)
    triples = eigentriples(trajectory(y, window), rank, speed_mode, power_iterations, seed)
    components = [anti_diagonal_means(s * np.outer(u, v)) for s, u, v in triples]
    freqs = None
    if not trend_components and not season_components and primary_period is not None:
        freqs = [dominant_frequency(c, fs) for c in components]
    trend, season = group(
        freqs or [0.0] * len(components),
        trend_components,
        season_components,
        primary_period,
        trend_freq_threshold,
        season_freq_tol_ratio,
    )
    t, s = summed(components, trend, y.shape), summed(components, season, y.shape)
    return {
        "trend": t,
        "season": s,
        "residual": (y - t) - s,
        "components": components,
        "singular_values": [s_ for s_, _, _ in triples],
        "trend_components": trend,
        "season_components": season,
    }


def mssa(
    y,
    window,
    rank,
    trend_components=(),
    season_components=(),
    fs=1.0,
    primary_period=None,
    season_freq_tol_ratio=0.25,
    trend_freq_threshold=None,
    speed_mode="exact",
    power_iterations=12,
    seed=42,
):
    y = np.asarray(y, dtype=float)
    n, m = y.shape
    triples = eigentriples(trajectory(y, window), rank, speed_mode, power_iterations, seed)
    components = [
        np.column_stack([anti_diagonal_means(s * np.outer(u[c * window : (c + 1) * window], v)) for c in range(m)])
        for s, u, v in triples
    ]
    freqs = [dominant_frequency(c.mean(axis=1), fs) for c in components]
    trend, season = group(
        freqs, trend_components, season_components, primary_period, trend_freq_threshold, season_freq_tol_ratio
    )
    t, s = summed(components, trend, y.shape), summed(components, season, y.shape)
    return {
        "trend": t,
        "season": s,
        "residual": (y - t) - s,
        "components": components,
        "singular_values": [s_ for s_, _, _ in triples],
        "trend_components": trend,
        "season_components": season,
        "dominant_frequencies": freqs,
    }
