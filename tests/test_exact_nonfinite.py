"""A non-finite sample never reaches LAPACK's SVD, which may loop forever on an infinity.

Each call runs in a child process with a time limit, so a hang fails the test instead of the run.
"""

import subprocess
import sys

import pytest

CALLS = {
    "ssa": "native.ssa_decompose(y, 12, 4)",
    "mssa": "native.mssa_decompose(np.stack([y, y[::-1]], axis=1), 12, 4)",
}


@pytest.mark.parametrize("bad", ["np.inf", "-np.inf", "np.nan"])
@pytest.mark.parametrize("function", sorted(CALLS))
def test_exact_mode_raises_linalg_error_on_non_finite_samples(function, bad):
    script = (
        "import numpy as np, _ostrel_native as native\n"
        "y = np.sin(np.arange(60.0))\n"
        f"y[17] = {bad}\n"
        "try:\n"
        f"    {CALLS[function]}\n"
        "    print('returned')\n"
        "except np.linalg.LinAlgError as error:\n"
        "    print('LinAlgError', error)\n"
        # The same series without the bad sample still decomposes.
        "y[17] = 0.0\n"
        f"{CALLS[function]}\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "LinAlgError SVD did not converge"
