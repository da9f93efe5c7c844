"""Decomposes the monthly Mauna Loa CO2 record with every kernel of the module.

Prints one line per method (the share of the series' variance in its trend, season and residual,
and the median time of a warm call) followed by what it found, and writes demo.png with the
series, each method's parts and an overlay of every method's trend and season over the last
decade.
Run it with `make demo`.
"""

from __future__ import annotations

import importlib
import os
import sys
import textwrap
from pathlib import Path

# Exact SSA and MSSA spend their time in NumPy's SVD. OpenBLAS's threads pay only for large
# matrices, and while the machine's other cores are busy they wait for each other: the demo's
# 407 x 120 SVD then takes seconds instead of milliseconds. One thread suits matrices this small;
# the variable must be set before NumPy loads OpenBLAS, and a caller's own setting is kept.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from demo_common import TIMED_CALLS  # noqa: E402

# Sections in the order the summary lists them; each module offers results(series, period).
SECTIONS = ["demo_classical", "demo_ssa", "demo_vmd", "demo_gabor"]
PERIOD = 12  # monthly data, yearly cycle
LINE_WIDTH = 120  # the summary fits a terminal this wide


def load_series():
    data = np.genfromtxt(HERE / "data" / "co2_monthly.csv", delimiter=",", skip_header=1, dtype=str)
    return data[:, 0], data[:, 1].astype(np.float64)


def variance_percentages(series, result):
    """Each part's variance as a percent of the series' variance."""
    total = np.var(series)
    return [100.0 * np.var(part) / total for part in (result.trend, result.season, result.residual)]


def print_summary(months, series, results):
    print(f"Mauna Loa CO2 (ppm), monthly, {months[0]} to {months[-1]}: {len(series)} samples")
    print(
        "Columns: each part's variance as a percent of the series' variance (the parts are correlated, so the\n"
        f"three need not add up to 100); ms: the median of {TIMED_CALLS} calls after a warm-up call; NumPy's SVD\n"
        f"(exact SSA and MSSA) ran with OPENBLAS_NUM_THREADS={os.environ['OPENBLAS_NUM_THREADS']}.\n"
    )
    print(f"{'method':26s} {'trend %':>8s} {'season %':>9s} {'resid %':>8s} {'ms':>8s}")
    for r in results:
        trend, season, residual = variance_percentages(series, r)
        print(f"{r.method:26s} {trend:8.2f} {season:9.2f} {residual:8.2f} {r.seconds * 1e3:8.3f}")
        for line in textwrap.wrap(r.notes, width=LINE_WIDTH - 4):
            print("    " + line)


def estimated(result, n):
    """Where the method's trend is properly estimated: everywhere but its marked ends."""
    usable = np.ones(n, dtype=bool)
    if result.trend_ends:
        usable[: result.trend_ends] = False
        usable[n - result.trend_ends :] = False
    return usable


def padded_limits(*arrays):
    low = min(float(np.nanmin(a)) for a in arrays)
    high = max(float(np.nanmax(a)) for a in arrays)
    margin = 0.05 * (high - low or 1.0)
    return low - margin, high + margin


def mark_trend_ends(ax, ends, n):
    """Shades the samples at both ends whose trend the method cannot estimate."""
    for start, stop in ((0, ends), (n - ends, n)):
        ax.axvspan(start - 0.5, stop - 0.5, color="tab:red", alpha=0.15, lw=0)


def draw_decomposition_row(axes, t, series, r):
    trend_ax, season_ax, residual_ax = axes
    trend_ax.plot(t, series, color="0.7", lw=0.8)
    trend_ax.plot(t, r.trend, lw=1.2)
    title = f"{r.method}: trend"
    if r.trend_ends:
        # Scaled to the properly estimated part: the zero-padded ends would squash it flat.
        trend_ax.set_ylim(*padded_limits(series, r.trend[estimated(r, len(t))]))
        mark_trend_ends(trend_ax, r.trend_ends, len(t))
        title += f" (shaded: {r.trend_ends} zero-padded samples at each end dip towards 0, off scale)"
    trend_ax.set_title(title, fontsize=8)
    season_ax.plot(t, r.season, lw=0.8)
    season_ax.set_title("season", fontsize=8)
    residual_ax.plot(t, r.residual, lw=0.6)
    largest = float(np.max(np.abs(r.residual)))
    if largest <= 1e-9 * float(np.max(np.abs(series))):
        residual_ax.set_title(f"residual: zero to rounding (largest {largest:.0e} ppm)", fontsize=8)
    elif r.trend_ends:
        # The trend's dipping ends reappear in the residual, as large as the level itself.
        residual_ax.set_ylim(*padded_limits(r.residual[estimated(r, len(t))]))
        mark_trend_ends(residual_ax, r.trend_ends, len(t))
        residual_ax.set_title("residual (shaded: the trend's dipping ends, off scale)", fontsize=8)
    else:
        residual_ax.set_title("residual", fontsize=8)
    for ax in axes:
        ax.set_ylabel("ppm", fontsize=7)


def draw_last_decade(trend_ax, season_ax, t, series, results):
    """Every method's trend and season over the last ten years, overlaid."""
    last = t >= len(t) - 10 * PERIOD
    trend_ax.plot(t[last], series[last], color="0.75", lw=0.8, label="series")
    trends = []
    for r in results:
        (line,) = trend_ax.plot(t[last], r.trend[last], lw=1.0, label=r.method)
        season_ax.plot(t[last], r.season[last], lw=0.9, color=line.get_color(), label=r.method)
        trends.append(r.trend[last & estimated(r, len(t))])
        if r.trend_ends:
            mark_trend_ends(trend_ax, r.trend_ends, len(t))
    trend_ax.set_xlim(t[last][0], t[-1])
    trend_ax.set_ylim(*padded_limits(series[last], *trends))
    trend_ax.set_title(
        "last decade: every method's trend (shaded: the moving average's zero-padded end, off scale)", fontsize=8
    )
    season_ax.set_xlim(t[last][0], t[-1])
    season_ax.set_title("last decade: every method's season", fontsize=8)
    trend_ax.legend(fontsize=6, loc="upper left", ncol=2)  # the trends rise, leaving that corner free
    for ax in (trend_ax, season_ax):
        ax.set_ylabel("ppm", fontsize=7)


def plot(months, series, results, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    extra = [(r.method, title, draw) for r in results for title, draw in r.extra_panels]
    rows = len(results) + len(extra) + 1
    fig, axes = plt.subplots(rows, 3, figsize=(15, 2.4 * rows), squeeze=False)
    fig.suptitle(
        f"Mauna Loa CO2 (ppm), monthly means {months[0]} to {months[-1]}: each method's trend, season and residual",
        fontsize=12,
    )
    t = np.arange(len(series))
    for row, r in enumerate(results):
        draw_decomposition_row(axes[row], t, series, r)
    gs = axes[0, 0].get_gridspec()
    for offset, (method, title, draw) in enumerate(extra):
        row = len(results) + offset
        for ax in axes[row]:
            ax.remove()
        ax = fig.add_subplot(gs[row, :])
        draw(ax)
        ax.set_title(f"{method}: {title}", fontsize=8)
    for ax in axes[-1]:
        ax.remove()
    halves = gs[rows - 1, :].subgridspec(1, 2)
    draw_last_decade(fig.add_subplot(halves[0, 0]), fig.add_subplot(halves[0, 1]), t, series, results)
    for ax in fig.axes:
        low, high = ax.get_xlim()
        if high - low > 100:
            ticks = [i for i in range(0, len(series), 12 if high - low < 200 else 60) if low <= i <= high]
            ax.set_xticks(ticks, [months[i][:4] for i in ticks], fontsize=7)
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.3 / rows))  # room for the title above the first row
    fig.savefig(path, dpi=110)


def main():
    months, series = load_series()
    results = []
    for name in SECTIONS:
        try:
            section = importlib.import_module(name)
        except ModuleNotFoundError as missing:
            if missing.name != name:
                raise
            continue
        results.extend(section.results(series, PERIOD))
    print_summary(months, series, results)
    out = Path.cwd() / "demo.png"
    plot(months, series, results, out)
    print(f"\nfigure written to {out}")


if __name__ == "__main__":
    main()
