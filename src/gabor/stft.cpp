#include "gabor/stft.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/memory.hpp"

namespace ostrel::gabor {

void check_stft_parameters(std::int32_t win_len, std::int32_t hop, std::int32_t n_fft) {
    if (win_len < 1 || hop < 1 || n_fft < win_len)
        throw std::invalid_argument("Gabor STFT requires win_len > 0, hop > 0, and n_fft >= win_len.");
}

void check_istft_rank(std::int64_t ndim) {
    if (ndim != 2) throw std::invalid_argument("Gabor ISTFT spectrum must be 2D.");
}

void check_istft_parameters(std::int32_t win_len, std::int32_t hop, std::int32_t n_fft, std::int32_t length) {
    if (win_len < 1 || hop < 1 || n_fft < win_len || length < 0)
        throw std::invalid_argument("Gabor ISTFT requires valid win_len, hop, n_fft, and length.");
}

void check_istft_bins(std::int64_t bins, std::int32_t n_fft) {
    if (bins != static_cast<std::int64_t>(n_fft / 2 + 1))
        throw std::invalid_argument("Gabor ISTFT spectrum bin count must equal n_fft / 2 + 1.");
}

std::vector<double> window_from(const WindowArgument &window, std::int32_t win_len) {
    if (window.ndim != 1) throw std::invalid_argument("Gabor window must be 1D.");
    if (window.length != win_len) throw std::invalid_argument("Gabor window length must match win_len.");
    return std::vector<double>(window.data, window.data + window.length);
}

StftShape stft_shape(std::int64_t n, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft) {
    StftShape shape;
    shape.frames = n < win_len ? 1 : (n - win_len) / hop + 1;
    shape.bins = n_fft / 2 + 1;
    return shape;
}

void require_stft_memory(std::int64_t n, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                         std::int64_t extra_bytes) {
    const StftShape shape = stft_shape(n, win_len, hop, n_fft);
    std::int64_t bytes = checked_mul(checked_mul(shape.frames, shape.bins), 8);  // complex64 result
    bytes = checked_add(bytes, FrameFft::planned_bytes(n_fft, win_len, shape.bins));
    bytes = checked_add(bytes, extra_bytes);
    require_working_set(bytes);
}

void gabor_stft(const std::vector<double> &x, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                const std::vector<double> &window, std::complex<float> *out, Interrupter &interrupter,
                bool allow_lanes) {
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const StftShape shape = stft_shape(n, win_len, hop, n_fft);
    const FrameFft plan(n_fft, false, win_len, shape.bins, false);
    FrameBatch batch(plan, allow_lanes);
    const int capacity = batch.capacity();
    for (std::int64_t first = 0; first < shape.frames; first += capacity) {
        const int count = static_cast<int>(std::min<std::int64_t>(capacity, shape.frames - first));
        batch.run(
            count,
            [&](int lane, auto &&put) {
                const std::int64_t start = (first + lane) * static_cast<std::int64_t>(hop);
                // Only a series shorter than the window reaches past its end; the frame is then
                // zero-filled, and windowing happens in float64 either way.
                const std::int64_t inside = std::clamp<std::int64_t>(n - start, 0, win_len);
                for (std::int64_t j = 0; j < inside; ++j) put(j, x[start + j] * window[j], 0.0);
                for (std::int64_t j = inside; j < win_len; ++j) put(j, 0.0 * window[j], 0.0);
            },
            interrupter);
        for (int lane = 0; lane < count; ++lane) {
            std::complex<float> *row = out + (first + lane) * shape.bins;
            const double *re = batch.result_re(lane), *im = batch.result_im(lane);
            const int stride = batch.stride();
            for (std::int64_t k = 0; k < shape.bins; ++k)
                row[k] = std::complex<float>(static_cast<float>(re[k * stride]), static_cast<float>(im[k * stride]));
        }
    }
}

std::vector<double> window_energy(std::int64_t frames, std::int32_t hop, const std::vector<double> &window,
                                  std::int64_t length, Interrupter &interrupter) {
    std::vector<double> energy(static_cast<std::size_t>(length), 0.0);
    const std::int64_t win_len = static_cast<std::int64_t>(window.size());
    const std::int64_t reaching = std::min<std::int64_t>(frames, (length + hop - 1) / hop);
    for (std::int64_t f = 0; f < reaching; ++f) {
        const std::int64_t start = f * hop;
        const std::int64_t span = std::min<std::int64_t>(win_len, length - start);
        for (std::int64_t j = 0; j < span; ++j) energy[start + j] += window[j] * window[j];
        interrupter.progress(span);
    }
    return energy;
}

InverseStft::InverseStft(std::int32_t win_len, std::int32_t hop, std::int32_t n_fft, const std::vector<double> &window,
                         std::int64_t length, bool allow_lanes)
    : win_len_(win_len),
      hop_(hop),
      n_fft_(n_fft),
      window_(window),
      length_(length),
      window_finite_(std::all_of(window.begin(), window.end(), [](double w) { return std::isfinite(w); })),
      plan_(n_fft, true, n_fft, win_len, true),
      batch_(plan_, allow_lanes) {}

void require_istft_memory(std::int32_t win_len, std::int32_t n_fft, std::int64_t length, std::int64_t extra_bytes) {
    // Accumulator, window energy and result, plus the transform's own buffers.
    std::int64_t bytes = checked_mul(length, 8 * 3);
    bytes = checked_add(bytes, FrameFft::planned_bytes(n_fft, n_fft, win_len));
    bytes = checked_add(bytes, extra_bytes);
    require_working_set(bytes);
}

std::vector<double> gabor_istft(const std::complex<float> *spectrum, std::int64_t frames, std::int32_t win_len,
                                std::int32_t hop, std::int32_t n_fft, const std::vector<double> &window,
                                std::int32_t length, Interrupter &interrupter, bool allow_lanes) {
    require_istft_memory(win_len, n_fft, length);
    const std::int64_t bins = n_fft / 2 + 1;
    const std::vector<double> energy = window_energy(frames, hop, window, length, interrupter);
    InverseStft inverse(win_len, hop, n_fft, window, length, allow_lanes);
    return inverse.run(
        frames, [&](std::int64_t f, std::int64_t k) { return spectrum[f * bins + k]; },
        [](std::int64_t) { return true; }, energy, interrupter);
}

}  // namespace ostrel::gabor
