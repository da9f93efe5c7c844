"""Each function's memory plan covers what a large call really holds.

Before it allocates, every call adds up the bytes it will hold at its peak and refuses with
MemoryError when the machine cannot give them. That check is only as good as the plan: a buffer
added to a kernel without its term in the plan lets a call start that the machine cannot finish.
Here a large call of each function runs in a fresh child process, and the peak resident memory
it adds must stay within the plan. The plan is the one the call checks: a small test-only program
built beside the C++ checks (tests/native/probe_memory_plans.cpp) computes it with the kernel's
own plan function, for the sizes and options of the call.
"""

import os
import subprocess
from typing import Callable, NamedTuple

import numpy as np
import pytest

import call_table
from call_table import CLUSTER, ISTFT, MA, MSSA, SSA, STD, STFT, VMD
from child import run_python
from hostile import NumberValue
from kernel_build import NATIVE_PROGRAMS, build_kernel_checks, tools_environment

# Beyond the plan: the interpreter's own allocations during the call and the rounding of large
# blocks to whole 2 MiB pages.
SLACK = 24 << 20


def series(n):
    return np.sin(np.arange(n) * 0.01) + 1.0


def period_field(period):
    """A period as the probe reads it: its integer, or "none" for an absent one."""
    return "none" if period is None else int(period.__index__())


# Each function's request to the probe (see the program for the format), from the call's
# arguments and its result: the cluster decomposition checks its plan a second time once it knows
# how many components it resynthesises, and that count is in its result.
def ma_request(y, trend_window, season_period=None, **_):
    return f"ma {y.size} {trend_window} {period_field(season_period)}"


def std_request(y, period=None, variant="STD", max_period_search=128, **_):
    return f"std {y.size} {period_field(period)} {variant} {max_period_search}"


def ssa_request(y, window, rank, speed_mode="exact", **_):
    n, channels = y.shape if y.ndim == 2 else (y.size, 1)
    return f"ssa {n} {channels} {window} {rank} {speed_mode}"


def vmd_request(y, alpha, tau, K, **_):
    return f"vmd {y.size} {float(alpha)!r} {float(tau)!r} {K}"


def stft_request(x, win_len, hop, n_fft, **_):
    return f"stft {x.size} {win_len} {hop} {n_fft}"


def istft_request(Z, win_len, n_fft, length, **_):
    return f"istft {Z.shape[0]} {win_len} {n_fft} {length}"


def cluster_request(x, centroids, win_len, hop, n_fft, result, **_):
    components = len(result["meta"]["used_clusters"])
    return f"cluster {x.size} {len(centroids)} {win_len} {hop} {n_fft} {components}"


class Row(NamedTuple):
    function: str
    arguments: Callable[[], dict]  # replaced in the function's large call, built in the child only
    request: Callable[..., str]
    # SSA and MSSA: the paths the sizes must take, (matrix-free products, FFT averaging, solver),
    # so that each row keeps measuring the plan it was chosen for.
    paths: tuple | None = None


# The solvers as the probe names them (the kernel's SsaSolver).
DENSE_SVD, LANCZOS, POWER_ITERATION = 0, 1, 2


# Each function's large call from the call table, grown until its plan is some hundred megabytes.
# The classical kernels get their period as an object whose conversion runs Python code: that is
# when the binding copies the series first, the case their plan is sized for. SSA and MSSA come
# several times, so that every solver path's plan is measured: the fast solver on the trajectory
# matrix (SSA), the exact one through NumPy's SVD with the FFT averaging (MSSA), the fast solver
# with windows long enough that its products go through FFTs too (the matrix would be 15 GiB), at
# L = 1000 and at L = N / 2, and the exact one through the Lanczos solver on the FFT products.
ROWS = {
    "ma_baseline_decompose": Row(MA, lambda: dict(y=series(4_000_000), season_period=NumberValue(7)), ma_request),
    "std_decompose": Row(STD, lambda: dict(y=series(4_000_000), period=NumberValue(12)), std_request),
    "ssa_decompose": Row(SSA, lambda: dict(y=series(2_000_000)), ssa_request, paths=(0, 0, POWER_ITERATION)),
    "ssa_decompose-matrix-free": Row(
        SSA, lambda: dict(y=series(2_000_000), window=1000), ssa_request, paths=(1, 1, POWER_ITERATION)
    ),
    # L = K: the most transforms of the vectors' prefixes and suffixes that the FFT averaging
    # takes at the series' ends.
    "ssa_decompose-half-window": Row(
        SSA, lambda: dict(y=series(2_000_000), window=1_000_000), ssa_request, paths=(1, 1, POWER_ITERATION)
    ),
    "ssa_decompose-lanczos": Row(
        SSA,
        lambda: dict(y=series(1_000_000), window=500_000, rank=10, speed_mode="exact"),
        ssa_request,
        paths=(1, 1, LANCZOS),
    ),
    "mssa_decompose": Row(
        MSSA,
        lambda: dict(y=np.column_stack([series(2000), call_table.noise(2000)]), window=40, rank=20, speed_mode="exact"),
        ssa_request,
        paths=(0, 1, DENSE_SVD),
    ),
    "mssa_decompose-matrix-free": Row(
        MSSA,
        lambda: dict(y=np.column_stack([series(1_000_000), call_table.noise(1_000_000)]), window=1000, rank=2),
        ssa_request,
        paths=(1, 1, POWER_ITERATION),
    ),
    "mssa_decompose-lanczos": Row(
        MSSA,
        lambda: dict(
            y=np.column_stack([series(250_000), call_table.noise(250_000)]), window=10_000, rank=10, speed_mode="exact"
        ),
        ssa_request,
        paths=(1, 1, LANCZOS),
    ),
    "vmd_decompose": Row(VMD, lambda: dict(y=series(1_000_000)), vmd_request),
    "gabor_stft_rfft": Row(STFT, lambda: dict(x=series(4_000_000)), stft_request),
    "gabor_istft_rfft": Row(
        ISTFT, lambda: dict(Z=np.ones((250_000, 33), np.complex64), length=4_000_000), istft_request
    ),
    "gabor_cluster_decompose": Row(CLUSTER, lambda: dict(x=series(1_000_000)), cluster_request),
}


def planned_case(row_id):
    """The row's call and its arguments by parameter name."""
    row = ROWS[row_id]
    function = call_table.FUNCTIONS[row.function]
    case = function.large().changed(f"{row_id}-planned", row.arguments())
    names = [parameter.name for parameter in function.parameters]
    return case, dict(zip(names, case.args), **case.kwargs)


CHILD = """
import sys
import test_memory_plans

row_id = sys.argv[1]
case, arguments = test_memory_plans.planned_case(row_id)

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
print(status("VmHWM") - before)
print(test_memory_plans.ROWS[row_id].request(result=result, **arguments))
"""


@pytest.fixture(scope="module")
def planned_bytes():
    build_kernel_checks("probe_memory_plans")
    env = tools_environment()

    def ask(request):
        """The probe's answer to one request: the planned bytes, then SSA's paths."""
        done = subprocess.run(
            [str(NATIVE_PROGRAMS / "probe_memory_plans")], input=request + "\n", capture_output=True, text=True, env=env
        )
        assert done.returncode == 0, done.stderr
        return [int(field) for field in done.stdout.split()]

    return ask


@pytest.mark.parametrize("row_id", ROWS)
def test_peak_memory_of_a_large_call_stays_within_its_plan(planned_bytes, row_id, monkeypatch):
    if "ASAN_OPTIONS" in os.environ:
        # Under the address sanitizer freed blocks wait in a quarantine, still resident, to catch a
        # later use; the peak would count every block the call has already given back.
        monkeypatch.setenv("ASAN_OPTIONS", os.environ["ASAN_OPTIONS"] + ":quarantine_size_mb=0")
    grown, request = run_python(CHILD, row_id, timeout=300).splitlines()
    plan, *paths = planned_bytes(request)
    expected_paths = ROWS[row_id].paths
    assert expected_paths is None or tuple(paths) == expected_paths, f"{row_id}: {request} takes paths {paths}"
    grown = int(grown)
    assert grown <= plan + SLACK, (
        f"{row_id}: the call added {grown / 2**20:.1f} MiB, its plan is {plan / 2**20:.1f} MiB"
    )
