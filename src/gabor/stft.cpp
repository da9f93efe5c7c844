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

std::int64_t synthesis_transform_bytes(std::int32_t win_len, std::int32_t n_fft, SimdPaths paths) {
    const std::int64_t capacity = frame_kernels(n_fft, paths).width;
    const std::int64_t bins = n_fft / 2 + 1;
    const std::int64_t staged_rows_bytes =
        checked_mul(checked_mul(capacity + 1, bins), sizeof(std::complex<float>));  // and a zero row
    const std::int64_t staged_samples_bytes = checked_mul(checked_mul(capacity, win_len), sizeof(double));
    return checked_add(frame_transform_bytes(n_fft, paths), checked_add(staged_rows_bytes, staged_samples_bytes));
}

KernelPlan stft_planned_bytes(std::int64_t n, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                              SimdPaths paths) {
    const StftShape shape = stft_shape(n, win_len, hop, n_fft);
    return {frame_transform_bytes(n_fft, paths), checked_mul(shape.frames, shape.bins)};
}

void gabor_stft(Span<const double> x, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                const WindowArgument &window_argument, const SpectrumAllocator &allocate_result,
                const CallerHoldings &caller, Interrupter &interrupter, SimdPaths paths) {
    check_stft_parameters(win_len, hop, n_fft);
    const std::vector<double> window = window_from(window_argument, win_len);
    require_working_set(stft_planned_bytes(x.size, win_len, hop, n_fft, paths), caller);
    const StftShape shape = stft_shape(x.size, win_len, hop, n_fft);
    stft_frames(x, win_len, hop, n_fft, window, allocate_result(shape), interrupter, paths);
}

void stft_frames(Span<const double> x, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                 const std::vector<double> &window, std::complex<float> *out, Interrupter &interrupter,
                 SimdPaths paths) {
    const std::int64_t n = x.size;
    const StftShape shape = stft_shape(n, win_len, hop, n_fft);
    FrameAnalysis analysis(n_fft, win_len, frame_kernels(n_fft, paths), interrupter);
    const int capacity = analysis.capacity();
    std::int64_t starts[max_frame_lanes];
    std::complex<float> *rows[max_frame_lanes];
    for (std::int64_t first = 0; first < shape.frames; first += capacity) {
        const int count = static_cast<int>(std::min<std::int64_t>(capacity, shape.frames - first));
        for (int lane = 0; lane < count; ++lane) {
            starts[lane] = (first + lane) * static_cast<std::int64_t>(hop);
            rows[lane] = out + (first + lane) * shape.bins;
        }
        // A frame past the series' end (only when the series is shorter than the window) is
        // zero-filled, and its zeros are windowed like the samples: a NaN or infinite window
        // value must still make the frame NaN, and a negative one gives -0, as 0.0 * window[j]
        // does.
        analysis.run(x.data, n, starts, count, window.data(), rows, interrupter);
    }
}

namespace {

// Adds window[j]^2 at sample f * hop + j for the frames f in [first, last) (in order, a group of
// lanes at a time), restricted to the samples [from, to).
void add_window_energy(const std::vector<double> &window, std::int32_t hop, std::int64_t first, std::int64_t last,
                       std::int64_t from, std::int64_t to, const FrameTable &kernels, double *energy,
                       Interrupter &interrupter) {
    const std::int64_t win_len = static_cast<std::int64_t>(window.size());
    const double *windows[max_frame_lanes];
    std::int64_t starts[max_frame_lanes], begins[max_frame_lanes], ends[max_frame_lanes];
    for (int lane = 0; lane < kernels.width; ++lane) windows[lane] = window.data();
    OverlapAdd add;
    add.rows = windows;
    add.starts = starts;
    add.begins = begins;
    add.ends = ends;
    add.window = window.data();
    add.sum = energy;
    for (std::int64_t f = first; f < last; f += add.count) {
        add.count = static_cast<int>(std::min<std::int64_t>(kernels.width, last - f));
        for (int lane = 0; lane < add.count; ++lane) {
            starts[lane] = (f + lane) * hop;
            begins[lane] = std::clamp<std::int64_t>(from - starts[lane], 0, win_len);
            ends[lane] = std::clamp<std::int64_t>(to - starts[lane], begins[lane], win_len);
        }
        kernels.overlap_add(add);
        interrupter.progress(std::int64_t{add.count} * win_len);
    }
}

}  // namespace

void window_energy(const std::vector<double> &window, std::int32_t hop, std::int64_t frames, std::int64_t length,
                   const FrameTable &kernels, double *energy, Interrupter &interrupter) {
    std::fill(energy, energy + length, 0.0);
    const std::int64_t win_len = static_cast<std::int64_t>(window.size());
    // From sample win_len - 1 on, every frame that could reach a sample exists, up to the start of
    // the frame after the last: there each sample is reached at the same window positions, in the
    // same order, as the sample one hop before it, and its sum is the same.
    const std::int64_t repeating_from = win_len - 1 + hop;
    const std::int64_t repeating_to = std::min(frames * hop, length);
    if (repeating_from >= repeating_to) {
        add_window_energy(window, hop, 0, frames, 0, length, kernels, energy, interrupter);
        return;
    }
    // The frames that reach the first samples, then the copies, then the frames that reach past
    // the last frame's start.
    const std::int64_t head_frames = std::min(frames, (repeating_from + hop - 1) / hop);
    add_window_energy(window, hop, 0, head_frames, 0, repeating_from, kernels, energy, interrupter);
    // One period at a time: a period's source, the hop before it, never overlaps it.
    for (std::int64_t t = repeating_from; t < repeating_to; t += hop)
        std::copy(energy + t - hop, energy + std::min<std::int64_t>(t, repeating_to - hop), energy + t);
    interrupter.progress(repeating_to - repeating_from);
    const std::int64_t tail_first = std::max<std::int64_t>(0, (repeating_to - win_len) / hop);
    add_window_energy(window, hop, tail_first, frames, repeating_to, length, kernels, energy, interrupter);
}

InverseStft::InverseStft(std::int32_t win_len, std::int32_t hop, std::int32_t n_fft, const std::vector<double> &window,
                         std::int64_t frames, std::int64_t length, SimdPaths paths, Interrupter &interrupter,
                         double *energy_storage)
    : win_len_(win_len),
      hop_(hop),
      n_fft_(n_fft),
      window_(window),
      reaching_(std::min<std::int64_t>(frames, (length + hop - 1) / hop)),
      length_(length),
      window_finite_(std::all_of(window.begin(), window.end(), [](double w) { return std::isfinite(w); })),
      synthesis_(n_fft, win_len, frame_kernels(n_fft, paths), interrupter),
      kernels_(synthesis_.kernels()),
      own_energy_(energy_storage ? 0 : static_cast<std::size_t>(length)),
      sum_(static_cast<std::size_t>(length)),
      energy_(energy_storage ? energy_storage : own_energy_.data()),
      scratch_rows_(static_cast<std::size_t>(synthesis_.capacity() * (std::int64_t{n_fft} / 2 + 1))),
      zero_row_(static_cast<std::size_t>(std::int64_t{n_fft} / 2 + 1)),
      samples_(static_cast<std::size_t>(synthesis_.capacity() * std::int64_t{win_len})) {
    window_energy(window, hop, reaching_, length, kernels_, energy_, interrupter);
}

std::int64_t synthesis_sample_bytes(std::int64_t length, bool energy_of_its_own) {
    const std::int64_t vectors_of_length = energy_of_its_own ? 2 : 1;
    return checked_mul(length, vectors_of_length * static_cast<std::int64_t>(sizeof(double)));
}

KernelPlan istft_planned_bytes(std::int32_t win_len, std::int32_t n_fft, std::int32_t length, SimdPaths paths) {
    return {checked_add(synthesis_sample_bytes(length, false), synthesis_transform_bytes(win_len, n_fft, paths)),
            length};
}

void gabor_istft(const SpectrumArgument &spectrum, std::int32_t win_len, std::int32_t hop, std::int32_t n_fft,
                 const WindowArgument &window_argument, std::int32_t length, const SamplesAllocator &allocate_result,
                 const CallerHoldings &caller, Interrupter &interrupter, SimdPaths paths) {
    if (spectrum.ndim != 2) throw std::invalid_argument("Gabor ISTFT spectrum must be 2D.");
    if (win_len < 1 || hop < 1 || n_fft < win_len || length < 0)
        throw std::invalid_argument("Gabor ISTFT requires valid win_len, hop, n_fft, and length.");
    const std::vector<double> window = window_from(window_argument, win_len);
    const std::int64_t bins = n_fft / 2 + 1;
    if (spectrum.bins != bins) throw std::invalid_argument("Gabor ISTFT spectrum bin count must equal n_fft / 2 + 1.");
    require_working_set(istft_planned_bytes(win_len, n_fft, length, paths), caller);
    // The result's storage holds the window energy until each sample is divided by it.
    double *out = allocate_result(length);
    InverseStft inverse(win_len, hop, n_fft, window, spectrum.frames, length, paths, interrupter, out);
    const std::complex<float> *rows = spectrum.data;
    inverse.run([&](std::int64_t f, std::complex<float> *) { return rows + f * bins; }, out, interrupter);
}

}  // namespace ostrel::gabor
