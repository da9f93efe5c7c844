"""Calls whose working set cannot fit are refused with MemoryError before any page is touched.

Under overcommit such an allocation may succeed and the process be killed later while the pages
are filled; the module plans each call's memory first instead. Every case here must leave the
process as it found it and the module usable.
"""

import os

import numpy as np
import pytest

import _ostrel_native as native


def rss_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def cluster_model_using_every_centroid(frames, count):
    # Zero input makes every amplitude 0; one centroid sits exactly on the features of each of
    # the first `count` frames' bin 0, so every one of them wins a bin and yields a component.
    t = np.arange(count, dtype=np.float32) / np.float32(frames - 1)
    centroids = np.stack([t, np.zeros(count, np.float32), np.zeros(count, np.float32)], axis=1)
    return centroids, np.zeros(3, np.float32), np.ones(3, np.float32)


CLUSTER_SAMPLES = 10_000_000  # 80 MB per component
CLUSTER_CENTROIDS = 3000  # 240 GB of components in all

REFUSED = [
    ("ssa exact, window N/2", lambda: native.ssa_decompose(np.zeros(200_000), 100_000, 5)),
    ("ssa fast, window N/2", lambda: native.ssa_decompose(np.zeros(200_000), 100_000, 5, speed_mode="fast")),
    ("mssa exact, window N/2", lambda: native.mssa_decompose(np.zeros((200_000, 2)), 100_000, 5)),
    ("mssa fast, window N/2",
     lambda: native.mssa_decompose(np.zeros((200_000, 2)), 100_000, 5, speed_mode="fast")),
    ("vmd, ten million modes", lambda: native.vmd_decompose(np.zeros(256), 2000.0, 0.0, 10**7, 0, 1, 1e-7)),
    ("istft, length near 2**31",
     lambda: native.gabor_istft_rfft(np.zeros((1, 2), np.complex64), 2, 1, 2, np.ones(2), 2**31 - 1)),
    ("stft, n_fft 2**30", lambda: native.gabor_stft_rfft(np.ones(16), 1, 1, 2**30, np.ones(1))),
    ("cluster, components of every centroid",
     lambda: native.gabor_cluster_decompose(
         np.zeros(CLUSTER_SAMPLES), *cluster_model_using_every_centroid(5000, CLUSTER_CENTROIDS),
         2, 2000, 2, np.ones(2), False)),
]


@pytest.mark.parametrize("name, call", REFUSED, ids=[case[0] for case in REFUSED])
def test_impossible_working_sets_raise_memory_error_and_hold_nothing(name, call):
    call_once = lambda: pytest.raises(MemoryError, call)  # noqa: E731
    call_once()  # the first call may fault in code and NumPy's own caches
    before = rss_bytes()
    for _ in range(3):
        call_once()
    if not os.environ.get("OSTREL_SANITIZED"):
        assert rss_bytes() - before < 16 << 20
    # The module is still usable.
    r = native.ssa_decompose(np.sin(np.arange(64.0)), 8, 2)
    assert r["trend"].shape == (64,)


def obtainable_bytes():
    """What the module itself counts on: available memory plus free swap."""
    fields = {}
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            name, value = line.split(":", 1)
            fields[name] = int(value.split()[0]) * 1024
    return fields["MemAvailable"] + fields.get("SwapFree", 0)


# (function, input shape for N samples, window) where the trajectory matrix alone is a quarter of
# what the machine can give, while the "exact" plan needs several times more.
UNKNOWN_MODE = [
    (native.ssa_decompose, lambda n: (n,), "SSA native speed_mode must be 'exact' or 'fast'.", 2),
    (native.mssa_decompose, lambda n: (n, 2), "MSSA native speed_mode must be 'exact' or 'fast'.", 4),
]


@pytest.mark.parametrize("function, shape, message, matrix_per_n_squared", UNKNOWN_MODE,
                         ids=["ssa", "mssa"])
def test_unknown_speed_mode_is_a_value_error_whatever_the_size(function, shape, message, matrix_per_n_squared):
    # The mode is refused once the matrix exists, so a matrix that fits must reach that refusal
    # even where the "exact" solver's working set could not be had.
    n = int((obtainable_bytes() / 4 / matrix_per_n_squared) ** 0.5)
    y = np.zeros(shape(n))
    with pytest.raises(MemoryError):
        function(y, n // 2, 1)
    with pytest.raises(ValueError) as refused:
        function(y, n // 2, 1, speed_mode="bad")
    assert str(refused.value) == message
