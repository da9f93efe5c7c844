"""Demo section: variational mode decomposition into band-limited modes.

The modes are mapped onto trend, season and residual by their centre frequencies: the mode
pinned at frequency 0 (and any other below half the yearly frequency) is the trend, modes near a
harmonic of the yearly cycle are the season, and whatever the modes leave out is the residual.
"""

from __future__ import annotations

import numpy as np

import _ostrel_native as native
from demo_common import DemoResult, timed

K, ALPHA, TAU, DC, INIT, TOL = 4, 2000.0, 0.0, 1, 1, 1e-7


def _full_length(mode, n):
    """VMD works on an even length; an odd series gets its last sample back by repetition."""
    return mode if len(mode) == n else np.append(mode, mode[-1])


def _is_seasonal(omega, period):
    harmonic = omega * period
    return round(harmonic) >= 1 and abs(harmonic - round(harmonic)) <= 0.25


def results(series, period):
    r, seconds = timed(lambda: native.vmd_decompose(series, ALPHA, TAU, K, DC, INIT, TOL))
    n = len(series)
    modes = [_full_length(mode, n) for mode in r["modes"]]
    omegas = r["meta"]["omega"]
    trend = sum((m for m, w in zip(modes, omegas) if w < 0.5 / period), np.zeros(n))
    season = sum((m for m, w in zip(modes, omegas) if w >= 0.5 / period and _is_seasonal(w, period)), np.zeros(n))
    residual = series - trend - season

    def draw_modes(ax):
        from matplotlib.ticker import MaxNLocator

        # One strip per mode, each with its own ppm ticks: the trend spans about 55 ppm, the
        # quarter-year mode a few hundredths, which no shared scale could show beside it.
        ax.axis("off")
        t = np.arange(n)
        rows = len(modes)
        for k, (mode, w) in enumerate(zip(modes, omegas)):
            # The strips leave room on the right for their labels.
            strip = ax.inset_axes([0.0, 1 - (k + 1) / rows + 0.05, 0.82, 1 / rows - 0.1])
            strip.plot(t, mode, lw=0.8, color="0.15")
            strip.set_xlim(0, n - 1)
            strip.yaxis.set_major_locator(MaxNLocator(2))
            strip.tick_params(labelsize=9, labelbottom=k == rows - 1)
            strip.set_ylabel("ppm", fontsize=9)
            label = "trend (0)" if w == 0 else f"{12 * w:.2f} cycles/year"
            strip.text(1.01, 0.5, label, transform=strip.transAxes, va="center", fontsize=11)

    periods = ", ".join("trend" if w == 0 else f"{1 / w:.1f}" for w in omegas)
    return [
        DemoResult(
            f"VMD (K={K})",
            seconds,
            trend,
            season,
            residual,
            f"{r['meta']['iterations']} iterations, mode periods (months): {periods}",
            extra_panels=[("modes, each on its own ppm scale", draw_modes)],
            # The residual's largest values, and the trend's least certain ones, lie where the
            # record's mirrored extension meets it.
            trend_ends=period,
            end_note=f"{period} months at each end, by the mirrored extension",
        )
    ]
