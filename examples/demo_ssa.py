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


def seasonal_groups(series, window, period, mode, decompose=native.ssa_decompose):
    """Trend and season component lists whose season includes the half-year harmonic.

    Grouping by frequency puts only the components near 1/period into the season, which leaves
    the half-year harmonic in the residual, visibly
    seasonal. Grouping again against period / 2 finds that pair; the explicit lists then go to the
    decomposition itself. Returns (trend, season, the season found by the year alone)."""
    by_year = decompose(series, window, 8, primary_period=period, speed_mode=mode)["meta"]
    by_half = decompose(series, window, 8, primary_period=period // 2, speed_mode=mode)["meta"]
    yearly = by_year["season_components"]
    half_year = [c for c in by_half["season_components"] if c not in yearly]
    trend = [c for c in by_year["trend_components"] if c not in half_year]
    return trend, yearly + half_year, yearly


def results(series, period):
    window = 10 * period  # ten cycles: long enough to separate the yearly cycle from the trend
    out = []
    for mode in ("exact", "fast"):
        trend, season, yearly = seasonal_groups(series, window, period, mode)
        r, seconds = timed(
            lambda: native.ssa_decompose(
                series, window, 8, trend_components=trend, season_components=season, speed_mode=mode
            )
        )
        extra = f" (the yearly pair and its half-year harmonic; grouping by the year alone gives {yearly})"
        out.append(
            DemoResult(f"SSA {mode}", seconds, r["trend"], r["season"], r["residual"], describe(r["meta"], extra))
        )

    channels = np.column_stack([series, second_channel(series)])
    trend, season, yearly = seasonal_groups(channels, window, period, "exact", native.mssa_decompose)
    m, seconds = timed(
        lambda: native.mssa_decompose(channels, window, 8, trend_components=trend, season_components=season)
    )
    freqs = ", ".join(f"{12 * f:.2f}" for f in m["meta"]["dominant_frequencies"])

    def draw_seasons(ax):
        # The last three years: over the whole record a three-month lag cannot be seen.
        t = np.arange(len(series))[-3 * period :]
        ax.plot(t, m["season"][t, 0], lw=1.4, color="tab:purple", label="CO2")
        ax.plot(t, m["season"][t, 1], lw=1.4, color="tab:cyan", label="lagged copy")
        ax.set_ylabel("ppm")
        ax.legend(loc="center left", bbox_to_anchor=(1.0, 0.5), frameon=False)

    out.append(
        DemoResult(
            "MSSA (CO2 + lagged copy)",
            seconds,
            m["trend"][:, 0],
            m["season"][:, 0],
            m["residual"][:, 0],
            describe(m["meta"], f", cycles/year {freqs}"),
            extra_panels=[("both channels' season, last 3 years (the copy lags by 3 months)", draw_seasons)],
            decade_as="SSA exact",
        )
    )
    return out
