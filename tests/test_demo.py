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
