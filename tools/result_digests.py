"""Prints one digest per call of a fixed table, for comparing two builds of the module bit for bit.

Run it under each build's interpreter and compare the outputs (tools/wheel_test.sh compares the
portable wheel with the source build in .venv): a digest covers every array's dtype, shape and
bytes, every key in order and every scalar's exact value, and an exception's type and message.
The table holds the test suite's quick valid calls plus calls long enough to take every SIMD fast
path and calls on non-finite samples.
"""

import hashlib
import struct
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
import _ostrel_native as native  # noqa: E402
from call_table import run_case, seasonal, valid_cases  # noqa: E402


def feed(digest, value):
    if isinstance(value, dict):
        digest.update(b"{")
        for key, item in value.items():
            feed(digest, key)
            feed(digest, item)
        digest.update(b"}")
    elif isinstance(value, (list, tuple)):
        digest.update(b"[")
        for item in value:
            feed(digest, item)
        digest.update(b"]")
    elif isinstance(value, np.ndarray):
        digest.update(f"{value.dtype.str}{value.shape}".encode())
        digest.update(np.ascontiguousarray(value).tobytes())
    elif isinstance(value, float):
        digest.update(b"f" + struct.pack("<d", value))
    elif isinstance(value, BaseException):
        digest.update(f"{type(value).__name__}: {value}".encode())
    else:
        digest.update(f"{type(value).__name__}:{value!r}".encode())


def long_calls():
    """(id, thunk): sizes that run the vector paths over many blocks, and non-finite samples."""
    y = seasonal(100_000, 11)
    y_ssa = seasonal(3_000, 12)
    y_mssa = np.column_stack([seasonal(1_500, 13), seasonal(1_500, 14, period=8.0), seasonal(1_500, 15, period=24.0)])
    y_vmd = seasonal(2_048, 16, period=32.0)
    x = seasonal(1 << 18, 17)
    hann = np.hanning(1_024)
    odd = np.hamming(729)
    spectrum = native.gabor_stft_rfft(x, 1_024, 256, 2_048, hann)
    rng = np.random.default_rng(18)
    centroids = rng.normal(size=(6, 3)).astype(np.float32)
    mu, sigma = np.zeros(3, np.float32), np.ones(3, np.float32)
    broken = x[:20_000].copy()
    broken[[100, 5_000, 12_345]] = [np.inf, np.nan, -np.inf]
    broken_spectrum = native.gabor_stft_rfft(broken, 512, 128, 1_024, np.hanning(512))
    return [
        ("long-ma", lambda: native.ma_baseline_decompose(y, 25, 12)),
        ("long-std", lambda: native.std_decompose(y)),
        ("long-stdr", lambda: native.std_decompose(y, 12, "STDR")),
        ("long-ssa-exact", lambda: native.ssa_decompose(y_ssa, 120, 10, primary_period=12)),
        ("long-ssa-fast", lambda: native.ssa_decompose(y_ssa, 120, 10, primary_period=12, speed_mode="fast")),
        ("long-mssa-exact", lambda: native.mssa_decompose(y_mssa, 60, 8, primary_period=12)),
        ("long-mssa-fast", lambda: native.mssa_decompose(y_mssa, 60, 8, [0], [1, 2], speed_mode="fast", seed=3)),
        ("long-vmd", lambda: native.vmd_decompose(y_vmd, 2000.0, 0.0, 4, 0, 1, 1e-7, 300)),
        ("long-stft-pow2", lambda: spectrum),
        ("long-stft-odd", lambda: native.gabor_stft_rfft(x, 729, 100, 1_000, odd)),
        ("long-stft-prime", lambda: native.gabor_stft_rfft(x[:50_000], 997, 331, 997, np.hanning(997))),
        ("long-istft", lambda: native.gabor_istft_rfft(spectrum, 1_024, 256, 2_048, hann, x.size)),
        (
            "long-cluster-log",
            lambda: native.gabor_cluster_decompose(
                x[:60_000], centroids, mu, sigma, 256, 64, 512, np.hanning(256), True
            ),
        ),
        (
            "long-cluster-linear",
            lambda: native.gabor_cluster_decompose(
                x[:60_000], centroids, mu, sigma, 256, 64, 512, np.hanning(256), False, 4, 0.02
            ),
        ),
        ("nonfinite-stft", lambda: broken_spectrum),
        (
            "nonfinite-istft",
            lambda: native.gabor_istft_rfft(broken_spectrum, 512, 128, 1_024, np.hanning(512), broken.size),
        ),
        ("nonfinite-ma", lambda: native.ma_baseline_decompose(broken, 13, 12)),
        ("nonfinite-std", lambda: native.std_decompose(broken, 12)),
        ("nonfinite-ssa-fast", lambda: native.ssa_decompose(broken[:2_000], 50, 6, speed_mode="fast")),
    ]


def calls():
    for case in valid_cases():
        yield case.id, lambda case=case: run_case(case)
    for case_id, thunk in long_calls():

        def guarded(thunk=thunk):
            try:
                return thunk()
            except Exception as error:  # noqa: BLE001 - the message is part of what is compared
                return error

        yield case_id, guarded


def main():
    for case_id, thunk in calls():
        digest = hashlib.sha256()
        feed(digest, thunk())
        print(case_id, digest.hexdigest())


if __name__ == "__main__":
    main()
