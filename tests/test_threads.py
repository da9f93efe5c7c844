"""Calls from several Python threads at once, and calls re-entered from Python code that a call
runs (replaced NumPy services, argument dunders), give exactly the results of lone calls.

The functions hold the interpreter lock for their whole run; other threads get in only while
Python code called by a kernel runs (NumPy, __index__/__float__). Every thread works on inputs of
its own, so any buffer or cache shared between calls would show up as a result that differs, bit
for bit, from the lone call's.
"""

import collections
import sys
import threading
import time
import traceback

import numpy as np
import pytest

import call_table
from compare import differences
from hostile import NumberValue
from swapped import real_numpy, replaced_numpy

N_THREADS = 8
ROUNDS = 12

_local = threading.local()


def _value(argument):
    """The plain number behind a number-like object argument."""
    return argument.value if isinstance(argument, NumberValue) else argument


class Yielding(NumberValue):
    """An object argument whose conversion runs Python code in the middle of a call: it lets other
    threads in (time.sleep(0)) and calls module functions itself, checking their results, before
    it answers with its value."""

    def __init__(self, value, side_jobs, failures):
        super().__init__(value)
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
    """One call of the call table with its lone result, computed up front on plain (non-yielding)
    arguments."""

    def __init__(self, case):
        self.case = case
        self.lone = case.function(*map(_plain, case.args), **{k: _plain(v) for k, v in case.kwargs.items()})

    def run_and_check(self, failures, where):
        try:
            got = self.case.call()
        except Exception:  # noqa: BLE001 - reported with the job's name
            failures.append(f"{self.case.description} {where}: {traceback.format_exc()}")
            return
        found = differences(got, self.lone)
        if found:
            failures.append(f"{self.case.description} {where}: {found[:3]}")


def plain_jobs(seed):
    """The valid calls of every function, on inputs that depend on seed."""
    return [Job(case) for case in call_table.valid_cases(seed)]


def quiet(jobs):
    """Jobs that call neither NumPy nor Python code of their arguments."""
    return [job for job in jobs if not job.case.services and not job.case.converted]


def yielding_jobs(seed, failures):
    """The valid calls whose object arguments the kernel converts while it runs, with those
    arguments running Python code (other module calls, thread switches) as they are converted."""
    side = quiet(plain_jobs(seed + 50))
    jobs = []
    for case in call_table.valid_cases(seed + 30):
        if case.converted:
            arguments = {p: Yielding(_value(case.argument(p)), side, failures) for p in case.converted}
            jobs.append(Job(case.changed(case.id + "-yielding", arguments)))
    return jobs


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
    yielding = [
        arg
        for job_list in jobs
        for job in job_list
        for arg in list(job.case.args) + list(job.case.kwargs.values())
        if isinstance(arg, Yielding)
    ]
    assert yielding and all(arg.conversions >= ROUNDS for arg in yielding)


class Reentrant:
    """A replacement for a NumPy service that first runs the calling thread's inner jobs (module
    calls, possibly of the very function that called it) and then delegates to NumPy."""

    def __init__(self, attribute, failures):
        self.real = real_numpy(attribute)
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


def calling_numpy(jobs):
    """Each function's first job that calls NumPy back."""
    first = {}
    for job in jobs:
        if job.case.services:
            first.setdefault(job.case.name, job)
    return list(first.values())


@pytest.mark.parametrize("threads", [1, N_THREADS])
def test_calls_reentered_from_numpy_services_equal_lone_calls(threads, frequent_switches):
    failures = []
    per_thread = []
    for seed in range(threads):
        outer = calling_numpy(plain_jobs(seed + 20))
        # The inner calls include the outer functions themselves, on other inputs (SSA calls SSA
        # from inside its SVD, VMD calls VMD from inside its FFT), and those that call no NumPy.
        others = plain_jobs(seed + 40)
        per_thread.append((outer, calling_numpy(others) + quiet(others)))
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
    # Every outer call of a NumPy service went through its replacement (three rounds per thread).
    outer_calls = collections.Counter(service for job in per_thread[0][0] for service in job.case.services)
    assert set(outer_calls) == set(replacements)
    for name, replacement in replacements.items():
        assert replacement.reentered >= outer_calls[name] * 3 * threads


class Overwrites(NumberValue):
    """An object argument whose conversion changes the caller's series before it answers."""

    def __init__(self, series, how, value):
        super().__init__(value)
        self.series, self.how = series, how

    def _side_effect(self):
        if self.how == "overwrite":
            self.series[...] = -1.0
        else:
            # Moves the array's data elsewhere and frees the old block.
            self.series.resize(self.series.size * 64, refcheck=False)


CONVERTING = [pytest.param(case.id, id=case.description) for case in call_table.valid_cases() if case.converted]


@pytest.mark.parametrize("how", ["overwrite", "resize"])
@pytest.mark.parametrize("case_id", CONVERTING)
def test_series_changed_by_an_argument_conversion_does_not_reach_the_result(case_id, how):
    # The series is the array's contents when the call starts; a conversion (which another thread
    # could equally interleave with) must not change what the kernel reads.
    case = call_table.case_by_id(case_id, call_table.valid_cases(9))
    series_name, parameter = call_table.FUNCTIONS[case.name].arrays[0].name, case.converted[0]
    series = np.array(case.argument(series_name), dtype=np.float64)  # owns its data
    value = _value(case.argument(parameter))
    lone = case.changed(case.id, {series_name: series.copy(), parameter: value}).call()
    got = case.changed(case.id, {series_name: series, parameter: Overwrites(series, how, value)}).call()
    assert not differences(got, lone)
