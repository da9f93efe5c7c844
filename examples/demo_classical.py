"""Demo section: moving-average baseline and seasonal-trend dispersion decompositions."""

from __future__ import annotations

import numpy as np

import _ostrel_native as native
from demo_common import DemoResult, timed
from ma_remedy import decompose_about_line


def results(series, period):
    # Called on the raw record, the zero-padded ends of the trend (about 340 ppm too low) would
    # enter every phase mean of the season and move it by up to 2 ppm. About its line fit the
    # season no longer depends on the level, and the two calls (windows 11 and 13) add up to the
    # 2 x 12 average, which leaves none of the yearly cycle in the trend.
    (trend, season, residual), seconds = timed(lambda: decompose_about_line(series, period))
    out = [
        DemoResult(
            "MA baseline",
            seconds,
            trend,
            season,
            residual,
            f"about the record's line fit (the season is then independent of the level) with the 2x{period} "
            f"average from two calls (windows {period - 1} and {period + 1}); the first and last {period // 2} "
            "trend values still lean towards the line",
            trend_ends=period // 2,
            end_note="the ends, which lean towards the line",
            figure_label=f"MA baseline about its line fit, 2x{period} average",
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
            # The same cycle means as STDR's: its trend is STDR's to the last bit.
            decade_as="STDR",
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
