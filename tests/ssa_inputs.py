"""Inputs shared by the SSA and MSSA tests, and their tolerance for sums of components."""

import numpy as np

TWO_PI = 2 * np.pi


def realistic(n=240, seed=3):
    """Trend, a yearly and a half-yearly cycle of monthly data, and noise."""
    t = np.arange(n, dtype=float)
    rng = np.random.default_rng(seed)
    return (
        0.02 * t
        + 0.00005 * t**2
        + 2.0 * np.sin(TWO_PI * t / 12)
        + 0.7 * np.cos(TWO_PI * t / 6 + 0.4)
        + 0.3 * rng.standard_normal(n)
    )


def channels(n=144, m=3, seed=5):
    """Related channels: a shared trend and yearly cycle, shifted, rescaled and noisy per channel."""
    t = np.arange(n, dtype=float)
    rng = np.random.default_rng(seed)
    cols = [
        (1.0 + 0.3 * c) * (0.03 * t + 2.0 * np.sin(TWO_PI * (t - 2 * c) / 12))
        + 0.5 * np.cos(TWO_PI * t / 5 + c)
        + 0.2 * rng.standard_normal(n)
        for c in range(m)
    ]
    return np.column_stack(cols)


def phased_channels(n, m, seed):
    """A trend, a 12-sample and a 5-sample cycle with a phase per channel, and noise: n x m."""
    t = np.arange(n, dtype=float)[:, None]
    c = np.arange(m)[None, :]
    rng = np.random.default_rng(seed)
    y = 0.01 * t + 2.0 * np.sin(TWO_PI * t / 12 + c) + 0.8 * np.cos(TWO_PI * t / 5 - c) + 0.2 * c
    return y + 0.3 * rng.standard_normal((n, m))


def close(actual, expected, scale):
    np.testing.assert_allclose(actual, expected, rtol=0, atol=1e-9 * scale)
