"""The module's FFT against the fastest FFT library: FFTW through pyfftw (FFTW_MEASURE plans, one
thread) as the limit anchor, and SciPy's pocketfft beside it, on the same data.

The long real transform is measured as the period search: the std_decompose call less the same
call with the period given, against the peers' real FFT with the bin powers and their argmax.
The frame transforms are measured as whole gabor_stft_rfft and gabor_istft_rfft calls against
the peers' bare transforms of the same frames, already cut and windowed (the forward) or the
same spectra in complex128 (the inverse)."""

from __future__ import annotations

import numpy as np
import scipy.fft
from numpy.lib.stride_tricks import sliding_window_view

import _ostrel_native as native
import fftw_anchor
from harness import Case

# The long lengths: a round length, two powers of two (2^20 and 4 * 10^6 beyond the cache), a
# quarter of a million; and a prime near 10^6, which runs Bluestein's convolution.
LONG_LENGTHS = (250_000, 1_000_000, 1 << 20, 4_000_000)
PRIME = 999_983
# (n_fft = win_len, hop, series length)
FRAME_SHAPES = ((512, 128, 1_000_000), (1000, 250, 400_000), (4096, 1024, 2_000_000))


def series(n, seed=0):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    return np.sin(2 * np.pi * t / 12.0) + 0.5 * rng.standard_normal(n)


def strongest(spectrum):
    power = spectrum.real**2 + spectrum.imag**2
    return int(np.argmax(power[1:]))


def period_search_cases():
    out = []
    for n in LONG_LENGTHS + (PRIME,):
        y = series(n, n % 1000)
        peers = {}
        if fftw_anchor.available():
            plan = fftw_anchor.rfft(y)
            peers["FFTW rfft, powers and argmax"] = (lambda plan=plan: strongest(plan()), 1.2 if n != PRIME else None)
        peers["scipy.fft (pocketfft) rfft, powers and argmax"] = (lambda y=y: strongest(scipy.fft.rfft(y)), None)
        if n == PRIME:
            y_round = series(1_000_000, 0)
            peers["ours at N=1,000,000 (search cost)"] = (
                lambda: native.std_decompose(y_round),
                6.0,
                lambda: native.std_decompose(y_round, 12),
            )
        out.append(
            Case(
                f"period search N={n:,} (std_decompose less the call with the period given)",
                lambda y=y: native.std_decompose(y),
                peers,
                repeats=7,
                baseline=lambda y=y: native.std_decompose(y, 12),
            )
        )
    return out


def frame_cases():
    out = []
    for n_fft, hop, n in FRAME_SHAPES:
        x = series(n, 1)
        window = np.hanning(n_fft)
        frames = np.ascontiguousarray(sliding_window_view(x, n_fft)[::hop] * window)
        Z = native.gabor_stft_rfft(x, n_fft, hop, n_fft, window)
        Z128 = Z.astype(np.complex128)
        forward_peers, inverse_peers = {}, {}
        if fftw_anchor.available():
            forward_plan = fftw_anchor.rfft(frames, axis=1)
            inverse_plan = fftw_anchor.irfft(Z128, n_fft, axis=1)
            forward_peers["FFTW bare rfft of the windowed frames"] = (forward_plan, 1.0)
            inverse_peers["FFTW bare irfft of the frames (complex128)"] = (inverse_plan, 1.2)
        forward_peers["scipy.fft bare rfft of the windowed frames"] = (lambda: scipy.fft.rfft(frames, axis=1), None)
        inverse_peers["scipy.fft bare irfft (complex128)"] = (lambda: scipy.fft.irfft(Z128, n=n_fft, axis=1), None)
        out.append(
            Case(
                f"gabor_stft_rfft N={n:,} {n_fft}/{hop}, whole call",
                lambda x=x, n_fft=n_fft, hop=hop, window=window: native.gabor_stft_rfft(x, n_fft, hop, n_fft, window),
                forward_peers,
                repeats=7,
            )
        )
        out.append(
            Case(
                f"gabor_istft_rfft N={n:,} {n_fft}/{hop}, whole call",
                lambda Z=Z, n_fft=n_fft, hop=hop, window=window, n=n: native.gabor_istft_rfft(
                    Z, n_fft, hop, n_fft, window, n
                ),
                inverse_peers,
                repeats=7,
            )
        )
    return out


def cases():
    return period_search_cases() + frame_cases()
