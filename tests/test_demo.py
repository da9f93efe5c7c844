"""The demo (make demo) as a user runs it: every method decomposes the bundled record, the summary
fits a terminal 120 columns wide and gives each method its three shares and a time, and the figure
is written where the user stands."""

import math
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
METHODS = [
    "MA baseline",
    "STD (period estimated)",
    "STDR",
    "SSA exact",
    "SSA fast",
    "MSSA (CO2 + lagged copy)",
    "VMD (K=4)",
    "Gabor clusters",
]
METHOD_COLUMN = 26  # the width the summary gives the method's name


def test_demo_summarises_every_method_and_writes_its_figure(tmp_path):
    # No display, and the BLAS thread count left to the demo itself.
    env = {key: value for key, value in os.environ.items() if key != "OPENBLAS_NUM_THREADS"}
    env["MPLBACKEND"] = "Agg"
    done = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "quickstart.py")],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
        env=env,
    )
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert max(len(line) for line in lines) <= 120
    assert "OPENBLAS_NUM_THREADS=1" in done.stdout

    rows = {line[:METHOD_COLUMN].rstrip(): line[METHOD_COLUMN:].split() for line in lines}
    assert [name for name in rows if name in METHODS] == METHODS
    for name in METHODS:
        trend, season, residual, ms = map(float, rows[name])
        assert all(math.isfinite(value) and value >= 0.0 for value in (trend, season, residual))
        # The CO2 record is mostly its rise; a trend above 100 % of the variance is one whose ends
        # dip (the moving average called on the raw record read 171.9 %).
        assert 90.0 < trend < 100.0, name
        assert 0.0 < ms < 60_000.0, name
    assert float(rows["STD (period estimated)"][2]) == 0.0  # each cycle explained exactly

    figure = tmp_path / "demo.png"
    assert lines[-1] == f"figure written to {figure}"
    assert figure.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_spectrogram_draws_each_bin_on_its_frequency_and_every_centroid_inside():
    # Bin k of the demo's 48-point transform is k/4 cycles per year: drawn over [0, 6] instead of
    # [-1/8, 6 + 1/8], bin k once sat at 0.24 k + 0.12, the centroids on their bands' lower edges and
    # the one at frequency 0 on the axis edge.
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np

    sys.path.insert(0, str(ROOT / "examples"))
    import demo_gabor  # not quickstart, which sets OPENBLAS_NUM_THREADS for every later child process

    record = np.genfromtxt(ROOT / "examples" / "data" / "co2_monthly.csv", delimiter=",", skip_header=1, dtype=str)
    period = 12
    (gabor,) = demo_gabor.results(record[:, 1].astype(np.float64), period)
    _, draw = gabor.extra_panels[0]
    fig, ax = plt.subplots()
    try:
        draw(ax)
        (image,) = ax.images
        bins = image.get_array().shape[0]
        step = 0.5 * period / (bins - 1)
        low, high = image.get_extent()[2:]
        assert (low, high) == (-step / 2, 0.5 * period + step / 2)
        assert ax.get_ylim() == (low, high)
        centroids = [line.get_ydata()[0] for line in ax.lines]
        assert len(centroids) == 5 and all(low < f < high for f in centroids)
        assert "ppm" in fig.axes[-1].get_ylabel()  # the colour bar says what it shows, in the series' units
    finally:
        plt.close(fig)
