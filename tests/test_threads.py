"""Calls from several Python threads at once, and calls re-entered from Python code that a call
runs (replaced NumPy services, argument dunders), give exactly the results of lone calls.

The functions hold the interpreter lock for their whole run; other threads get in only while
Python code called by a kernel runs (NumPy, __index__/__float__). Every thread works on inputs of
its own, so any buffer or cache shared between calls would show up as a result that differs, bit
for bit, from the lone call's.
"""

import struct
import sys
import threading
import time
import traceback

import numpy as np
import pytest

import _ostrel_native as native
import call_table
from call_table import replaced_numpy

N_THREADS = 8
ROUNDS = 12


def differences(got, want, path="result"):
    """Paths where two results differ: types, key order, shapes, dtypes and every bit of every value."""
    if type(got) is not type(want):
        return [f"{path}: {type(got).__name__} != {type(want).__name__}"]
    if isinstance(want, dict):
        if list(got) != list(want):
            return [f"{path}: keys {list(got)} != {list(want)}"]
        return [d for key in want for d in differences(got[key], want[key], f"{path}[{key!r}]")]
    if isinstance(want, list):
        if len(got) != len(want):
            return [f"{path}: length {len(got)} != {len(want)}"]
        return [d for i, (g, w) in enumerate(zip(got, want)) for d in differences(g, w, f"{path}[{i}]")]
    if isinstance(want, np.ndarray):
        same = got.dtype == want.dtype and got.shape == want.shape and got.tobytes() == want.tobytes()
        return [] if same else [f"{path}: arrays differ"]
    if isinstance(want, float):
        return [] if struct.pack("<d", got) == struct.pack("<d", want) else [f"{path}: {got!r} != {want!r}"]
    return [] if got == want else [f"{path}: {got!r} != {want!r}"]


_local = threading.local()


class ConvertedAfterSideEffect:
    """An object argument converted through __index__ / __float__, each of which first runs the
    subclass's _side_effect (Python code in the middle of a call)."""

    def __index__(self):
        self._side_effect()
        return int(self.value)

    def __float__(self):
        self._side_effect()
        return float(self.value)


class Yielding(ConvertedAfterSideEffect):
    """An object argument whose conversion runs Python code in the middle of a call: it lets other
    threads in (time.sleep(0)) and calls module functions itself, checking their results, before
    it answers with its value."""

    def __init__(self, value, side_jobs, failures):
        self.value = value
        self.side_jobs = side_jobs
        self.failures = failures
        self.conversions = 0

    def _side_effect(self):
        self.conversions += 1
        time.sleep(0)
        if getattr(_local, "inside", False):
            return  # a side job that itself converts a Yielding argument: no deeper nesting
        _local.inside = True
        try:
            for job in self.side_jobs:
                job.run_and_check(self.failures, "inside a conversion")
                time.sleep(0)
        finally:
            _local.inside = False


def _plain(value):
    return value.value if isinstance(value, Yielding) else value


class Job:
    """One call with its lone result, computed up front on plain (non-yielding) arguments."""

    def __init__(self, label, function, *args, **kwargs):
        self.label, self.function, self.args, self.kwargs = label, function, args, kwargs
        self.lone = function(*map(_plain, args), **{k: _plain(v) for k, v in kwargs.items()})

    def run_and_check(self, failures, where):
        try:
            got = self.function(*self.args, **self.kwargs)
        except Exception:  # noqa: BLE001 - reported with the job's name
            failures.append(f"{self.label} {where}: {traceback.format_exc()}")
            return
        found = differences(got, self.lone)
        if found:
            failures.append(f"{self.label} {where}: {found[:3]}")


def plain_jobs(seed):
    """Calls of every function on inputs that depend on seed."""
    y = call_table.seasonal(256, seed, period=8.0 + seed % 5)
    y2 = np.column_stack([y[:160], call_table.seasonal(160, seed + 100, period=6.0)])
    window = np.hanning(call_table.WIN_LEN) + 0.01 * seed
    z = native.gabor_stft_rfft(y, call_table.WIN_LEN, call_table.HOP, call_table.N_FFT, window)
    centroids = (call_table.CENTROIDS + np.float32(0.1 * seed)).astype(np.float32)
    return [
        Job("ssa exact", native.ssa_decompose, y, 20, 5, [0], [1, 2]),
        Job("ssa fast", native.ssa_decompose, y, 20, 5, speed_mode="fast", seed=seed, primary_period=12.0),
        Job("mssa exact", native.mssa_decompose, y2, 12, 4, primary_period=6.0),
        Job("mssa fast", native.mssa_decompose, y2, 12, 4, [0], [1], speed_mode="fast", seed=seed),
        Job("std", native.std_decompose, y, None, "STDR"),
        Job("ma", native.ma_baseline_decompose, y, 7, 8 + seed % 5),
        Job("vmd", native.vmd_decompose, y[:96], 1500.0, 0.0, 3, 0, 1, 1e-7, 30, seed),
        Job("stft", native.gabor_stft_rfft, y, call_table.WIN_LEN, call_table.HOP, call_table.N_FFT, window),
        Job("istft", native.gabor_istft_rfft, z, call_table.WIN_LEN, call_table.HOP, call_table.N_FFT, window,
            y.size),
        Job("cluster", native.gabor_cluster_decompose, y, centroids, call_table.MU, call_table.SIGMA,
            call_table.WIN_LEN, call_table.HOP, call_table.N_FFT, window, seed % 2 == 0),
    ]


def yielding_jobs(seed, failures):
    """Calls whose object arguments run Python code (other module calls, thread switches) while
    the kernel is under way: SSA/MSSA read them on the frequency-grouping path only."""
    y = call_table.seasonal(240, seed + 50, period=12.0)
    y2 = np.column_stack([y[:120], y[120:]])
    side = [Job("side ma", native.ma_baseline_decompose, y, 5, 12),
            Job("side ssa fast", native.ssa_decompose, y[:96], 12, 4, speed_mode="fast", seed=seed)]

    def arg(value):
        return Yielding(value, side, failures)

    return [
        Job("ssa yielding", native.ssa_decompose, y, 24, 6, primary_period=arg(12.0),
            trend_freq_threshold=arg(0.02), seed=seed),
        Job("mssa yielding", native.mssa_decompose, y2, 12, 4, primary_period=arg(12),
            trend_freq_threshold=arg(0.05), speed_mode="fast", seed=seed),
        Job("ma yielding", native.ma_baseline_decompose, y, 9, arg(12)),
        Job("std yielding", native.std_decompose, y, arg(12), "STD"),
    ]


@pytest.fixture
def frequent_switches():
    """Threads swap far more often than by default, so calls interleave at every chance."""
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(previous)


def run_in_threads(work, count=N_THREADS):
    """Starts count threads together on work(index); returns the tracebacks of any that failed."""
    start = threading.Barrier(count)
    crashed = []

    def target(index):
        try:
            start.wait()
            work(index)
        except BaseException:  # noqa: BLE001 - reported to the test
            crashed.append(traceback.format_exc())

    threads = [threading.Thread(target=target, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=300)
    assert not any(thread.is_alive() for thread in threads)
    return crashed


def test_concurrent_calls_equal_lone_calls(frequent_switches):
    failures = []
    jobs = [plain_jobs(seed) + yielding_jobs(seed, failures) for seed in range(N_THREADS)]

    def work(index):
        mine = jobs[index]
        for round_ in range(ROUNDS):
            # Each thread walks its jobs in its own rotation, so different functions overlap.
            for k in range(len(mine)):
                mine[(k + index + round_) % len(mine)].run_and_check(failures, f"thread {index}")

    crashed = run_in_threads(work)
    assert not crashed
    assert not failures
    yielding = [arg for job_list in jobs for job in job_list for arg in list(job.args) + list(job.kwargs.values())
                if isinstance(arg, Yielding)]
    assert yielding and all(arg.conversions >= ROUNDS for arg in yielding)


class Reentrant:
    """A replacement for a NumPy service that first runs the calling thread's inner jobs (module
    calls, possibly of the very function that called it) and then delegates to NumPy."""

    def __init__(self, attribute, failures):
        self.real = call_table.real_numpy(attribute)
        self.attribute = attribute
        self.failures = failures
        self.reentered = 0

    def __call__(self, *args, **kwargs):
        if not getattr(_local, "nested", False):
            _local.nested = True
            try:
                for job in _local.inner_jobs:
                    job.run_and_check(self.failures, f"inside {self.attribute}")
                self.reentered += 1
            finally:
                _local.nested = False
        time.sleep(0)
        return self.real(*args, **kwargs)


@pytest.mark.parametrize("threads", [1, N_THREADS])
def test_calls_reentered_from_numpy_services_equal_lone_calls(threads, frequent_switches):
    failures = []
    per_thread = []
    for seed in range(threads):
        jobs = {job.label: job for job in plain_jobs(seed + 20)}
        others = {job.label: job for job in plain_jobs(seed + 40)}
        outer = [jobs["ssa exact"], jobs["mssa exact"], jobs["vmd"]]
        # The inner calls include the outer functions themselves, on other inputs: SSA calls SSA
        # from inside its SVD, VMD calls VMD from inside its FFT.
        inner = [others["ssa exact"], others["vmd"], others["mssa exact"], others["cluster"]]
        per_thread.append((outer, inner))
    replacements = {name: Reentrant(name, failures) for name in ("linalg.svd", "fft.fft", "fft.ifft")}

    def work(index):
        outer, inner = per_thread[index]
        _local.inner_jobs = inner
        for round_ in range(3):
            for job in outer:
                job.run_and_check(failures, f"thread {index} outer")

    with replaced_numpy(replacements):
        crashed = run_in_threads(work, threads)
    assert not crashed
    assert not failures
    # Outer SVD and FFT calls all went through the replacements (three rounds per thread).
    assert replacements["linalg.svd"].reentered >= 2 * 3 * threads
    assert replacements["fft.fft"].reentered >= 3 * threads
    assert replacements["fft.ifft"].reentered >= 3 * threads


class Overwrites(ConvertedAfterSideEffect):
    """An object argument whose conversion changes the caller's series before it answers."""

    def __init__(self, series, how, value):
        self.series, self.how, self.value = series, how, value

    def _side_effect(self):
        if self.how == "overwrite":
            self.series[...] = -1.0
        else:
            # Moves the array's data elsewhere and frees the old block.
            self.series.resize(self.series.size * 64, refcheck=False)


# (function, series shape, how the other arguments follow from the period object)
CHANGED_SERIES_CALLS = [
    ("ma_baseline_decompose", (96,), lambda period: ((7, period), {})),
    ("std_decompose", (96,), lambda period: ((period,), {})),
    ("ssa_decompose", (96,), lambda period: ((12, 4), dict(primary_period=period, speed_mode="fast"))),
    ("mssa_decompose", (48, 2), lambda period: ((12, 4), dict(primary_period=period))),
]


@pytest.mark.parametrize("how", ["overwrite", "resize"])
@pytest.mark.parametrize("name, shape, arguments", CHANGED_SERIES_CALLS, ids=[c[0] for c in CHANGED_SERIES_CALLS])
def test_series_changed_by_an_argument_conversion_does_not_reach_the_result(name, shape, arguments, how):
    # The series is the array's contents when the call starts; a period's conversion (which another
    # thread could equally interleave with) must not change what the kernel reads.
    series = call_table.seasonal(int(np.prod(shape)), 9).reshape(shape).copy()  # owns its data
    function = getattr(native, name)
    args, kwargs = arguments(12)
    lone = function(series.copy(), *args, **kwargs)
    args, kwargs = arguments(Overwrites(series, how, 12))
    got = function(series, *args, **kwargs)
    assert not differences(got, lone)
