"""Demo section: singular spectrum analysis of the CO2 record, alone and together with a second,
related channel."""

from __future__ import annotations

import numpy as np

import _ostrel_native as native
from demo_common import DemoResult, timed


def second_channel(series, lag=3, seed=1):
    """A related record: the series delayed by `lag` months, rescaled, offset and a little noisy."""
    delayed = np.concatenate([np.full(lag, series[0]), series[:-lag]])
    rng = np.random.default_rng(seed)
    return 0.8 * delayed + 40.0 + 0.3 * rng.standard_normal(len(series))


def describe(meta, extra=""):
    sv = meta["singular_values"]
    return (
        f"window {meta['window']}, {len(sv)} components, trend {meta['trend_components']}, "
        f"season {meta['season_components']}{extra}"
    )


def results(series, period):
    window = 10 * period  # ten cycles: long enough to separate the yearly cycle from the trend
    out = []
    for mode in ("exact", "fast"):
        r, seconds = timed(lambda: native.ssa_decompose(series, window, 8, primary_period=period, speed_mode=mode))
        out.append(DemoResult(f"SSA {mode}", seconds, r["trend"], r["season"], r["residual"], describe(r["meta"])))

    channels = np.column_stack([series, second_channel(series)])
    m, seconds = timed(lambda: native.mssa_decompose(channels, window, 8, primary_period=period))
    freqs = ", ".join(f"{12 * f:.2f}" for f in m["meta"]["dominant_frequencies"])

    def draw_seasons(ax):
        ax.plot(m["season"][:, 0], lw=0.8, label="CO2 season")
        ax.plot(m["season"][:, 1], lw=0.8, label="lagged copy season")
        ax.legend(fontsize=7, loc="upper right")

    out.append(
        DemoResult(
            "MSSA (CO2 + lagged copy)",
            seconds,
            m["trend"][:, 0],
            m["season"][:, 0],
            m["residual"][:, 0],
            describe(m["meta"], f", cycles/year {freqs}"),
            extra_panels=[("both channels' season (the copy lags by three months)", draw_seasons)],
        )
    )
    return out
