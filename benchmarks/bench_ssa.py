"""Singular spectrum analysis: the "exact" path against NumPy's SVD alone and against pyts, the
"fast" path against the same number of NumPy matrix-vector products, and the frequency grouping
against a NumPy direct DFT of the same bins."""

from __future__ import annotations

import numpy as np

import _ostrel_native as native
from harness import Case

try:
    from threadpoolctl import threadpool_limits
except ImportError:  # pragma: no cover - installed with requirements/bench.txt
    threadpool_limits = None


def one_blas_thread(call):
    """Runs `call` with NumPy's BLAS/LAPACK on one thread. The SVD dominates both sides of the
    "exact" comparisons, and a threaded SVD on a busy two-core machine swings by several times
    from one run to the next; on one thread the comparison measures what lies around the SVD."""
    if threadpool_limits is None:
        return call

    def limited():
        with threadpool_limits(1):
            return call()

    return limited


TWO_PI = 2 * np.pi


def series(n, seed=0):
    t = np.arange(n, dtype=float)
    rng = np.random.default_rng(seed)
    return 0.01 * t + 2.0 * np.sin(TWO_PI * t / 12) + np.sin(TWO_PI * t / 50 + 0.3) + 0.5 * rng.standard_normal(n)


def trajectory(y, window):
    return np.lib.stride_tricks.sliding_window_view(y, len(y) - window + 1)[:window].copy()


def exact_case():
    n, window, rank = 5000, 1000, 20
    y = series(n)
    x = trajectory(y, window)
    peers = {
        "numpy.linalg.svd alone (same matrix)": (one_blas_thread(lambda: np.linalg.svd(x, full_matrices=False)), 1.3)
    }
    try:
        # pyts diagonalises the 1000 x 1000 lag-covariance matrix X X^T instead of taking the SVD
        # of X, which costs about as much as the SVD alone that ours is bound to call: its goal
        # of 0.5 cannot be reached while the SVD is NumPy's reduced SVD of the whole matrix.
        from pyts.decomposition import SingularSpectrumAnalysis

        pyts_ssa = SingularSpectrumAnalysis(window_size=window, groups=[[k] for k in range(rank)])
        peers["pyts SingularSpectrumAnalysis, 20 components"] = (
            one_blas_thread(lambda: pyts_ssa.fit_transform(y[None, :])),
            0.5,
        )
    except ImportError:
        pass
    return Case(
        f"ssa exact N={n} L={window} rank {rank}",
        one_blas_thread(lambda: native.ssa_decompose(y, window, rank)),
        peers,
        repeats=3,
        note="BLAS on one thread for all three",
    )


def fast_case():
    n, window, rank, iterations = 20000, 2000, 10, 12
    y = series(n, 1)
    a = trajectory(y, window)
    rng = np.random.default_rng(2)
    v0 = rng.standard_normal(a.shape[1])

    def numpy_products():
        # What the solver's arithmetic amounts to: per component, `iterations` pairs A v, A^T u
        # and one more A v for the singular value.
        for _ in range(rank):
            v = v0
            for _ in range(iterations):
                u = a @ v
                v = a.T @ u
            a @ v

    def ours():
        return native.ssa_decompose(y, window, rank, speed_mode="fast", power_iterations=iterations)

    return Case(
        f"ssa fast N={n} L={window} rank {rank}, {iterations} iterations",
        ours,
        {f"numpy: {rank * (2 * iterations + 1)} matrix-vector products": (numpy_products, 1.5)},
        repeats=3,
    )


def frequency_case():
    n, window, rank = 5000, 40, 20
    y = series(n, 3)
    components = np.random.default_rng(4).standard_normal((rank, n))
    bins = np.arange(1, n // 2 + 1)

    def numpy_dft():
        # The same bins of the same number of series, the angle table shared by all of them.
        angles = np.outer(bins * (TWO_PI / n), np.arange(n))
        re = np.cos(angles) @ components.T
        im = np.sin(angles) @ components.T
        return np.argmax(re * re + im * im, axis=0)

    # "fast" mode keeps NumPy's threaded SVD, whose time swings on a busy machine, out of ours.
    def ours():
        return native.ssa_decompose(y, window, rank, primary_period=12, speed_mode="fast")

    def positional():
        return native.ssa_decompose(y, window, rank, speed_mode="fast")

    return Case(
        f"ssa frequency grouping N={n}, {rank} components",
        ours,
        {
            "numpy direct DFT, same bins and series": (numpy_dft, 0.5),
            "ours without the DFTs (positional grouping)": (positional, None),
        },
        note="ours includes the solver and reconstruction; the positional line is ours without the DFTs",
        repeats=5,
    )


def mssa_case():
    n, window, rank = 2000, 200, 10
    y = series(n, 5)
    y2 = np.column_stack([y, 0.7 * np.roll(y, 3) + 0.1 * np.random.default_rng(6).standard_normal(n)])
    x = np.vstack([trajectory(y2[:, 0], window), trajectory(y2[:, 1], window)])
    return Case(
        f"mssa exact N={n} M=2 L={window} rank {rank}",
        one_blas_thread(lambda: native.mssa_decompose(y2, window, rank)),
        {
            "numpy.linalg.svd alone (same block matrix)": (
                one_blas_thread(lambda: np.linalg.svd(x, full_matrices=False)),
                None,
            )
        },
        repeats=3,
        note="BLAS on one thread for both",
    )


def cases():
    return [exact_case(), fast_case(), frequency_case(), mssa_case()]
