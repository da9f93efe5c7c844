import numpy as np
import pytest


@pytest.fixture
def seasonal_series():
    """A realistic monthly-like series: slow trend, yearly cycle with a harmonic, noise."""
    rng = np.random.default_rng(2024)
    t = np.arange(480, dtype=np.float64)
    return (
        50.0
        + 0.03 * t
        + 4.0 * np.sin(2 * np.pi * t / 12)
        + 1.5 * np.cos(4 * np.pi * t / 12)
        + rng.normal(0.0, 0.8, t.size)
    )


# Markers by file (or by file::test), kept in this one table and given nowhere else (no decorator,
# no pytestmark), so that a selection is one line to read.
# slow: the robustness checks beyond each function's main paths, errors and reference agreements
# (leaks, threads, interrupts, memory, fuzzing, the FFT accuracy sweep, the scale-out example):
# `make check` leaves them out, `make test` runs them.
# around_module: tests of the Python around the module only (the docs' pages, the demo, the Dask
# example, the stubs under mypy, the set-up script): the build variants (plain, sanitized, wheel),
# whose compiled code these do not reach beyond what the rest of the suite calls, leave them out.
MARKED = {
    "slow": {
        "test_fuzz.py",
        "test_leaks.py",
        "test_threads.py",
        "test_memory_limits.py",
        "test_memory_plans.py",
        "test_interrupts.py",
        "test_interpreter_lock.py",
        "test_result_memory.py",
        "test_many_series.py",
        "test_demo.py",
        "test_fft_accuracy.py",
        "test_setup_script.py",
        "test_typing.py",
        "test_long_series.py::test_a_window_of_half_a_million_runs_in_little_memory",
    },
    "around_module": {
        "test_docs_examples.py",
        "test_demo.py",
        "test_many_series.py",
        "test_setup_script.py",
        "test_typing.py::test_typical_use_passes_strict_checking",
        "test_typing.py::test_each_typical_mistake_is_reported_once",
        "test_train_cluster_model.py::test_help_lists_the_options_and_trains_nothing",
        "test_train_cluster_model.py::test_monthly_runs_print_no_negative_zeros",
        "test_train_cluster_model.py::test_hourly_model_from_the_command_line_loads_back_and_decomposes",
    },
}


def pytest_collection_modifyitems(config, items):
    for item in items:
        given_elsewhere = [marker for marker in MARKED if item.get_closest_marker(marker) is not None]
        if given_elsewhere:
            raise pytest.UsageError(f"{item.nodeid}: list {given_elsewhere} in tests/conftest.py's MARKED table")
        file = item.path.name
        test = f"{file}::{item.originalname}"
        for marker, places in MARKED.items():
            if file in places or test in places:
                item.add_marker(marker)
