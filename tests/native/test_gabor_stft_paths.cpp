// The STFT and its inverse end to end: the widest lanes against one frame at a time, bit for bit,
// and (for powers of two) the inverse against the overlap-add written out term by term on top of
// complex_fft: windowed sum and window energy in frame order, then the division.
#include <complex>
#include <cstring>
#include <limits>
#include <random>

#include "check.hpp"
#include "common/simd.hpp"
#include "fft/complex_fft.hpp"
#include "gabor/stft.hpp"

namespace {

using ostrel::SimdPaths;
using ostrel::fft::Complex;

// Two NaNs count as equal whatever their sign or payload. Otherwise the bytes decide, so 0.0 and
// -0.0 differ. Floats passed in widen to double exactly, so distinct finite floats stay distinct.
bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The table fills these fields with n_fft first, while gabor_stft and gabor_istft take win_len,
// hop and then n_fft. Passing them by name keeps the two orders apart.
struct Case {
    std::int32_t n_fft, win_len, hop;
};

// Powers of two and other lengths, windows shorter than the transform, hops that leave gaps.
const Case cases[] = {{8, 8, 2},      {64, 48, 16},      {512, 512, 128}, {512, 300, 700}, {250, 250, 50},
                      {365, 300, 91}, {1801, 1801, 450}, {12, 9, 4},      {1, 1, 1},       {3, 2, 1}};

// The result points into the vector's own storage, so the vector must outlive it and must not be
// resized meanwhile.
ostrel::gabor::WindowArgument window_argument(const std::vector<double> &window) {
    ostrel::gabor::WindowArgument w;
    w.length = static_cast<std::int64_t>(window.size());
    w.data = window.data();
    return w;
}

std::vector<std::complex<float>> stft(const std::vector<double> &x, const Case &c, const std::vector<double> &window,
                                      SimdPaths paths) {
    std::vector<std::complex<float>> out;
    ostrel::Interrupter interrupter;
    ostrel::gabor::gabor_stft(
        x, c.win_len, c.hop, c.n_fft, window_argument(window),
        [&](const ostrel::gabor::StftShape &shape) {
            // The output size is known only once the transform reports its shape, so the buffer is
            // sized here, before its pointer is handed back. A later resize could leave that
            // pointer dangling.
            out.resize(static_cast<std::size_t>(shape.frames * shape.bins));
            return out.data();
        },
        ostrel::CallerHoldings{}, interrupter, paths);
    return out;
}

std::vector<double> istft(const std::vector<std::complex<float>> &spectrum, const Case &c,
                          const std::vector<double> &window, std::int32_t length, SimdPaths paths) {
    // The frame count is recovered from the flat size: n_fft 8 has 5 bins, so 40 values are 8
    // frames.
    const std::int64_t frames = static_cast<std::int64_t>(spectrum.size()) / (c.n_fft / 2 + 1);
    std::vector<double> out;
    ostrel::Interrupter interrupter;
    ostrel::gabor::SpectrumArgument z;
    z.frames = frames;
    z.bins = c.n_fft / 2 + 1;
    z.data = spectrum.data();
    ostrel::gabor::gabor_istft(
        z, c.win_len, c.hop, c.n_fft, window_argument(window), length,
        [&](std::int64_t samples) {
            out.resize(static_cast<std::size_t>(samples));
            return out.data();
        },
        ostrel::CallerHoldings{}, interrupter, paths);
    return out;
}

// The inverse written out: every frame through complex_fft, its real parts times the window
// added in frame order, then divided by the window energy.
std::vector<double> reference_istft(const std::vector<std::complex<float>> &spectrum, const Case &c,
                                    const std::vector<double> &window, std::int32_t length) {
    const std::int64_t n = c.n_fft, bins = n / 2 + 1;
    const std::int64_t frames = static_cast<std::int64_t>(spectrum.size()) / bins;
    // A frame starting at length - 1 still adds win_len terms, so both sums have room for a whole
    // window past the output. That tail is dropped when result is filled.
    std::vector<double> acc(static_cast<std::size_t>(length + c.win_len)), energy(acc.size());
    for (std::int64_t f = 0; f < frames; ++f) {
        const std::int64_t start = f * c.hop;
        // Starts rise with f, so once one lies at or past the end, the later frames cannot reach
        // the output either.
        if (start >= length) break;
        std::vector<Complex> buffer(static_cast<std::size_t>(n));
        for (std::int64_t k = 0; k < bins; ++k) {
            const std::complex<float> z = spectrum[f * bins + k];
            buffer[k] = Complex(z.real(), z.imag());
            // Rebuilds the upper half by conjugate symmetry. For n = 8, bins 1 to 3 fill 7 to 5,
            // while 0 and 4 have no separate partner. Without the lower limit, k = 0 would write
            // buffer[n], one past the end.
            if (k >= 1 && 2 * k < n) buffer[n - k] = std::conj(buffer[k]);
        }
        buffer = ostrel::fft::complex_fft(std::move(buffer), ostrel::fft::Direction::inverse);
        for (std::int64_t j = 0; j < c.win_len && start + j < length + c.win_len; ++j) {
            // Each sample collects its terms by rising frame number. Another order could round
            // differently and break the bitwise comparison.
            acc[start + j] += buffer[j].real() * window[j];
            energy[start + j] += window[j] * window[j];
        }
    }
    std::vector<double> result(static_cast<std::size_t>(length));
    // Samples with almost no window energy become 0.0 instead of a division by zero. With window
    // 300 and hop 700, samples 300 to 699 lie in such a gap.
    for (std::int64_t t = 0; t < length; ++t) result[t] = energy[t] > 1e-12 ? acc[t] / energy[t] : 0.0;
    return result;
}

std::vector<double> series(std::mt19937_64 &rng, std::int64_t length, bool awkward) {
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(length));
    for (double &v : x) v = noise(rng);
    // Inputs of 40 samples or fewer stay ordinary noise. With 83 samples the infinity lands at 16,
    // the NaN at 41 and 1e308 at 62; the last is finite as a double but beyond the range of the
    // float output.
    if (awkward && length > 40) {
        x[length / 5] = std::numeric_limits<double>::infinity();
        x[length / 2] = std::numeric_limits<double>::quiet_NaN();
        x[(3 * length) / 4] = 1e308;
    }
    return x;
}

}  // namespace

KERNEL_TEST(stft_and_inverse_give_the_same_bits_on_every_path) {
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    for (const Case &c : cases)
        for (bool awkward : {false, true}) {
            std::vector<double> window(static_cast<std::size_t>(c.win_len));
            for (double &w : window) w = weight(rng);
            // The length spans several windows and hops: the case {8, 8, 2} gives 72 + 6 + 5 = 83
            // samples.
            const std::vector<double> x = series(rng, 9 * c.win_len + 3 * c.hop + 5, awkward);
            const auto plain = stft(x, c, window, SimdPaths::plain);
            const auto fast = stft(x, c, window, SimdPaths::allowed);
            // The sizes are compared first, so the loop never indexes past the shorter result, and
            // it stops at the first mismatch.
            bool identical = plain.size() == fast.size();
            for (std::size_t i = 0; identical && i < plain.size(); ++i)
                identical = same_bits(plain[i].real(), fast[i].real()) && same_bits(plain[i].imag(), fast[i].imag());
            CHECK(identical);
            // The inverse of a spectrum with infinities and NaN in it, into more and fewer samples.
            auto spectrum = plain;
            // The real infinity sets the imaginary part to zero. It also puts a non-finite value
            // into spectra whose input was too short for series to alter.
            if (awkward && spectrum.size() > 8) spectrum[spectrum.size() / 3] = std::numeric_limits<float>::infinity();
            // For 83 samples the second length is 27, so with hop 2 the frames starting at 28 and
            // beyond fall outside the output.
            for (std::int32_t length : {static_cast<std::int32_t>(x.size()), static_cast<std::int32_t>(x.size() / 3)}) {
                const auto back_plain = istft(spectrum, c, window, length, SimdPaths::plain);
                const auto back_fast = istft(spectrum, c, window, length, SimdPaths::allowed);
                bool same = back_plain.size() == back_fast.size();
                for (std::size_t t = 0; same && t < back_plain.size(); ++t)
                    same = same_bits(back_plain[t], back_fast[t]);
                CHECK(same);
                // The comparison of the two paths above holds for each n_fft; the term-by-term
                // reference is used for powers of two alone, so this skip must stay below that
                // check.
                if (!ostrel::fft::is_power_of_two(c.n_fft)) continue;
                const auto want = reference_istft(spectrum, c, window, length);
                bool as_written = want.size() == back_fast.size();
                for (std::size_t t = 0; as_written && t < want.size(); ++t)
                    as_written = same_bits(want[t], back_fast[t]);
                CHECK(as_written);
                if (!as_written || !same) std::cerr << "  n_fft " << c.n_fft << " length " << length << "\n";
            }
        }
}

KERNEL_TEST(window_energy_is_the_sum_written_out) {
    // The energy repeats with period hop between the first window and the last frame's start, and
    // is copied there: every combination of overlap, gaps, few frames and short outputs.
    std::mt19937_64 rng(47);
    std::uniform_real_distribution<double> weight(-1.0, 1.0);
    const ostrel::gabor::FrameTable &kernels = ostrel::gabor::widest_frame_table(SimdPaths::allowed);
    bool identical = true;
    for (std::int64_t win_len : {1, 2, 7, 16, 33})
        for (std::int32_t hop : {1, 3, 8, 16, 40})
            for (std::int64_t frames : {0, 1, 2, 5, 40})
                for (std::int64_t length : {0, 1, 10, 100, 700}) {
                    std::vector<double> window(static_cast<std::size_t>(win_len));
                    for (double &w : window) w = weight(rng);
                    std::vector<double> want(static_cast<std::size_t>(length), 0.0);
                    for (std::int64_t f = 0; f < frames && f * hop < length; ++f)
                        for (std::int64_t j = 0; j < win_len && f * hop + j < length; ++j)
                            want[f * hop + j] += window[j] * window[j];
                    // A sum of squares cannot be negative, so the -1.0 fill exposes a sample that
                    // was never written, including one in a gap, where exactly 0.0 is expected.
                    std::vector<double> got(static_cast<std::size_t>(length), -1.0);
                    ostrel::Interrupter interrupter;
                    // Counts the frames that start inside the output, rounding up. Length 10 with
                    // hop 3 gives 12 / 3 = 4, for starts 0, 3, 6 and 9; length 0 gives none.
                    const std::int64_t reaching = std::min<std::int64_t>(frames, (length + hop - 1) / hop);
                    ostrel::gabor::window_energy(window, hop, reaching, length, kernels, got.data(), interrupter);
                    // The flag gathers the outcome of the whole grid, so the single check at the
                    // end does not tell which combination differed.
                    for (std::int64_t t = 0; t < length; ++t) identical = identical && same_bits(got[t], want[t]);
                }
    CHECK(identical);
}
