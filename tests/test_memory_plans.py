"""Each function's memory plan covers what a large call really holds.

Before it allocates, every call adds up the bytes it will hold at its peak and refuses with
MemoryError when the machine cannot give them. That check is only as good as the plan: a buffer
added to a kernel without its term in the plan lets a call start that the machine cannot finish.
Here a large call of each function runs in a fresh child process, and the peak resident memory
it adds must stay within the plan, which is written out below from the same named terms as the
kernel's own.
"""

import math

import numpy as np
import pytest

import call_table
from child import run_python
from hostile import NumberValue

DOUBLE, COMPLEX = 8, 16
# Beyond the plan: the interpreter's own allocations during the call and the rounding of large
# blocks to whole 2 MiB pages.
SLACK = 24 << 20


def series(n):
    return np.sin(np.arange(n) * 0.01) + 1.0


def as_int(period):
    return None if period is None else int(period.__index__())


def ma_plan(y, trend_window, season_period=None):
    n, season_period = y.size, as_int(season_period)
    result_arrays, series_copy = 3 * n, n
    prefix_block = 0 if trend_window <= 1 else min(2048 + 2 * (trend_window // 2) + 2, n + 1)
    phase_sums = min(season_period, n) if season_period and season_period > 0 else 0
    return (result_arrays + series_copy + prefix_block + phase_sums) * DOUBLE


def std_plan(y, period=None, variant="STD", max_period_search=128):
    n, period = y.size, as_int(period)
    result_arrays, series_copy = 5 * n, n
    bin_powers = 0 if period is not None else n // 2
    longest_period = period if period is not None else max(2, max_period_search)
    average_shape = 2 * min(max(longest_period, 1), max(n, 1)) if variant.upper() == "STDR" else 0
    return (result_arrays + series_copy + bin_powers + average_shape) * DOUBLE


def ssa_family_plan(rows, cols, rank, samples, speed_mode):
    matrix = rows * cols
    short_side = min(rows, cols)
    if speed_mode == "fast":
        solver = matrix
    else:
        factors, workspace = short_side * (rows + cols), 4 * short_side**2
        solver = 2 * matrix + 2 * factors + workspace
    components = min(max(rank, 1), rows, cols) * samples
    return (solver + 2 * components + 8 * samples) * DOUBLE


def ssa_plan(y, window, rank, speed_mode="exact", **_):
    return ssa_family_plan(window, y.size - window + 1, rank, y.size, speed_mode)


def mssa_plan(y, window, rank, speed_mode="exact", **_):
    n, channels = y.shape
    return ssa_family_plan(channels * window, n - window + 1, rank, n * channels, speed_mode)


def vmd_plan(y, alpha, tau, K, **_):
    m = y.size - y.size % 2
    transform_length = 2 * m
    modes = max(K, 1)
    # Only the non-negative half of the spectrum is stored while alpha >= 0 and tau is finite.
    bins = transform_length // 2 if alpha >= 0 and math.isfinite(tau) else transform_length
    mode_spectra = 2 * modes * bins * COMPLEX
    bin_vectors = bins * (4 * COMPLEX + DOUBLE)
    modes_in_time = 3 * modes * m * DOUBLE
    centre_frequencies = modes * (2 * DOUBLE + 32)
    transforms = transform_length * 3 * COMPLEX
    return mode_spectra + bin_vectors + modes_in_time + centre_frequencies + transforms


def stft_frames_and_bins(n, win_len, hop, n_fft):
    return (1 if n < win_len else (n - win_len) // hop + 1), n_fft // 2 + 1


# The Gabor rows use a short n_fft, so that the transform's own plan and frame buffers (a few
# kilobytes) are left to the slack and the terms below are the ones that grow with the series.
def stft_plan(x, win_len, hop, n_fft, window):
    frames, bins = stft_frames_and_bins(x.size, win_len, hop, n_fft)
    series_copy = x.size * DOUBLE
    result = frames * bins * 8  # complex64
    return series_copy + result


def istft_plan(Z, win_len, hop, n_fft, window, length):
    spectrum_copy = Z.size * 8  # complex64
    windowed_sum, window_energy, result = length, length, length
    return spectrum_copy + (windowed_sum + window_energy + result) * DOUBLE


def cluster_plan(x, centroids, mu, sigma, win_len, hop, n_fft, window, use_log_amp, max_clusters=-1, **_):
    n = x.size
    frames, bins = stft_frames_and_bins(n, win_len, hop, n_fft)
    series_copy = n * DOUBLE
    spectrum, labels = frames * bins * 8, frames * bins * 4
    decomposition = 4 * n * DOUBLE  # trend, season, their total, residual
    synthesis = 3 * n * DOUBLE  # the windowed sum, the window energy and one component
    used = len(centroids) if max_clusters < 0 else min(max_clusters, len(centroids))
    components = used * n * DOUBLE
    return series_copy + spectrum + labels + decomposition + synthesis + components


# Each function's large call from the call table, grown until its plan is some hundred megabytes,
# beside the plan written out for those arguments. The classical kernels get their period as an
# object whose conversion runs Python code: that is when the binding copies the series first, the
# case their plan is sized for.
ROWS = {
    "ma_baseline_decompose": (dict(y=series(4_000_000), season_period=NumberValue(7)), ma_plan),
    "std_decompose": (dict(y=series(4_000_000), period=NumberValue(12)), std_plan),
    "ssa_decompose": (dict(y=series(2_000_000)), ssa_plan),
    "mssa_decompose": (
        dict(y=np.column_stack([series(2000), call_table.noise(2000)]), window=400, rank=4, speed_mode="exact"),
        mssa_plan,
    ),
    "vmd_decompose": (dict(y=series(1_000_000)), vmd_plan),
    "gabor_stft_rfft": (dict(x=series(4_000_000)), stft_plan),
    "gabor_istft_rfft": (dict(Z=np.ones((250_000, 33), np.complex64), length=4_000_000), istft_plan),
    "gabor_cluster_decompose": (dict(x=series(1_000_000)), cluster_plan),
}


def planned_case(name):
    arguments, plan = ROWS[name]
    case = call_table.FUNCTIONS[name].large().changed(f"{name}-planned", arguments)
    names = [parameter.name for parameter in call_table.FUNCTIONS[name].parameters]
    bound = dict(zip(names, case.args), **case.kwargs)
    return case, plan(**bound)


CHILD = """
import sys
import test_memory_plans

case, plan = test_memory_plans.planned_case(sys.argv[1])

def status(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith(field + ":"))

# A small call first: code, NumPy's routines and the module's one-time set-up are in place
# before the measured call starts.
import call_table
call_table.FUNCTIONS[case.name].valid(0)[0].call()
before = status("VmRSS")
with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")  # the peak (VmHWM) starts again from the present resident size
result = case.call()
print(status("VmHWM") - before, plan)
"""


@pytest.mark.parametrize("name", ROWS)
def test_peak_memory_of_a_large_call_stays_within_its_plan(name):
    grown, plan = map(int, run_python(CHILD, name, timeout=300).split())
    assert grown <= plan + SLACK, f"{name}: the call added {grown / 2**20:.1f} MiB, its plan is {plan / 2**20:.1f} MiB"
