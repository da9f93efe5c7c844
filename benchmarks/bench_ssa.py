"""Singular spectrum analysis: the "exact" path against NumPy's SVD alone and against pyts, and on
long series against SciPy's ARPACK on FFT Hankel products; the "fast" path against the same number
of NumPy matrix-vector products and, on long series, against the same power iteration done with
NumPy's FFTs; the frequency grouping against a NumPy direct DFT of the same bins; and the peak
memory of calls on a million samples."""

from __future__ import annotations

import numpy as np
import scipy.fft
from scipy.sparse.linalg import LinearOperator, svds

import _ostrel_native as native
from harness import Case, MemoryCase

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
        # of X, which costs about as much as NumPy's SVD alone; ours runs its Lanczos solver on
        # the FFT products at this size.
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
        {f"numpy: {rank * (2 * iterations + 1)} matrix-vector products": (numpy_products, 0.15)},
        repeats=3,
    )


def fast_length(n):
    """The least 2^a 3^b 5^c >= n: a length NumPy's FFT runs at its best."""
    best = None
    a = 1
    while a < 2 * n:
        b = a
        while b < 2 * n:
            c = b
            while c < 2 * n:
                if c >= n and (best is None or c < best):
                    best = c
                c *= 5
            b *= 3
        a *= 2
    return best


def numpy_fft_power_iteration(channels, window, rank, sweeps, primary_period, seed=42):
    """Power iteration with deflation on the (block) trajectory matrix of `channels` (M x N), every
    product an FFT correlation with the series, the deflation the rank-c correction of each
    product, every component a diagonal average by FFT convolution, grouped by the strongest bin
    of one real FFT of its channel mean: the method of the native "fast" path, written with
    NumPy's FFTs, with its sweeps, rank and deflation."""
    m, n = channels.shape
    k = n - window + 1
    f = fast_length(n)
    spectra = np.fft.rfft(channels, f, axis=1)
    rng = np.random.default_rng(seed)
    lefts, rights, sigmas, components = [], [], [], []

    def multiply(v):
        u = np.fft.irfft(spectra * np.conj(np.fft.rfft(v, f)), f, axis=1)[:, :window].ravel()
        for uc, vc, s in zip(lefts, rights, sigmas):
            u -= (s * (vc @ v)) * uc
        return u

    def multiply_transposed(u):
        bins = (spectra * np.conj(np.fft.rfft(u.reshape(m, window), f, axis=1))).sum(axis=0)
        v = np.fft.irfft(bins, f)[:k]
        for uc, vc, s in zip(lefts, rights, sigmas):
            v -= (s * (uc @ u)) * vc
        return v

    t = np.arange(n)
    counts = np.minimum(np.minimum(t + 1, n - t), min(window, k))
    for _ in range(rank):
        v = rng.standard_normal(k)
        v /= np.linalg.norm(v)
        for _ in range(sweeps):
            u = multiply(v)
            u /= np.linalg.norm(u)
            v = multiply_transposed(u)
            v /= np.linalg.norm(v)
        sigma = u @ multiply(v)
        lefts.append(u)
        rights.append(v)
        sigmas.append(sigma)
        product = np.fft.rfft(u.reshape(m, window), f, axis=1) * np.fft.rfft(v, f)
        components.append(sigma * np.fft.irfft(product, f, axis=1)[:, :n] / counts)
    return components, grouped_by_frequency(components, primary_period)


def grouped_by_frequency(components, primary_period):
    """Each component's group (M x N blocks) from the strongest bin of one real FFT of its channel
    mean, as the native grouping by `primary_period` assigns it."""
    f0 = 1.0 / primary_period
    groups = []
    for component in components:
        n = component.shape[-1]
        spectrum = np.fft.rfft(component.mean(axis=0))
        power = spectrum.real**2 + spectrum.imag**2
        frequency = (1 + int(np.argmax(power[1 : n // 2 + 1]))) / n
        groups.append("trend" if frequency <= 0.25 * f0 else "season" if abs(frequency - f0) <= 0.25 * f0 else "")
    return groups


def arpack_fft_reference(channels, window, rank, primary_period=None, seed=0):
    """The leading `rank` triples of the (block) trajectory matrix of `channels` (M x N) by SciPy's
    ARPACK (svds, tol 1e-13) on a LinearOperator whose products are FFT correlations with the
    series, every component a diagonal average by FFT convolution, grouped by frequency when
    `primary_period` is given: the best-known way to the exact decomposition with public tools.
    Returns the singular values, the components (M x N each) and the groups, largest first."""
    m, n = channels.shape
    k = n - window + 1
    f = scipy.fft.next_fast_len(n, real=True)
    spectra = scipy.fft.rfft(channels, f, axis=1)

    def matvec(v):
        return scipy.fft.irfft(spectra * np.conj(scipy.fft.rfft(np.ravel(v), f)), f, axis=1)[:, :window].ravel()

    def rmatvec(u):
        bins = (spectra * np.conj(scipy.fft.rfft(np.reshape(u, (m, window)), f, axis=1))).sum(axis=0)
        return scipy.fft.irfft(bins, f)[:k]

    operator = LinearOperator((m * window, k), matvec=matvec, rmatvec=rmatvec, dtype=float)
    v0 = np.random.default_rng(seed).standard_normal(min(operator.shape))
    u, s, vt = svds(operator, k=rank, tol=1e-13, v0=v0)
    order = np.argsort(s)[::-1]
    t = np.arange(n)
    counts = np.minimum(np.minimum(t + 1, n - t), min(window, k))
    components = []
    for q in order:
        product = scipy.fft.rfft(u[:, q].reshape(m, window), f, axis=1) * scipy.fft.rfft(vt[q], f)
        components.append(s[q] * scipy.fft.irfft(product, f, axis=1)[:, :n] / counts)
    groups = grouped_by_frequency(components, primary_period) if primary_period else None
    return s[order], components, groups


def check_arpack_reference():
    """The reference above against NumPy's dense SVD and a direct diagonal averaging, for one and
    for three channels: a wrong product, transpose or averaging fails here before it is timed."""
    window, rank = 120, 6
    for m in (1, 3):
        channels = np.array([series(400, 20 + c) * (1 + 0.3 * c) for c in range(m)])
        x = np.vstack([trajectory(c, window) for c in channels])
        u, s, vt = np.linalg.svd(x, full_matrices=False)
        sigma, components, _ = arpack_fft_reference(channels, window, rank)
        assert np.allclose(sigma, s[:rank], rtol=1e-10, atol=0), (m, sigma, s[:rank])
        piece = (u[:, :rank] * s[:rank]) @ vt[:rank]
        dense = [
            [np.mean(np.diagonal(block[:, ::-1], offset=block.shape[1] - 1 - t)) for t in range(channels.shape[1])]
            for block in np.split(piece, m)
        ]
        gap = np.max(np.abs(np.sum(components, axis=0) - np.array(dense)))
        assert gap <= 1e-9 * np.max(np.abs(channels)), (m, gap)


def long_fast_case():
    n, window, rank, sweeps = 1_000_000, 500_000, 10, 12
    y = series(n, 7)

    def ours():
        return native.ssa_decompose(y, window, rank, speed_mode="fast", power_iterations=sweeps, primary_period=12)

    # The reference's dot products and norms go through BLAS: on one thread, as ours runs, since
    # on a busy two-core machine BLAS threads waiting for each other made it 2 to 5 times slower.
    return Case(
        f"ssa fast N={n} L={window} rank {rank}, {sweeps} iterations, grouped by frequency",
        ours,
        {
            "numpy FFT power iteration, same sweeps, rank, deflation": (
                one_blas_thread(lambda: numpy_fft_power_iteration(y[None, :], window, rank, sweeps, 12)),
                0.5,
            )
        },
        repeats=3,
    )


def long_channels(n, channels):
    rng = np.random.default_rng(8)
    return np.column_stack([series(n, 9) * (1 + 0.2 * c) + 0.3 * rng.standard_normal(n) for c in range(channels)])


def long_mssa_case():
    n, channels, window, rank, sweeps = 250_000, 4, 10_000, 10, 12
    y = long_channels(n, channels)

    def ours():
        return native.mssa_decompose(y, window, rank, speed_mode="fast", power_iterations=sweeps, primary_period=12)

    return Case(
        f"mssa fast {channels} x {n} L={window} rank {rank}, {sweeps} iterations, grouped by frequency",
        ours,
        {
            "numpy FFT power iteration, same sweeps, rank, deflation": (
                one_blas_thread(lambda: numpy_fft_power_iteration(np.ascontiguousarray(y.T), window, rank, sweeps, 12)),
                0.5,
            )
        },
        repeats=3,
    )


def long_fast_memory_case():
    script = (
        "import numpy as np, _ostrel_native as native\n"
        "t = np.arange(1_000_000, dtype=float)\n"
        "y = 0.01 * t + 2 * np.sin(2 * np.pi * t / 12) + np.random.default_rng(0).standard_normal(t.size)\n"
        "native.ssa_decompose(y, 500_000, 10, speed_mode='fast', primary_period=12)\n"
    )
    return MemoryCase("ssa fast N=1000000 L=500000 rank 10, peak resident memory of the process", script, 1.0)


# The exact decomposition of long series, against the public way to the same triples: ARPACK on
# FFT products (9 to 17 s a call at N = 10^6), run a few times, without a warm-up. While "exact"
# hands the whole matrix to NumPy, these sizes raise MemoryError at once: the harness then
# reports the reference's time alone.
def long_exact_case():
    n, window, rank = 1_000_000, 500_000, 10
    y = series(n, 7)
    return Case(
        f"ssa exact N={n} L={window} rank {rank}, grouped by frequency",
        one_blas_thread(lambda: native.ssa_decompose(y, window, rank, speed_mode="exact", primary_period=12)),
        {
            "scipy svds ARPACK tol 1e-13, FFT products": (
                one_blas_thread(lambda: arpack_fft_reference(y[None, :], window, rank, 12)),
                0.1,
            )
        },
        repeats=3,
        warm_up=False,
        note="BLAS on one thread for both",
    )


def long_exact_mssa_case():
    n, channels, window, rank = 250_000, 4, 10_000, 10
    y = long_channels(n, channels)
    return Case(
        f"mssa exact {channels} x {n} L={window} rank {rank}, grouped by frequency",
        one_blas_thread(lambda: native.mssa_decompose(y, window, rank, speed_mode="exact", primary_period=12)),
        {
            "scipy svds ARPACK tol 1e-13, block FFT": (
                one_blas_thread(lambda: arpack_fft_reference(np.ascontiguousarray(y.T), window, rank, 12)),
                0.1,
            )
        },
        repeats=3,
        warm_up=False,
        note="BLAS on one thread for both",
    )


def hourly_exact_case():
    """Three years of hourly samples with a daily and a weekly cycle, a two-week window."""
    n, window, rank = 26_280, 336, 20
    try:
        from pyts.decomposition import SingularSpectrumAnalysis
    except ImportError:
        return None
    t = np.arange(n, dtype=float)
    rng = np.random.default_rng(12)
    y = 0.001 * t + 2.0 * np.sin(TWO_PI * t / 24) + np.sin(TWO_PI * t / 168 + 0.4) + 0.5 * rng.standard_normal(n)
    # The leading 20 components each on its own, as ours returns them.
    pyts_ssa = SingularSpectrumAnalysis(window_size=window, groups=[[k] for k in range(rank)])
    return Case(
        f"ssa exact N={n} L={window} rank {rank} (hourly, three years)",
        one_blas_thread(lambda: native.ssa_decompose(y, window, rank, speed_mode="exact")),
        {
            f"pyts SingularSpectrumAnalysis, {rank} components": (
                one_blas_thread(lambda: pyts_ssa.fit_transform(y[None, :])),
                0.2,
            )
        },
        repeats=5,
        note="BLAS on one thread for both",
    )


def exact_svd_case():
    n, window, rank = 20_000, 2_000, 10
    y = series(n, 11)
    x = trajectory(y, window)
    return Case(
        f"ssa exact N={n} L={window} rank {rank}",
        one_blas_thread(lambda: native.ssa_decompose(y, window, rank, speed_mode="exact")),
        {
            "numpy.linalg.svd alone (same matrix)": (
                one_blas_thread(lambda: np.linalg.svd(x, full_matrices=False)),
                0.05,
            )
        },
        repeats=2,
        warm_up=False,
        note="BLAS on one thread for both; the SVD takes 13 to 20 s",
    )


def long_exact_memory_case():
    script = (
        "import numpy as np, _ostrel_native as native\n"
        "t = np.arange(1_000_000, dtype=float)\n"
        "y = 0.01 * t + 2 * np.sin(2 * np.pi * t / 12) + np.random.default_rng(0).standard_normal(t.size)\n"
        "native.ssa_decompose(y, 500_000, 10, speed_mode='exact', primary_period=12)\n"
    )
    return MemoryCase("ssa exact N=1000000 L=500000 rank 10, peak resident memory of the process", script, 0.5)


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
    one_blas_thread(check_arpack_reference)()
    listed = [
        exact_case(),
        fast_case(),
        long_fast_case(),
        long_mssa_case(),
        long_fast_memory_case(),
        frequency_case(),
        mssa_case(),
        long_exact_case(),
        long_exact_mssa_case(),
        hourly_exact_case(),
        exact_svd_case(),
        long_exact_memory_case(),
    ]
    return [case for case in listed if case is not None]
