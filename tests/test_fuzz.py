"""Hostile input for every function, run in child processes: every call must return what the
function promises or raise one of the errors it may raise, never crash, hang or write into its
input, also when the NumPy routines it calls back answer with malformed results. A crash or a
hang is reported with the last case the child logged.

The default budget is fixed and derandomized (the same cases on every run). FUZZ_SECONDS turns
the run into a soak with random seeds, that many seconds shared among the functions;
FUZZ_EXAMPLES sets the number of cases per function (a cap in soak mode); FUZZ_CALL_SECONDS is
each call's time limit."""

import os
import signal
from concurrent.futures import ThreadPoolExecutor
from functools import partial

import pytest

from fuzz.strategies import FUNCTIONS, SERVICE_TARGETS
from fuzz.supervisor import format_summary, run_child

# Cases per function in the fixed budget, about as many as one core runs in ten seconds.
DEFAULT_EXAMPLES = 600

SOAK_SECONDS = float(os.environ["FUZZ_SECONDS"]) if os.environ.get("FUZZ_SECONDS") else None
EXAMPLES = int(os.environ["FUZZ_EXAMPLES"]) if os.environ.get("FUZZ_EXAMPLES") else None
# Half a second: far beyond any hostile case that ends by itself, and short enough that the long
# calls drawn now and then (which only their timer stops) cost little of the budget.
CALL_SECONDS = float(os.environ.get("FUZZ_CALL_SECONDS", "0.5"))

# Each function, then the three whose NumPy callbacks are replaced by misbehaving stand-ins.
TARGETS = FUNCTIONS + SERVICE_TARGETS

_summaries = []


@pytest.fixture(scope="module", autouse=True)
def fuzz_report(request):
    """Prints cases run and outcome counts per function once the module's tests are done."""
    yield
    lines = format_summary(_summaries)
    plugins = request.config.pluginmanager
    reporter, capture = plugins.get_plugin("terminalreporter"), plugins.get_plugin("capturemanager")
    if reporter is None or capture is None or not lines:
        return
    with capture.global_and_fixture_disabled():  # shown even when output is captured
        reporter.write_line("")
        for line in lines:
            reporter.write_line(line)


@pytest.fixture(scope="module")
def target_runs(request, tmp_path_factory):
    """The children of the selected targets, started together and run as many at a time as this
    process may use cores: each child works alone, and this process only watches their logs.
    Maps each target to a call that returns its ChildReport."""
    selected = [
        item.callspec.params["function"]
        for item in request.session.items
        if item.originalname == "test_hostile_calls_return_or_raise_cleanly"
    ]
    if SOAK_SECONDS is None:
        budget = dict(examples=EXAMPLES or DEFAULT_EXAMPLES)
        overall = 900.0
    else:
        share = SOAK_SECONDS / len(TARGETS)
        budget = dict(seconds=share, examples=EXAMPLES)
        overall = share + 300.0
    workdir = tmp_path_factory.mktemp("fuzz")
    runs = {
        function: partial(run_child, function, workdir, call_seconds=CALL_SECONDS, overall_seconds=overall, **budget)
        for function in selected
    }
    # Under the sanitizers each test's leak check would count what the watching threads hold
    # while they wait, so there each child runs within its own test, one at a time.
    if os.environ.get("OSTREL_SANITIZED"):
        yield runs
        return
    with ThreadPoolExecutor(max_workers=min(len(os.sched_getaffinity(0)), 4)) as pool:
        yield {function: pool.submit(run).result for function, run in runs.items()}


@pytest.mark.parametrize("function", TARGETS)
def test_hostile_calls_return_or_raise_cleanly(function, target_runs):
    report = target_runs[function]()
    if report.summary:
        _summaries.append(report.summary)
    problem = report.problem()
    assert problem is None, problem
    assert report.summary["cases"] > 0


# The supervisor itself: a crash and a hang must be caught and named, and a written input or a
# replaced timer exception must count as a breach. Stand-in targets in the runner provide each
# fault on demand.


def test_crash_is_reported_with_the_case_that_caused_it(tmp_path):
    report = run_child("_harness_crash", tmp_path, examples=5)
    # Under the address sanitizer the segmentation fault is reported, then the process aborts.
    expected = "SIGABRT" if os.environ.get("OSTREL_SANITIZED") else "SIGSEGV"
    assert report.signal_name == expected
    problem = report.problem()
    assert f"died from {expected}" in problem
    assert "Last case: case 1: _harness_crash(array([0., 0., 0.])" in problem


def test_hang_is_killed_and_reported_with_its_case(tmp_path):
    report = run_child("_harness_hang", tmp_path, examples=5, call_seconds=0.2, hang_grace=1.0)
    assert report.returncode == -signal.SIGKILL
    problem = report.problem()
    assert "did not return within 1.0 s after its timer fired" in problem
    assert "Last case: case 1: _harness_hang(" in problem


def test_writing_into_an_input_is_a_breach(tmp_path):
    report = run_child("_harness_writes", tmp_path, examples=5)
    assert report.returncode == 1
    problem = report.problem()
    assert "the call wrote into an input array" in problem
    assert "in case: _harness_writes(array([0., 0., 0.]) [shape=(3,)" in problem


def test_replacing_the_timer_exception_is_a_breach(tmp_path):
    report = run_child("_harness_swallows", tmp_path, examples=2, call_seconds=0.2)
    assert report.returncode == 1
    assert "the timer's exception was replaced by ValueError" in report.problem()
