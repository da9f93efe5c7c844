"""Large result arrays (a huge page or more) are allocated through the module's own NumPy memory
handler: they must behave as any array that owns its data, give their memory back when dropped,
and leave the caller's allocator in place."""

import os
import threading

import numpy as np
import pytest
from numpy._core.multiarray import get_handler_name

import _ostrel_native as native

LARGE = 400_000  # 3.2 MB per float64 array
SANITIZED = bool(os.environ.get("OSTREL_SANITIZED"))


def _ma_trend(n):
    y = np.sin(np.arange(n) / 5.0)
    return native.ma_baseline_decompose(y, 13, 12)["trend"]


def _stft(n):
    y = np.sin(np.arange(n) / 5.0)
    return native.gabor_stft_rfft(y, 64, 16, 64, np.hanning(64))


def _rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


@pytest.mark.parametrize("make", [_ma_trend, _stft], ids=["float64", "complex64"])
def test_large_results_resize_and_copy_like_any_owned_array(make):
    array = make(LARGE)
    assert array.nbytes >= 2 << 20
    assert array.flags.owndata and array.flags.c_contiguous and array.flags.writeable and array.base is None
    expected = array.copy()
    # Growing and shrinking in place goes through the handler's reallocation.
    array.resize(2 * array.shape[0], *array.shape[1:], refcheck=False)
    np.testing.assert_array_equal(array[: expected.shape[0]], expected)
    assert not array[expected.shape[0]:].any()
    array.resize(10, *array.shape[1:], refcheck=False)
    np.testing.assert_array_equal(array, expected[:10])


def test_large_results_give_their_memory_back():
    _ma_trend(LARGE)
    before = _rss_bytes()
    for _ in range(200):  # about 2 GB of results in all, were they kept
        native.ma_baseline_decompose(np.ones(LARGE), 13, 12)
    # Under the sanitizers, freed memory waits in a quarantine and the leak check after each test
    # is what finds a block never released.
    if not SANITIZED:
        assert _rss_bytes() - before < 64 << 20


def test_the_callers_allocator_is_in_place_after_every_call():
    seen = []

    def calls():
        for n in (LARGE, 100, LARGE):
            _ma_trend(n)
            _stft(n)
            seen.append(get_handler_name())

    calls()
    worker = threading.Thread(target=calls)
    worker.start()
    worker.join()
    assert seen == ["default_allocator"] * 6
    # The arrays made after a call come from the caller's allocator again.
    assert get_handler_name(np.empty(LARGE)) == "default_allocator"
