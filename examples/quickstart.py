"""Decomposes the monthly Mauna Loa CO2 record with every kernel of the module.

Prints one line per method (the share of the series' variance in its trend, season and residual,
and the median time of a warm call) followed by what it found, and writes demo.png with the
series, each method's parts, the Gabor spectrogram, the MSSA channels' seasons, the VMD modes and
an overlay of the methods' trends and seasons over the last decade (without STD's and MSSA's,
which lie close to STDR's and SSA's; the panel's title says how close).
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


def mark_trend_ends(ax, ends, n):
    """Shades the samples at both ends whose trend the method estimates less well."""
    for start, stop in ((0, ends), (n - ends, n)):
        ax.axvspan(start - 0.5, stop - 0.5, color="tab:red", alpha=0.15, lw=0)


# One colour per method, the same in its own row and in the last-decade overlays: a palette whose
# colours stay apart for readers with any colour vision (blue, orange, green, vermilion, reddish
# purple, sky blue, black). The series itself is drawn in light grey, which no method uses.
COLOURS = ["#0072B2", "#E69F00", "#009E73", "#D55E00", "#CC79A7", "#56B4E9", "black", "#F0E442"]
SERIES_GREY = "0.72"
# SSA's fast result over its exact one: the exact line wide in its colour, the fast one thin,
# black and sparsely dashed along its middle, so that both show where they coincide (everywhere,
# to 1e-4 ppm) and the key tells which is which.
FAST_OVERLAY = {"color": "black", "lw": 0.6, "ls": (0, (2, 4))}


def draw_decomposition_row(axes, t, series, r, colour, overlay=None):
    """The method's trend over the record, its season and its residual; `overlay`, a second
    result of the same method (SSA's fast mode), is drawn dashed along it."""
    trend_ax, season_ax, residual_ax = axes
    trend_ax.plot(t, series, color=SERIES_GREY, lw=0.8)
    width = 2.2 if overlay is not None else 1.4
    trend_ax.plot(t, r.trend, color=colour, lw=width, label="exact" if overlay is not None else None)
    title = r.figure_label or r.method
    if overlay is not None:
        gap = max(float(np.max(np.abs(getattr(r, part) - getattr(overlay, part)))) for part in ("trend", "season"))
        title += f" (black dashes: fast, within {gap:.0e} ppm)"
    title += ": trend"
    if r.trend_ends:
        mark_trend_ends(trend_ax, r.trend_ends, len(t))
        mark_trend_ends(residual_ax, r.trend_ends, len(t))
        title += f"\n(shaded: {r.end_note})"
    trend_ax.set_title(title, loc="left")
    season_ax.plot(t, r.season, color=colour, lw=2.0 if overlay is not None else 0.9)
    season_ax.set_title("season", loc="left")
    residual_ax.plot(t, r.residual, color=colour, lw=1.6 if overlay is not None else 0.7)
    if overlay is not None:
        for ax, part in ((trend_ax, "trend"), (season_ax, "season"), (residual_ax, "residual")):
            ax.plot(t, getattr(overlay, part), label="fast", **FAST_OVERLAY)
        trend_ax.legend(loc="lower right", fontsize=10, framealpha=0.9)
    for ax in axes:
        ax.set_ylabel("ppm")
    largest = float(np.max(np.abs(r.residual)))
    if largest <= 1e-9 * float(np.max(np.abs(series))):
        # Drawn in units of 1e-16 ppm: matplotlib's own multiplier would sit on the title.
        residual_ax.lines[-1].set_ydata(r.residual / 1e-16)
        residual_ax.relim()
        residual_ax.autoscale_view()
        residual_ax.set_title("residual: zero to rounding", loc="left")
        residual_ax.set_ylabel("1e-16 ppm")
    else:
        residual_ax.set_title(f"residual (s.d. {np.std(r.residual):.2f} ppm{r.residual_note})", loc="left")


def draw_last_decade(trend_ax, season_ax, t, series, results, colours):
    """The methods' trends and seasons over the last ten years, overlaid: one line per method
    except those whose lines another's stand for (`decade_as`), named in the titles."""
    last = t >= len(t) - 10 * PERIOD
    by_name = {r.method: r for r in results}
    trend_ax.plot(t[last], series[last], color=SERIES_GREY, lw=1.0, label="the record")
    for r, colour in zip(results, colours):
        if not r.decade_as:
            trend_ax.plot(t[last], r.trend[last], lw=1.4, color=colour, label=r.method)
            season_ax.plot(t[last], r.season[last], lw=1.3, color=colour)
    # The last samples some methods estimate less well, as their own rows shade them.
    with_ends = [r for r in results if r.trend_ends and not r.decade_as]
    shaded = ""
    if with_ends:
        ends = max(r.trend_ends for r in with_ends)
        for ax in (trend_ax, season_ax):
            ax.axvspan(len(t) - ends - 0.5, len(t) - 0.5, color="tab:red", alpha=0.12, lw=0)
        shaded = f" (shaded: ends of {', '.join(r.method.split(' (')[0] for r in with_ends)})"
    for ax, part in ((trend_ax, "trend"), (season_ax, "season")):
        stand_ins = []
        for r in results:
            if r.decade_as:
                gap = float(np.max(np.abs(getattr(r, part) - getattr(by_name[r.decade_as], part))[last]))
                stand_ins.append(f"{r.method.split(' (')[0]}, within {gap:.2f} ppm of {r.decade_as}")
        notes = f"\nnot drawn: {'; '.join(stand_ins)}" if stand_ins else ""
        ax.set_title(f"last decade: the {part}s{shaded}{notes}", loc="left")
    for ax in (trend_ax, season_ax):
        ax.set_xlim(t[last][0], t[-1])
        ax.set_ylabel("ppm")


def year_ticks(fig, months, n):
    """Every axis that spans samples gets calendar years on its x axis: each January over a few
    years, each decade over the whole record."""
    january = (13 - int(months[0][5:7])) % 12  # the first January's sample
    years = {i: int(months[i][:4]) for i in range(january, n, 12)}
    for ax in _all_axes(fig):
        if ax.get_label() == "<colorbar>":
            continue
        low, high = ax.get_xlim()
        if high - low > 24:
            every = 1 if high - low < 200 else 10
            ticks = [i for i, year in years.items() if year % every == 0 and low <= i <= high]
            ax.set_xticks(ticks, [str(years[i]) for i in ticks])


def _all_axes(fig):
    """The axes of the figure and of its subfigures, with the axes inset in them (VMD's modes)."""
    found = [inner for ax in fig.axes for inner in (ax, *ax.child_axes)]
    for sub in fig.subfigs:
        found.extend(_all_axes(sub))
    return found


def plot(months, series, results, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    # Sized for a laptop screen at 100 %: 1620 pixels wide, 12-13 pt text.
    plt.rcParams.update({"font.size": 12, "axes.titlesize": 13, "axes.labelsize": 12})
    # A result whose method name is another's with " fast" for " exact" is drawn over that one, dashed.
    overlays = {r.method.replace(" fast", " exact"): r for r in results if r.method.endswith(" fast")}
    shown = [r for r in results if not r.method.endswith(" fast")]
    colours = dict(zip((r.method for r in shown), COLOURS))
    extra = [(r.method, title, draw) for r in results for title, draw in r.extra_panels]
    # The extra panels: the last (the spectrogram, which needs the width) in a row of its own, the
    # others two to a row.
    extra_rows = [extra[-1:]] + [extra[i : i + 2] for i in range(0, len(extra) - 1, 2)] if extra else []
    rows = len(shown) + len(extra_rows) + 1
    fig = plt.figure(figsize=(18, 3.1 * rows), layout="constrained")
    fig.suptitle(
        f"Mauna Loa CO2 (ppm), monthly means {months[0]} to {months[-1]}: each method's trend, season and residual",
        fontsize=16,
    )
    # One subfigure per row, so that a colour bar or a key beside one row leaves the others' widths alone.
    subfigs = fig.subfigures(rows, 1)
    t = np.arange(len(series))
    for subfig, r in zip(subfigs, shown):
        draw_decomposition_row(subfig.subplots(1, 3), t, series, r, colours[r.method], overlays.get(r.method))
    for subfig, panels in zip(subfigs[len(shown) :], extra_rows):
        for ax, (method, title, draw) in zip(np.atleast_1d(subfig.subplots(1, len(panels))), panels):
            draw(ax)
            ax.set_title(f"{method}: {title}", loc="left")
    trend_ax, season_ax = subfigs[-1].subplots(1, 2)
    draw_last_decade(trend_ax, season_ax, t, series, shown, [colours[r.method] for r in shown])
    # The methods' key below the last row, where it covers nothing.
    subfigs[-1].legend(
        *trend_ax.get_legend_handles_labels(), loc="outside lower center", ncol=(len(shown) + 2) // 2, frameon=False
    )
    year_ticks(fig, months, len(series))
    fig.savefig(path, dpi=90)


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
