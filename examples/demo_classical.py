"""Demo section: moving-average baseline and seasonal-trend dispersion decompositions."""

from __future__ import annotations

import numpy as np

import _ostrel_native as native
from demo_common import DemoResult, timed


def results(series, period):
    ma, seconds = timed(lambda: native.ma_baseline_decompose(series, period + 1, period))
    window = ma["meta"]["params"]["trend_window"]
    out = [
        DemoResult(
            "MA baseline",
            seconds,
            ma["trend"],
            ma["season"],
            ma["residual"],
            f"window {window}, period {period}; the window is zero-padded, so the first and last "
            f"{window // 2} trend values dip towards 0 (which inflates its trend and residual shares)",
            trend_ends=window // 2,
        )
    ]
    # The period search looks for the strongest non-zero frequency; on the raw record that is the
    # slow rise, so it searches the linearly detrended series and decomposes the raw one.
    t = np.arange(series.size)
    detrended = series - np.polyval(np.polyfit(t, series, 1), t)
    found = native.std_decompose(detrended)["meta"]["period"]
    std, seconds = timed(lambda: native.std_decompose(series, found))
    out.append(
        DemoResult(
            "STD (period estimated)",
            seconds,
            std["trend"],
            std["season"],
            std["residual"],
            f"period found {found}, {std['meta']['n_cycles']} cycles; each cycle's own shape, "
            "so the residual is zero to rounding",
        )
    )
    stdr, seconds = timed(lambda: native.std_decompose(series, period, "STDR"))
    out.append(
        DemoResult(
            "STDR",
            seconds,
            stdr["trend"],
            stdr["season"],
            stdr["residual"],
            f"period {stdr['meta']['period']}, common shape over {stdr['meta']['n_cycles']} cycles",
        )
    )
    return out
