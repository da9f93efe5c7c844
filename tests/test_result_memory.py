"""Large result arrays (a huge page or more) are allocated through the module's own NumPy memory
handler: they must behave as any array that owns its data, give their memory back when dropped,
and leave the caller's allocator in place."""

import os
import threading

import numpy as np
import pytest
from numpy._core.multiarray import get_handler_name

import _ostrel_native as native
import call_table
from process_memory import rss_bytes

LARGE = 400_000  # 3.2 MB per float64 array
SANITIZED = bool(os.environ.get("OSTREL_SANITIZED"))


def _ma_trend(n):
    y = np.sin(np.arange(n) / 5.0)
    return native.ma_baseline_decompose(y, 13, 12)["trend"]


def _arrays(result):
    if isinstance(result, dict):
        return [array for value in result.values() for array in _arrays(value)]
    return [result] if isinstance(result, np.ndarray) else []


def _largest_array(result):
    return max(_arrays(result), key=lambda array: array.nbytes)


@pytest.mark.parametrize("case", call_table.large_cases(), ids=lambda case: case.description)
def test_large_results_resize_and_copy_like_any_owned_array(case):
    array = _largest_array(case.call())
    assert array.nbytes >= 2 << 20
    assert array.flags.owndata and array.flags.c_contiguous and array.flags.writeable and array.base is None
    expected = array.copy()
    # Growing and shrinking in place goes through the handler's reallocation.
    array.resize(2 * array.shape[0], *array.shape[1:], refcheck=False)
    np.testing.assert_array_equal(array[: expected.shape[0]], expected)
    assert not array[expected.shape[0] :].any()
    rows = min(10, expected.shape[0] - 1)
    array.resize(rows, *array.shape[1:], refcheck=False)
    np.testing.assert_array_equal(array, expected[:rows])


def test_large_results_give_their_memory_back():
    _ma_trend(LARGE)
    before = rss_bytes()
    for _ in range(200):  # about 2 GB of results in all, were they kept
        native.ma_baseline_decompose(np.ones(LARGE), 13, 12)
    # Under the sanitizers, freed memory waits in a quarantine and the leak check after each test
    # is what finds a block never released.
    if not SANITIZED:
        assert rss_bytes() - before < 64 << 20


def test_the_callers_allocator_is_in_place_after_every_call():
    seen = []
    # Each function's large call and a small one, then the first large call again.
    calls = [
        case for large in call_table.large_cases() for case in (large, call_table.FUNCTIONS[large.name].valid(0)[0])
    ]

    def run_calls():
        for case in calls + calls[:1]:
            case.call()
            seen.append(get_handler_name())

    run_calls()
    worker = threading.Thread(target=run_calls)
    worker.start()
    worker.join()
    assert seen == ["default_allocator"] * 2 * (len(calls) + 1)
    # The arrays made after a call come from the caller's allocator again.
    assert get_handler_name(np.empty(LARGE)) == "default_allocator"
