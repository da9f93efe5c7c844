"""A moving-average decomposition whose season does not depend on the series' level.

`ma_baseline_decompose` divides every window sum by the full window, also near the ends where
fewer samples exist: the first and last window // 2 trend values dip towards zero, and the
detrended values there, as large as the series' level, enter every phase mean of the season. On
the bundled CO2 record (about 340 ppm) that moves January by 2 ppm on a cycle of +-3 ppm.

`decompose_about_line(y, period)` is the remedy measured best (docs/classical.md):

- it decomposes y minus its straight-line least-squares fit and adds the line back to the trend,
  so the ends dip only by what the line does not explain (the curvature and the season), and the
  season is the same at any level;
- for an even period it combines the calls with windows period - 1 and period + 1 (weights
  (period - 1) / (2 period) and (period + 1) / (2 period)): their sum is the centred 2 x period
  average (weights 1/(2 period) at both ends, 1/period inside), which leaves none of the cycle in
  the trend. One call with window period + 1 leaves 1/(period + 1) of the fundamental there.

Run it to print the measurements behind that choice (statsmodels is needed for one column):

    .venv/bin/python examples/ma_remedy.py
"""

from __future__ import annotations

from pathlib import Path

import numpy as np

import _ostrel_native as native

HERE = Path(__file__).resolve().parent


def line_fit(y):
    """The straight-line least-squares fit of y against its sample index."""
    t = np.arange(len(y), dtype=np.float64)
    return np.polyval(np.polyfit(t, y, 1), t)


def decompose_about_line(y, period):
    """(trend, season, residual) of the moving-average decomposition of y about its line fit.

    y: float64 series of at least two samples; period: the season's period in samples (>= 2).
    The trend window is `period` + 1 for an odd period and the 2 x `period` average for an even
    one; the first and last period // 2 trend values still lean towards the line.
    Costs two or three O(N) passes: the line fit and one call, or two for an even period.
    """
    y = np.asarray(y, dtype=np.float64)
    line = line_fit(y)
    if period % 2:
        r = native.ma_baseline_decompose(y - line, period, period)
        trend, season = r["trend"], r["season"]
    else:
        short = native.ma_baseline_decompose(y - line, period - 1, period)
        long = native.ma_baseline_decompose(y - line, period + 1, period)
        a, b = (period - 1) / (2 * period), (period + 1) / (2 * period)
        trend = a * short["trend"] + b * long["trend"]
        season = a * short["season"] + b * long["season"]
    trend = trend + line
    return trend, season, y - trend - season


def classical_season(y, period):
    """The classical seasonal profile: 2 x period centred average (period even), detrended values
    of the interior only (the ends that average cannot reach are left out), mean per phase, centred
    to zero mean; spread over the N samples."""
    y = np.asarray(y, dtype=np.float64)
    weights = np.r_[0.5, np.ones(period - 1), 0.5] / period
    half = period // 2
    detrended = y[half : len(y) - half] - np.convolve(y, weights, mode="valid")
    phase = np.arange(half, len(y) - half) % period
    profile = np.array([detrended[phase == k].mean() for k in range(period)])
    return (profile - profile.mean())[np.arange(len(y)) % period]


def load_co2():
    data = np.genfromtxt(HERE / "data" / "co2_monthly.csv", delimiter=",", skip_header=1, dtype=str)
    return data[:, 1].astype(np.float64)


def _reflected(y, window):
    """y with half a window reflected at each end (the end samples themselves not repeated)."""
    half = window // 2
    return np.r_[y[half:0:-1], y, y[-2 : -half - 2 : -1]], half


REMEDIES = {
    "as is (one call, window 13)": lambda y, p: native.ma_baseline_decompose(y, p, p)["season"],
    "subtract the mean": lambda y, p: native.ma_baseline_decompose(y - y.mean(), p, p)["season"],
    "subtract the line fit": lambda y, p: native.ma_baseline_decompose(y - line_fit(y), p, p)["season"],
    "reflect half a window, slice back": lambda y, p: (
        lambda padded, half: native.ma_baseline_decompose(padded, p, p)["season"][half : half + len(y)]
    )(*_reflected(y, p | 1)),
    "line fit + reflect": lambda y, p: (
        lambda padded, half: native.ma_baseline_decompose(padded, p, p)["season"][half : half + len(y)]
    )(*_reflected(y - line_fit(y), p | 1)),
    "line fit + 2 x 12 average (two calls)": lambda y, p: decompose_about_line(y, p)[1],
}


def synthetic(seed, n, level):
    """Twenty-odd years of months: a rise with a slow wave, a yearly cycle with a harmonic, noise."""
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    season = 3 * np.sin(2 * np.pi * t / 12) + np.cos(4 * np.pi * t / 12 + 0.5)
    trend = level + 0.12 * t + 5 * np.sin(2 * np.pi * t / (0.8 * n))
    return trend + season + rng.normal(0, 0.4, n), season


def main():
    from statsmodels.tsa.seasonal import seasonal_decompose

    co2 = load_co2()
    reference = classical_season(co2, 12)
    cases = [(seed, n) for seed in range(20) for n in (240, 245, 250)]
    print(
        "season of each remedy; CO2: largest gap to the classical profile (ppm) and the first January;\n"
        f"synthetic: {len(cases)} series, RMSE against the true season at level 0 and 1000, and the\n"
        "largest gap to statsmodels seasonal_decompose(period=12)\n"
    )
    print(f"{'remedy':40s} {'CO2 gap':>8s} {'Jan':>6s} {'RMSE 0':>7s} {'RMSE 1000':>9s} {'vs sm':>6s}")
    rms = lambda a: float(np.sqrt(np.mean(a**2)))  # noqa: E731
    for name, season_of in REMEDIES.items():
        s = season_of(co2, 12)
        errors = {0: [], 1000: []}
        gaps = []
        for seed, n in cases:
            for level in errors:
                y, truth = synthetic(seed, n, level)
                got = season_of(y, 12)
                errors[level].append(rms(got - truth))
                if level == 0:
                    gaps.append(np.max(np.abs(got - seasonal_decompose(y, period=12).seasonal)))
        print(
            f"{name:40s} {np.max(np.abs(s - reference)):8.2f} {s[10]:6.2f} {np.mean(errors[0]):7.3f} "
            f"{np.mean(errors[1000]):9.3f} {np.mean(gaps):6.3f}"
        )
    sm = [
        rms(seasonal_decompose(synthetic(seed, n, 0)[0], period=12).seasonal - synthetic(seed, n, 0)[1])
        for seed, n in cases
    ]
    print(f"{'statsmodels seasonal_decompose':40s} {0.0:8.2f} {reference[10]:6.2f} {np.mean(sm):7.3f}")


if __name__ == "__main__":
    main()
