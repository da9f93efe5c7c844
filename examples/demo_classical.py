"""Demo section: moving-average baseline and seasonal-trend dispersion decompositions."""

from __future__ import annotations

import _ostrel_native as native
from demo_common import DemoResult, timed


def results(series, period):
    ma, seconds = timed(lambda: native.ma_baseline_decompose(series, period + 1, period))
    out = [DemoResult("MA baseline", seconds, ma["trend"], ma["season"], ma["residual"],
                      f"window {ma['meta']['params']['trend_window']}, period {period}")]
    std, seconds = timed(lambda: native.std_decompose(series))
    out.append(DemoResult("STD (period estimated)", seconds, std["trend"], std["season"], std["residual"],
                          f"period found {std['meta']['period']}, {std['meta']['n_cycles']} cycles"))
    stdr, seconds = timed(lambda: native.std_decompose(series, period, "STDR"))
    out.append(DemoResult("STDR", seconds, stdr["trend"], stdr["season"], stdr["residual"],
                          f"period {stdr['meta']['period']}, common shape over {stdr['meta']['n_cycles']} cycles"))
    return out
