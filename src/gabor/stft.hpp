// Short-time Fourier transform of a real series with the caller's window (half spectra stored as
// complex64) and its inverse by windowed overlap-add divided by the overlap-added squared window.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/memory.hpp"
#include "common/simd.hpp"
#include "gabor/frame_fft.hpp"

namespace ostrel::gabor {

// A window argument as the binding received it: its dimensionality, first extent and data.
struct WindowArgument {
    std::int64_t ndim = 1;
    std::int64_t length = 0;
    const double *data = nullptr;
};

// A spectrum argument as the binding received it: its dimensionality, for two dimensions its
// extents (frames, bins), and its values row-major.
struct SpectrumArgument {
    std::int64_t ndim = 2;
    std::int64_t frames = 0, bins = 0;
    const std::complex<float> *data = nullptr;
};

// The checks of the STFT's frame parameters and of a window, which the cluster decomposition makes
// too: std::invalid_argument with the messages callers rely on. window_from checks the window
// (1-D, win_len samples) and returns a copy of it.
void check_stft_parameters(std::int32_t win_len, std::int32_t hop, std::int32_t n_fft);
std::vector<double> window_from(const WindowArgument &window, std::int32_t win_len);

struct StftShape {
    std::int64_t frames = 0;
    std::int64_t bins = 0;
};

// Frames and bins of the spectrum of n samples: one frame when n < win_len, otherwise every
// frame that fits wholly (the last (n - win_len) mod hop samples may be in none).
StftShape stft_shape(std::int64_t n, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft);

// Bytes held by InverseStft's frame transform (frame_transform_bytes) and its staging of a
// group's rows and samples.
std::int64_t synthesis_transform_bytes(std::int32_t win_len, std::int32_t n_fft, SimdPaths paths);

// Hands out the storage of the (frames, bins) complex64 result once the call's working set is
// known to fit (the binding creates the NumPy array there).
using SpectrumAllocator = std::function<std::complex<float> *(const StftShape &shape)>;

// What gabor_stft holds for n samples (parameters checked): the frame transform; the caller's parts
// are the cells of the (frames, bins) result.
KernelPlan stft_planned_bytes(std::int64_t n, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                              SimdPaths paths);

// The STFT of x: checks the parameters and the window in that order, plans its working set with
// what `caller` holds (raising std::bad_alloc, MemoryError in Python, before any page is touched
// when it cannot be held), asks `allocate_result` for the result's storage and writes the frames x
// bins half spectra into it, row-major.
void gabor_stft(Span<const double> x, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                const WindowArgument &window, const SpectrumAllocator &allocate_result, const CallerHoldings &caller,
                Interrupter &interrupter, SimdPaths paths);

// The frames of the STFT written into `out`, whose working set the caller has planned.
void stft_frames(Span<const double> x, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                 const std::vector<double> &window, std::complex<float> *out, Interrupter &interrupter,
                 SimdPaths paths);

// The window energy at every sample t < length: the sum, in frame order from +0, of
// window[t - f * hop]^2 over the frames f < frames that reach t (the last (t - f * hop) < win_len).
void window_energy(const std::vector<double> &window, std::int32_t hop, std::int64_t frames, std::int64_t length,
                   const FrameTable &kernels, double *energy, Interrupter &interrupter);

// The overlap-add inverse of `frames` rows of a (frames, n_fft / 2 + 1) spectrum into `length`
// samples, divided by the window energy: the sum over frames, in frame order, of window[j]^2 at
// every sample f * hop + j < length (computed once, at construction).
//
// `row_of(f, scratch)` returns row f: a pointer into the caller's spectrum, or `scratch` (room for
// one row) after writing the row there, or nullptr for a row that is all zero. Zero rows are not
// transformed when the window is finite: their contribution adds only zeros to sums that start at
// +0, which changes nothing. Frames that start at or beyond `length` reach no returned sample and
// are skipped as well.
class InverseStft {
public:
    // The window energy is kept in `energy_storage` (`length` samples) when given, otherwise in a
    // buffer of its own.
    InverseStft(std::int32_t win_len, std::int32_t hop, std::int32_t n_fft, const std::vector<double> &window,
                std::int64_t frames, std::int64_t length, SimdPaths paths, Interrupter &interrupter,
                double *energy_storage = nullptr);

    // Writes the `length` samples to `out`, which may be the energy's storage for a last run.
    template <class RowOf>
    void run(RowOf &&row_of, double *out, Interrupter &interrupter);

private:
    std::int32_t win_len_, hop_, n_fft_;
    const std::vector<double> &window_;
    // Frames that start before `length` (the others reach no returned sample).
    std::int64_t reaching_;
    std::int64_t length_;
    bool window_finite_;
    FrameSynthesis synthesis_;
    const FrameTable &kernels_;
    Buffer<double> own_energy_, sum_;
    bool sum_is_zero_ = true;
    double *energy_;
    // A group's rows when the caller builds them, a zero row, and the group's synthesised samples.
    std::vector<std::complex<float>> scratch_rows_, zero_row_;
    Buffer<double> samples_;
};

// Bytes held by InverseStft into `length` samples beyond the transforms': the windowed sum, and
// the window energy unless it is kept in the caller's storage.
std::int64_t synthesis_sample_bytes(std::int64_t length, bool energy_of_its_own);

// Hands out the storage of the `length` samples of the result once the call's working set is
// known to fit (the binding creates the NumPy array there).
using SamplesAllocator = std::function<double *(std::int64_t length)>;

// What gabor_istft holds into `length` samples (parameters checked): the windowed sum and the
// synthesis transform (the window energy is kept in the result); the caller's parts are the
// `length` samples of the result.
KernelPlan istft_planned_bytes(std::int32_t win_len, std::int32_t n_fft, std::int32_t length, SimdPaths paths);

// The inverse STFT of a (frames, n_fft / 2 + 1) complex64 spectrum: checks the spectrum's rank,
// the parameters, the window and the spectrum's bins in that order, then plans, allocates and
// computes as gabor_stft does.
void gabor_istft(const SpectrumArgument &spectrum, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                 const WindowArgument &window, std::int32_t length, const SamplesAllocator &allocate_result,
                 const CallerHoldings &caller, Interrupter &interrupter, SimdPaths paths);

// ---------------------------------------------------------------------------------------------

template <class RowOf>
void InverseStft::run(RowOf &&row_of, double *out, Interrupter &interrupter) {
    // The sum starts at +0 (it is created so; a later run clears it).
    if (!sum_is_zero_) std::fill(sum_.begin(), sum_.end(), 0.0);
    sum_is_zero_ = false;
    const std::int64_t bins = n_fft_ / 2 + 1;
    const int capacity = synthesis_.capacity();
    std::int64_t starts[max_frame_lanes], begins[max_frame_lanes] = {}, spans[max_frame_lanes];
    const std::complex<float> *rows[max_frame_lanes];
    double *samples[max_frame_lanes];
    for (int lane = 0; lane < capacity; ++lane) samples[lane] = samples_.data() + lane * std::int64_t{win_len_};
    OverlapAdd add;
    add.rows = samples;
    add.starts = starts;
    add.begins = begins;
    add.ends = spans;
    add.window = window_.data();
    add.sum = sum_.data();
    std::int64_t f = 0;
    while (f < reaching_) {
        int count = 0;
        for (; f < reaching_ && count < capacity; ++f) {
            const std::complex<float> *row = row_of(f, scratch_rows_.data() + count * bins);
            if (!row) {
                if (window_finite_) continue;
                row = zero_row_.data();
            }
            rows[count] = row;
            // Frame starts are 64-bit and only frames starting before `length` are visited, so a
            // large hop can neither overflow a start nor write outside the sum.
            starts[count] = f * hop_;
            spans[count] = std::min<std::int64_t>(win_len_, length_ - starts[count]);
            ++count;
        }
        if (count == 0) break;
        synthesis_.run(rows, count, samples, interrupter);
        add.count = count;
        kernels_.overlap_add(add);
        interrupter.progress(std::int64_t{count} * win_len_);
    }
    kernels_.normalise(sum_.data(), energy_, 1e-12, out, length_);
}

}  // namespace ostrel::gabor
