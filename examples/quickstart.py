"""Decomposes the monthly Mauna Loa CO2 record with every kernel of the module.

Prints one line per method (what it found, the variance shares of trend, season and residual,
the time taken) and writes demo.png with the series and each method's parts.
Run it with `make demo`.
"""

from __future__ import annotations

import importlib
import sys
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

# Sections in the order the summary lists them; each module offers results(series, period).
SECTIONS = ["demo_classical", "demo_ssa", "demo_vmd", "demo_gabor"]
PERIOD = 12  # monthly data, yearly cycle


def load_series():
    data = np.genfromtxt(HERE / "data" / "co2_monthly.csv", delimiter=",", skip_header=1, dtype=str)
    return data[:, 0], data[:, 1].astype(np.float64)


def variance_shares(series, result):
    total = np.var(series)
    return [np.var(part) / total for part in (result.trend, result.season, result.residual)]


def plot(months, series, results, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    extra = [(r.method, title, draw) for r in results for title, draw in r.extra_panels]
    rows = len(results) + len(extra)
    fig, axes = plt.subplots(rows, 3, figsize=(15, 2.4 * rows), squeeze=False)
    t = np.arange(len(series))
    for row, r in enumerate(results):
        axes[row, 0].plot(t, series, color="0.7", lw=0.8)
        axes[row, 0].plot(t, r.trend, lw=1.2)
        axes[row, 0].set_title(f"{r.method}: trend", fontsize=9)
        axes[row, 1].plot(t, r.season, lw=0.8)
        axes[row, 1].set_title("season", fontsize=9)
        axes[row, 2].plot(t, r.residual, lw=0.6)
        axes[row, 2].set_title("residual", fontsize=9)
    for offset, (method, title, draw) in enumerate(extra):
        row = len(results) + offset
        gs = axes[row, 0].get_gridspec()
        for ax in axes[row]:
            ax.remove()
        ax = fig.add_subplot(gs[row, :])
        draw(ax)
        ax.set_title(f"{method}: {title}", fontsize=9)
    ticks = np.arange(0, len(series), 60)
    for ax in fig.axes:
        if len(ax.get_xticks()) and ax.get_xlim()[1] > 100:
            ax.set_xticks(ticks, [months[i][:4] for i in ticks], fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=110)


def main():
    months, series = load_series()
    print(f"Mauna Loa CO2, monthly, {months[0]} to {months[-1]}: {len(series)} samples\n")
    results = []
    for name in SECTIONS:
        try:
            section = importlib.import_module(name)
        except ModuleNotFoundError as missing:
            if missing.name != name:
                raise
            continue
        results.extend(section.results(series, PERIOD))
    print(f"{'method':28s} {'trend':>7s} {'season':>7s} {'resid':>7s} {'ms':>8s}  found")
    for r in results:
        shares = variance_shares(series, r)
        print(f"{r.method:28s} " + " ".join(f"{s:7.1%}" for s in shares) + f" {r.seconds * 1e3:8.2f}  {r.notes}")
    out = Path.cwd() / "demo.png"
    plot(months, series, results, out)
    print(f"\nfigure written to {out}")


if __name__ == "__main__":
    main()
