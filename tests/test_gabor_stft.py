"""gabor_stft_rfft and gabor_istft_rfft: framing, agreement with numpy.fft and SciPy, round trips."""

import numpy as np
import pytest
from scipy.signal import ShortTimeFFT

import _ostrel_native as native

STFT_PARAMS = "Gabor STFT requires win_len > 0, hop > 0, and n_fft >= win_len."
ISTFT_PARAMS = "Gabor ISTFT requires valid win_len, hop, n_fft, and length."
WINDOW_1D = "Gabor window must be 1D."
WINDOW_LEN = "Gabor window length must match win_len."


def frames_of(x, win_len, hop):
    """Reference framing: frame i covers x[i*hop : i*hop + win_len], zero-filled past the end."""
    n = len(x)
    count = 1 if n < win_len else (n - win_len) // hop + 1
    out = np.zeros((count, win_len))
    for i in range(count):
        piece = x[i * hop : i * hop + win_len]
        out[i, : len(piece)] = piece
    return out


def reference_stft(x, win_len, hop, n_fft, window):
    return np.fft.rfft(frames_of(x, win_len, hop) * window, n=n_fft, axis=1)


def reference_istft(Z, win_len, hop, n_fft, window, length):
    Z = np.asarray(Z, dtype=np.complex64).astype(np.complex128)
    acc = np.zeros(length + win_len)
    wsum = np.zeros(length + win_len)
    frames = np.fft.irfft(Z, n=n_fft, axis=1)[:, :win_len] if len(Z) else np.zeros((0, win_len))
    for f, frame in enumerate(frames):
        start = f * hop
        if start >= length + win_len:
            break
        span = min(win_len, length + win_len - start)
        acc[start : start + span] += frame[:span] * window[:span]
        wsum[start : start + span] += window[:span] ** 2
    ok = wsum[:length] > 1e-12
    return np.where(ok, acc[:length] / np.where(ok, wsum[:length], 1.0), 0.0)


def no_zero_window(win_len):
    return np.hanning(win_len + 2)[1:-1]


@pytest.fixture
def series():
    rng = np.random.default_rng(3)
    t = np.arange(1200)
    return np.sin(0.05 * t) + 0.3 * np.cos(0.9 * t) + 0.2 * rng.standard_normal(t.size)


# --- errors -----------------------------------------------------------------------------------

W4 = np.ones(4)


@pytest.mark.parametrize(
    "args, message",
    [
        ((np.ones((5, 2)), 0, 1, 4, W4), "Input series must be a 1D float64 array."),  # x before parameters
        ((5.0, 4, 1, 4, W4), "Input series must be a 1D float64 array."),
        ((np.ones(8), 0, 1, 4, W4), STFT_PARAMS),
        ((np.ones(8), 4, 0, 4, W4), STFT_PARAMS),
        ((np.ones(8), 4, -2, 4, W4), STFT_PARAMS),
        ((np.ones(8), 4, 1, 3, np.ones((2, 2))), STFT_PARAMS),  # parameters before the window
        ((np.ones(8), 4, 1, 4, np.ones((4, 1))), WINDOW_1D),
        ((np.ones(8), 4, 1, 4, np.ones(5)), WINDOW_LEN),
    ],
)
def test_stft_errors(args, message):
    with pytest.raises(ValueError) as info:
        native.gabor_stft_rfft(*args)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "args, message",
    [
        ((np.ones(3, np.complex64), 0, 1, 4, W4, 8), "Gabor ISTFT spectrum must be 2D."),  # rank first
        ((np.ones((2, 3), np.complex64), 0, 1, 4, W4, 8), ISTFT_PARAMS),
        ((np.ones((2, 3), np.complex64), 4, 0, 4, W4, 8), ISTFT_PARAMS),
        ((np.ones((2, 3), np.complex64), 4, 1, 3, W4, 8), ISTFT_PARAMS),
        ((np.ones((2, 3), np.complex64), 4, 1, 4, W4, -1), ISTFT_PARAMS),
        ((np.ones((2, 7), np.complex64), 4, 1, 4, np.ones((4, 1)), 8), WINDOW_1D),  # window before bins
        ((np.ones((2, 7), np.complex64), 4, 1, 4, np.ones(3), 8), WINDOW_LEN),
        ((np.ones((2, 4), np.complex64), 4, 1, 4, W4, 8), "Gabor ISTFT spectrum bin count must equal n_fft / 2 + 1."),
        ((np.ones((2, 2), np.complex64), 4, 1, 5, W4, 8), "Gabor ISTFT spectrum bin count must equal n_fft / 2 + 1."),
    ],
)
def test_istft_errors(args, message):
    with pytest.raises(ValueError) as info:
        native.gabor_istft_rfft(*args)
    assert str(info.value) == message


def test_arguments_outside_their_conversion_class_are_type_errors():
    with pytest.raises(TypeError):
        native.gabor_stft_rfft(np.ones(8), 4, 1.0, 4, W4)
    with pytest.raises(TypeError):
        native.gabor_istft_rfft(np.ones((1, 3), np.complex64), 4, 1, 4, W4, 2**31)


# --- STFT -------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "win_len, hop, n_fft",
    [(64, 16, 64), (64, 32, 128), (1, 1, 1), (2, 1, 2), (48, 16, 100), (64, 16, 65), (30, 7, 30), (4, 3, 5)],
)
def test_stft_matches_numpy_rfft_of_windowed_frames(series, win_len, hop, n_fft):
    window = np.random.default_rng(win_len).uniform(0.2, 1.0, win_len)
    Z = native.gabor_stft_rfft(series, win_len, hop, n_fft, window)
    want = reference_stft(series, win_len, hop, n_fft, window)
    assert Z.dtype == np.complex64 and Z.flags.c_contiguous and Z.flags.owndata
    assert Z.shape == want.shape == (want.shape[0], n_fft // 2 + 1)
    # Computed in float64, stored as float32.
    np.testing.assert_allclose(Z, want, rtol=0, atol=2e-6 * np.abs(want).max())


@pytest.mark.parametrize("n_fft", [64, 100])
def test_stft_agrees_with_scipy_short_time_fft_without_padding_or_scaling(series, n_fft):
    win_len, hop = 48, 12
    window = np.hanning(win_len)
    stft = ShortTimeFFT(window, hop, fs=1.0, fft_mode="onesided", mfft=n_fft, scale_to=None, phase_shift=None)
    frames = (len(series) - win_len) // hop + 1
    # With k_offset = m_num_mid, SciPy's slice p starts at sample p * hop, as ours does.
    theirs = stft.stft(series, p0=0, p1=frames, k_offset=stft.m_num_mid).T
    ours = native.gabor_stft_rfft(series, win_len, hop, n_fft, window)
    np.testing.assert_allclose(ours, theirs, rtol=0, atol=2e-6 * np.abs(theirs).max())


@pytest.mark.parametrize(
    "n, win_len, hop, frames",
    [(11, 4, 3, 3), (10, 4, 3, 3), (3, 4, 1, 1), (0, 4, 2, 1), (4, 4, 1, 1), (20, 4, 6, 3), (1000, 64, 16, 59)],
)
def test_frame_count(n, win_len, hop, frames):
    Z = native.gabor_stft_rfft(np.arange(n, dtype=float), win_len, hop, 64, np.ones(win_len))
    assert Z.shape == (frames, 33)


def test_uncovered_tail_and_short_series():
    x = np.arange(1.0, 12.0)  # n = 11, frames start at 0, 3, 6; sample 10 is in no frame
    Z = native.gabor_stft_rfft(x, 4, 3, 4, np.ones(4))
    np.testing.assert_allclose(Z[:, 0], [x[0:4].sum(), x[3:7].sum(), x[6:10].sum()])
    short = native.gabor_stft_rfft(np.array([1.0, 2.0, 3.0]), 4, 1, 4, np.array([1.0, 2.0, 3.0, 4.0]))
    np.testing.assert_allclose(short[0], np.fft.rfft([1.0, 4.0, 9.0, 0.0]), atol=1e-6)
    empty = native.gabor_stft_rfft(np.array([]), 4, 2, 8, np.ones(4))
    assert empty.shape == (1, 5) and not empty.any()


def test_constant_series_with_rectangular_window_lands_in_bin_zero():
    Z = native.gabor_stft_rfft(np.full(40, 2.5), 8, 4, 8, np.ones(8))
    np.testing.assert_allclose(Z[:, 0], 20.0)
    assert np.abs(Z[:, 1:]).max() < 1e-5


def test_non_finite_samples_propagate_into_their_frames():
    x = np.zeros(32)
    x[5] = np.inf
    Z = native.gabor_stft_rfft(x, 8, 8, 8, np.ones(8))
    assert np.isinf(Z[0, 0]) and np.isfinite(Z[1:]).all()


# --- inverse STFT -----------------------------------------------------------------------------


@pytest.mark.parametrize("win_len, hop, n_fft", [(64, 16, 64), (64, 16, 128), (64, 16, 65), (60, 20, 75), (32, 32, 32)])
def test_istft_matches_numpy_irfft_overlap_add(win_len, hop, n_fft):
    rng = np.random.default_rng(n_fft)
    bins = n_fft // 2 + 1
    Z = (rng.standard_normal((20, bins)) + 1j * rng.standard_normal((20, bins))).astype(np.complex64)
    window = rng.uniform(0.1, 1.0, win_len)
    length = 19 * hop + win_len
    got = native.gabor_istft_rfft(Z, win_len, hop, n_fft, window, length)
    assert got.dtype == np.float64 and got.shape == (length,) and got.flags.owndata
    np.testing.assert_allclose(got, reference_istft(Z, win_len, hop, n_fft, window, length), rtol=1e-10, atol=1e-12)


@pytest.mark.parametrize("n_fft", [64, 80, 71, 65])
def test_analysis_then_synthesis_restores_the_covered_samples(series, n_fft):
    win_len, hop = 64, 16
    x = series[:1009]  # (1009 - 64) mod 16 = 1 sample in no frame
    window = 0.2 + 0.8 * np.hanning(win_len)  # no zeros, no tiny weights that amplify rounding
    Z = native.gabor_stft_rfft(x, win_len, hop, n_fft, window)
    y = native.gabor_istft_rfft(Z, win_len, hop, n_fft, window, len(x))
    covered = (len(Z) - 1) * hop + win_len
    assert covered == len(x) - 1
    np.testing.assert_allclose(y[:covered], x[:covered], rtol=0, atol=1e-5 * np.abs(x).max())
    assert (y[covered:] == 0.0).all()


def test_istft_edge_lengths():
    window = no_zero_window(8)
    Z = native.gabor_stft_rfft(np.arange(40.0), 8, 4, 8, window)
    full = native.gabor_istft_rfft(Z, 8, 4, 8, window, 40)
    assert native.gabor_istft_rfft(Z, 8, 4, 8, window, 0).shape == (0,)
    np.testing.assert_array_equal(native.gabor_istft_rfft(Z[:0], 8, 4, 8, window, 12), np.zeros(12))
    longer = native.gabor_istft_rfft(Z, 8, 4, 8, window, 60)
    np.testing.assert_array_equal(longer[:40], full)
    assert (longer[40:] == 0.0).all()
    np.testing.assert_array_equal(native.gabor_istft_rfft(Z, 8, 4, 8, window, 13), full[:13])


@pytest.mark.parametrize("hop", [2**30, 2**31 - 1])
def test_frames_far_past_the_output_contribute_nothing(hop):
    # Frame starts f * hop pass 2**31 from the third frame on; they must neither wrap around nor
    # be written anywhere.
    window = no_zero_window(8)
    rng = np.random.default_rng(1)
    Z = (rng.standard_normal((4000, 5)) + 1j * rng.standard_normal((4000, 5))).astype(np.complex64)
    got = native.gabor_istft_rfft(Z, 8, hop, 8, window, 20)
    want = native.gabor_istft_rfft(Z[:1], 8, hop, 8, window, 20)
    np.testing.assert_array_equal(got, want)
    np.testing.assert_allclose(got[:8], np.fft.irfft(Z[0].astype(complex), 8) / window, rtol=1e-12)
    assert (got[8:] == 0.0).all()


def test_zero_window_energy_gives_zero_not_a_division():
    window = np.array([0.0, 1.0, 1.0, 1.0])
    Z = native.gabor_stft_rfft(np.arange(1.0, 17.0), 4, 4, 4, window)
    y = native.gabor_istft_rfft(Z, 4, 4, 4, window, 16)
    np.testing.assert_array_equal(y[::4], 0.0)
    np.testing.assert_allclose(np.delete(y, np.s_[::4]), np.delete(np.arange(1.0, 17.0), np.s_[::4]), rtol=1e-6)


def test_mirroring_and_ignored_imaginary_parts():
    window = np.ones(2)
    # n_fft = 2: bins 0 and 1 are both self-paired; n_fft = 3: bin 1 is mirrored into position 2.
    Z2 = np.array([[3 + 0j, 1 + 0j]], np.complex64)
    np.testing.assert_allclose(native.gabor_istft_rfft(Z2, 2, 2, 2, window, 2), np.fft.irfft(Z2[0], 2))
    Z3 = np.array([[3 + 0j, 1 + 2j]], np.complex64)
    np.testing.assert_allclose(native.gabor_istft_rfft(Z3, 2, 2, 3, window, 2), np.fft.irfft(Z3[0], 3)[:2])
    # The imaginary parts of bin 0 and of the Nyquist bin have no effect.
    Z = np.array([[1 + 0j, 2 - 1j, 0.5 + 0j]], np.complex64)
    shifted = Z + np.array([[5j, 0, -7j]], np.complex64)
    np.testing.assert_array_equal(
        native.gabor_istft_rfft(Z, 4, 4, 4, np.ones(4), 4), native.gabor_istft_rfft(shifted, 4, 4, 4, np.ones(4), 4)
    )


def test_complex128_spectrum_is_narrowed_to_complex64():
    Z = np.array([[1 + 1e-12j, 2.0 + 0.1j, 0.3 + 0j]])
    np.testing.assert_array_equal(
        native.gabor_istft_rfft(Z, 4, 4, 4, np.ones(4), 4),
        native.gabor_istft_rfft(Z.astype(np.complex64), 4, 4, 4, np.ones(4), 4),
    )
