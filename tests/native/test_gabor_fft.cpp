// The frame transforms against the stage-by-stage transform and against each other:
//   - power-of-two analyses and syntheses, in every lane width, bit for bit those of complex_fft
//     (the specified radix-2 arithmetic), including frames whose values overflow or are not
//     finite, where the lanes hand the frame back to complex_fft;
//   - every other length the same bits in every lane width as one frame at a time, and within
//     rounding of the exact DFT.
#include <algorithm>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "check.hpp"
#include "fft/complex_fft.hpp"
#include "gabor/frame_fft.hpp"
#include "gabor/frame_table.hpp"

namespace {

using ostrel::fft::Complex;
using ostrel::fft::Direction;
using ostrel::gabor::FrameTable;
using Row = std::vector<std::complex<float>>;

const double inf = std::numeric_limits<double>::infinity();
const double not_a_number = std::numeric_limits<double>::quiet_NaN();

// NaNs count as equal whatever their sign or payload. Everything else is compared by its bytes, so
// 0.0 and -0.0 differ here although == would call them equal.
bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_bits(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every lane width this build and this processor offer, one frame at a time first.
std::vector<const FrameTable *> kernel_tables() {
    // The getters for the wider lanes may return null, and those are left out. The plain table
    // must stay at index 0, because the check of the other lengths takes tables[0] as its
    // baseline.
    std::vector<const FrameTable *> tables = {&ostrel::gabor::plain_frame_table()};
    if (const FrameTable *t = ostrel::gabor::avx2_frame_table()) tables.push_back(t);
    if (const FrameTable *t = ostrel::gabor::avx512_frame_table()) tables.push_back(t);
    return tables;
}

// Counts the whole windows that fit, so samples after the last one are dropped, but a series
// shorter than the window still makes one frame. With win_len 8, hop 4 and 82 samples it gives 74
// / 4 + 1 = 19.
std::int64_t frame_count(std::int64_t length, std::int64_t win_len, std::int64_t hop) {
    return length < win_len ? 1 : (length - win_len) / hop + 1;
}

// Runs a series through FrameAnalysis as a caller would, in batches of at most capacity() frames,
// and returns n/2 + 1 bins a frame. The last batch may be partial: 19 frames at a capacity of 8 go
// as 8, 8 and 3.
std::vector<Row> analyse(const FrameTable &table, std::int64_t n, std::int64_t win_len, std::int64_t hop,
                         const std::vector<double> &series, const std::vector<double> &window) {
    ostrel::Interrupter interrupter;
    ostrel::gabor::FrameAnalysis analysis(n, win_len, table, interrupter);
    const std::int64_t length = static_cast<std::int64_t>(series.size());
    const std::int64_t frames = frame_count(length, win_len, hop);
    std::vector<Row> rows(static_cast<std::size_t>(frames), Row(static_cast<std::size_t>(n / 2 + 1)));
    for (std::int64_t first = 0; first < frames; first += analysis.capacity()) {
        const int count = static_cast<int>(std::min<std::int64_t>(analysis.capacity(), frames - first));
        // Fixed arrays of max_frame_lanes entries, which relies on capacity() not exceeding that
        // constant.
        std::int64_t starts[ostrel::gabor::max_frame_lanes];
        std::complex<float> *out[ostrel::gabor::max_frame_lanes];
        for (int l = 0; l < count; ++l) {
            starts[l] = (first + l) * hop;
            out[l] = rows[first + l].data();
        }
        // The series length goes along with the starts because a frame may run past the end of a
        // short series; the reference takes such samples as zero.
        analysis.run(series.data(), length, starts, count, window.data(), out, interrupter);
    }
    return rows;
}

// The inverse counterpart of analyse: each row of bins becomes win_len samples of its own. Frames
// are neither windowed nor overlapped and added here, so the checks can compare them one by one.
std::vector<std::vector<double>> synthesise(const FrameTable &table, std::int64_t n, std::int64_t win_len,
                                            const std::vector<Row> &rows) {
    ostrel::Interrupter interrupter;
    ostrel::gabor::FrameSynthesis synthesis(n, win_len, table, interrupter);
    const std::int64_t frames = static_cast<std::int64_t>(rows.size());
    std::vector<std::vector<double>> samples(static_cast<std::size_t>(frames),
                                             std::vector<double>(static_cast<std::size_t>(win_len)));
    for (std::int64_t first = 0; first < frames; first += synthesis.capacity()) {
        const int count = static_cast<int>(std::min<std::int64_t>(synthesis.capacity(), frames - first));
        const std::complex<float> *in[ostrel::gabor::max_frame_lanes];
        double *out[ostrel::gabor::max_frame_lanes];
        for (int l = 0; l < count; ++l) {
            in[l] = rows[first + l].data();
            out[l] = samples[first + l].data();
        }
        synthesis.run(in, count, out, interrupter);
    }
    return samples;
}

// The windowed frame as the transform definition builds it, through complex_fft.
std::vector<Complex> reference_spectrum(std::int64_t n, std::int64_t win_len, std::int64_t start,
                                        const std::vector<double> &series, const std::vector<double> &window) {
    // The frame starts as n zeros and only the first win_len are filled, so a window shorter than
    // the transform is padded at its end.
    std::vector<Complex> frame(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < win_len; ++j) {
        const double v = start + j < static_cast<std::int64_t>(series.size()) ? series[start + j] : 0.0;
        frame[j] = Complex(v * window[j], 0.0);
    }
    return ostrel::fft::complex_fft(std::move(frame), Direction::forward);
}

// Rebuilds the whole spectrum from the stored half, so that the general complex inverse can serve
// as reference. For n = 8, bins 0 to 4 are copied and 1 to 3 are mirrored, conjugated, into 7 to
// 5; for n = 5, bins 1 and 2 go to 4 and 3.
std::vector<Complex> reference_samples(std::int64_t n, const Row &row) {
    std::vector<Complex> spectrum(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k <= n / 2; ++k) {
        spectrum[k] = Complex(row[k].real(), row[k].imag());
        // Bin 0 and, for even n, bin n/2 are their own mirrors. They are left as given, imaginary
        // part included, instead of being overwritten by their conjugates.
        if (k >= 1 && 2 * k < n) spectrum[n - k] = std::conj(spectrum[k]);
    }
    return ostrel::fft::complex_fft(std::move(spectrum), Direction::inverse);
}

// A series with the values that take the rare paths: infinities (the recovery of complex
// products), NaN, values whose sums overflow, signed zeros, among ordinary noise.
std::vector<double> awkward_series(std::mt19937_64 &rng, std::int64_t length, std::int64_t win_len) {
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(length));
    for (double &v : x) v = noise(rng);
    const std::int64_t spots[] = {length / 7, length / 3, length / 2, (2 * length) / 3};
    x[spots[0]] = inf;
    x[spots[1]] = -inf;
    x[spots[2]] = not_a_number;
    // Each value is finite, but two of the same sign add up to 3e308, beyond the largest double of
    // about 1.8e308, so the overflow arises inside the transform and not in its input.
    for (std::int64_t j = spots[3]; j < std::min(length, spots[3] + win_len); ++j) x[j] = j % 2 ? 1.5e308 : -1.5e308;
    // Written last, so it wins over the spots above wherever they overlap: the first frame is all
    // signed zeros, and so is a whole series no longer than the window.
    for (std::int64_t j = 0; j < std::min<std::int64_t>(length, win_len); ++j) x[j] = j % 2 ? -0.0 : 0.0;
    return x;
}

// Zeros of either sign and a few ones: frames whose outputs are signed zeros, where a butterfly
// that drops or flips a zero's sign shows.
std::vector<double> signed_zero_series(std::mt19937_64 &rng, std::int64_t length) {
    std::vector<double> x(static_cast<std::size_t>(length));
    for (double &v : x) {
        // Of the 16 equally likely picks, 0 to 6 give 0.0, 7 to 13 give -0.0, 14 gives 1 and 15
        // gives -1.
        const unsigned pick = static_cast<unsigned>(rng() % 16);
        v = pick < 7 ? 0.0 : pick < 14 ? -0.0 : pick == 14 ? 1.0 : -1.0;
    }
    return x;
}

// Makes spectra for synthesis. The awkward values need at least six rows, and fewer rows silently
// stay ordinary noise. Each kind has a row to itself, so a batch of several lanes mixes such
// frames with ordinary ones and shows whether one disturbs its neighbours.
std::vector<Row> random_rows(std::mt19937_64 &rng, std::int64_t frames, std::int64_t bins, bool awkward) {
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<Row> rows(static_cast<std::size_t>(frames), Row(static_cast<std::size_t>(bins)));
    for (Row &row : rows)
        for (auto &z : row) z = std::complex<float>(noise(rng), noise(rng));
    if (awkward && frames >= 6) {
        const float finf = std::numeric_limits<float>::infinity();
        rows[1][bins / 2] = std::complex<float>(finf, 0.0f);
        rows[2][0] = std::complex<float>(std::numeric_limits<float>::quiet_NaN(), 1.0f);
        rows[3][bins - 1] = std::complex<float>(-finf, finf);
        // Near the float32 limit of about 3.4e38: adding two of these in float32 would give
        // infinity, while in float64 the sums stay finite.
        for (auto &z : rows[4]) z = std::complex<float>(3e38f, -3e38f);
        for (auto &z : rows[5]) z = std::complex<float>(0.0f, -0.0f);
    }
    return rows;
}

// Weights of either sign and no symmetry, so a window applied backwards or shifted changes the
// result. None exceeds 1 in magnitude, so windowing alone cannot overflow the 1.5e308 samples.
std::vector<double> random_window(std::mt19937_64 &rng, std::int64_t win_len) {
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> w(static_cast<std::size_t>(win_len));
    for (double &v : w) v = uniform(rng);
    return w;
}

// The list starts at the degenerate sizes: n = 1 has a single bin and n = 2 has bins 0 and 1 only,
// all of them their own mirrors.
const std::int64_t power_of_two_lengths[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 4096};
// Radices 2, 3, 4, 5, 7, 11, 13 and the loop form (61), Bluestein (97, 1801, 2 * 1801), packed
// even lengths whose half is odd or even.
const std::int64_t other_lengths[] = {3,  5,  6,   7,   9,   10,  12,   15,   22,   26,   30,
                                      61, 97, 100, 122, 250, 365, 1000, 1440, 1801, 3602, 30030};

}  // namespace

// Tries all 8^4 = 4096 combinations of the parts of two factors and gathers them in one flag, so a
// mismatch reports one failure and not thousands. same_bits still tells a NaN from an infinity and
// the two zeros apart.
KERNEL_TEST(complex_product_recovers_infinities_like_the_platform_type) {
    const double values[] = {0.0, -0.0, 1.0, -2.5, 1e308, inf, -inf, not_a_number};
    bool all_same = true;
    for (double ar : values)
        for (double ai : values)
            for (double br : values)
                for (double bi : values) {
                    const Complex ours = ostrel::fft::complex_product(Complex(ar, ai), Complex(br, bi));
                    const Complex platform = Complex(ar, ai) * Complex(br, bi);
                    all_same =
                        all_same && same_bits(ours.real(), platform.real()) && same_bits(ours.imag(), platform.imag());
                }
    CHECK(all_same);
    // An infinite times a finite non-zero value is infinite, not NaN.
    const Complex p = ostrel::fft::complex_product(Complex(inf, inf), Complex(1.0, 0.0));
    // The textbook formula gives inf * 1 - inf * 0 for the real part and inf * 0 + inf * 1 for the
    // imaginary part. Both are NaN because inf * 0 is, so an infinite part here proves that the
    // recovery ran.
    CHECK(std::isinf(p.real()) || std::isinf(p.imag()));
}

KERNEL_TEST(complex_fft_small_cases) {
    using ostrel::fft::complex_fft;
    CHECK(complex_fft({}, Direction::forward).empty());
    const auto one = complex_fft({Complex(2.5, -1.0)}, Direction::inverse);
    CHECK(one.size() == 1 && one[0] == Complex(2.5, -1.0));
    const auto two = complex_fft({Complex(3.0, 1.0), Complex(1.0, 2.0)}, Direction::forward);
    // Small integers add without rounding, so exact equality is fair: the sum is (3 + 1, 1 + 2)
    // and the difference (3 - 1, 1 - 2).
    CHECK(two[0] == Complex(4.0, 3.0) && two[1] == Complex(2.0, -1.0));
    for (std::int64_t n : {3, 6, 8, 12, 16, 97}) {
        std::vector<Complex> impulse(n);
        // With the only non-zero sample at index 0, every twiddle factor it meets is 1, so all
        // bins must be 1. The inverse then has to bring the impulse back with its 1/n already
        // applied.
        impulse[0] = 1.0;
        const auto ones = complex_fft(impulse, Direction::forward);
        bool all_ones = true;
        for (const Complex &z : ones) all_ones = all_ones && std::abs(z - Complex(1.0, 0.0)) < 1e-14;
        CHECK(all_ones);
        const auto back = complex_fft(ones, Direction::inverse);
        bool impulse_back = true;
        for (std::int64_t j = 0; j < n; ++j) impulse_back = impulse_back && std::abs(back[j] - impulse[j]) < 1e-14;
        CHECK(impulse_back);
        // Zeros must come out exactly zero, with no tolerance; == accepts a zero of either sign.
        const auto zeros = complex_fft(std::vector<Complex>(n), Direction::forward);
        bool all_zero = true;
        for (const Complex &z : zeros) all_zero = all_zero && z == Complex(0.0, 0.0);
        CHECK(all_zero);
    }
}

// Compares both directions with the defining sum, evaluated in long double where the platform
// makes that wider than double, and then undoes each result with the opposite direction. It costs
// n * n sines and cosines, which limits how long the lengths can reasonably be.
KERNEL_TEST(complex_fft_matches_long_double_dft_and_round_trips) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (std::int64_t n : {1, 2, 3, 4, 5, 6, 8, 12, 16, 100, 128, 500, 512, 97, 1801}) {
        for (Direction direction : {Direction::forward, Direction::inverse}) {
            std::vector<Complex> x(static_cast<std::size_t>(n));
            for (Complex &z : x) z = Complex(noise(rng), noise(rng));
            const auto y = ostrel::fft::complex_fft(x, direction);
            double worst = 0.0;
            for (std::int64_t k = 0; k < n; ++k) {
                long double re = 0.0L, im = 0.0L;
                for (std::int64_t j = 0; j < n; ++j) {
                    // Reducing j * k modulo n in integers is exact and keeps the angle within one
                    // turn. For n = 1801 the product reaches 3240000, and an angle that large
                    // would lose digits before the sine and cosine are taken.
                    const long double angle = (direction == Direction::inverse ? 2.0L : -2.0L) *
                                              3.14159265358979323846264338327950288L *
                                              static_cast<long double>((j * k) % n) / static_cast<long double>(n);
                    re += x[j].real() * std::cos(angle) - x[j].imag() * std::sin(angle);
                    im += x[j].real() * std::sin(angle) + x[j].imag() * std::cos(angle);
                }
                // The inverse carries the whole 1/n factor and the forward transform none. That is
                // also why the round trip below needs no scaling, whichever direction comes first.
                if (direction == Direction::inverse) {
                    re /= n;
                    im /= n;
                }
                worst = std::max(worst, static_cast<double>(std::fabs(re - y[k].real()) + std::fabs(im - y[k].imag())));
            }
            // The bound is absolute and grows with the length, for instance 1e-11 at n = 100.
            CHECK(worst < 1e-13 * n);
            const auto back =
                ostrel::fft::complex_fft(y, direction == Direction::forward ? Direction::inverse : Direction::forward);
            double round_trip = 0.0;
            for (std::int64_t j = 0; j < n; ++j) round_trip = std::max(round_trip, std::abs(back[j] - x[j]));
            CHECK(round_trip < 1e-13 * n);
        }
    }
}

KERNEL_TEST(power_of_two_analysis_is_bit_identical_to_complex_fft_in_every_lane_width) {
    std::mt19937_64 rng(17);
    for (const FrameTable *table : kernel_tables())
        for (std::int64_t n : power_of_two_lengths)
            for (std::int64_t win_len : {n, std::max<std::int64_t>(1, n - n / 3)}) {
                // The window is either the full transform or about two thirds of it, so padding is
                // covered: n = 8 gives 8 and 6, with hops of 4 and 3. The floor of 1 keeps the hop
                // from being zero at the smallest sizes.
                const std::int64_t hop = std::max<std::int64_t>(1, win_len / 2);
                const std::vector<double> window = random_window(rng, win_len);
                // A long series with every kind of awkward value, one shorter than the window, and
                // one of signed zeros.
                const std::int64_t long_series = win_len + 18 * hop + hop / 2;
                // A negative length is only a flag that selects the signed-zero series of the same
                // size. The long series yields 19 frames, an odd number, so a batch of 2, 4, 8 or
                // 16 lanes ends on a partial one.
                for (std::int64_t length : {long_series, std::max<std::int64_t>(1, win_len / 2), -long_series}) {
                    const std::vector<double> series =
                        length > 0 ? awkward_series(rng, length, win_len) : signed_zero_series(rng, -length);
                    const std::vector<Row> rows = analyse(*table, n, win_len, hop, series, window);
                    bool identical = true;
                    for (std::size_t f = 0; f < rows.size(); ++f) {
                        const auto want =
                            reference_spectrum(n, win_len, static_cast<std::int64_t>(f) * hop, series, window);
                        // The reference stays in float64 and is rounded to float32 once, at the
                        // end. A kernel that rounded earlier would differ in the last bit for some
                        // bins.
                        for (std::int64_t k = 0; k <= n / 2; ++k)
                            identical = identical && same_bits(rows[f][k].real(), static_cast<float>(want[k].real())) &&
                                        same_bits(rows[f][k].imag(), static_cast<float>(want[k].imag()));
                    }
                    CHECK(identical);
                    if (!identical)
                        std::cerr << "  width " << table->width << " n " << n << " win_len " << win_len << "\n";
                }
            }
}

KERNEL_TEST(power_of_two_synthesis_is_bit_identical_to_complex_fft_in_every_lane_width) {
    std::mt19937_64 rng(29);
    for (const FrameTable *table : kernel_tables())
        for (std::int64_t n : power_of_two_lengths)
            for (std::int64_t win_len : {n, std::max<std::int64_t>(1, n - n / 3)}) {
                // All 19 rows are random in every bin, so bins 0 and n/2 also have imaginary
                // parts. reference_samples passes them through the full complex inverse, and the
                // kernel must give the same bits even so.
                const std::vector<Row> rows = random_rows(rng, 19, n / 2 + 1, true);
                const auto samples = synthesise(*table, n, win_len, rows);
                bool identical = true;
                for (std::size_t f = 0; f < rows.size(); ++f) {
                    // Only the real part of the first win_len reference samples is compared, since
                    // a frame synthesis returns nothing else.
                    const auto want = reference_samples(n, rows[f]);
                    for (std::int64_t j = 0; j < win_len; ++j)
                        identical = identical && same_bits(samples[f][j], want[j].real());
                }
                CHECK(identical);
                if (!identical) std::cerr << "  width " << table->width << " n " << n << " win_len " << win_len << "\n";
            }
}

// Here the lanes are held to the plain table instead of complex_fft, so this check shows agreement
// between widths and not accuracy, which the next one measures.
KERNEL_TEST(other_lengths_give_the_same_bits_in_every_lane_width) {
    std::mt19937_64 rng(31);
    const std::vector<const FrameTable *> tables = kernel_tables();
    for (std::int64_t n : other_lengths) {
        const std::int64_t win_len = std::max<std::int64_t>(1, n - n / 4), hop = std::max<std::int64_t>(1, n / 3);
        const std::vector<double> window = random_window(rng, win_len);
        const std::vector<double> series = awkward_series(rng, win_len + 18 * hop + 1, win_len);
        const std::vector<Row> spectra = random_rows(rng, 19, n / 2 + 1, true);
        const auto plain_rows = analyse(*tables[0], n, win_len, hop, series, window);
        const auto plain_samples = synthesise(*tables[0], n, win_len, spectra);
        // Starts at 1 because table 0 is the baseline. Where only the plain table is available the
        // loop does not run and nothing is compared.
        for (std::size_t t = 1; t < tables.size(); ++t) {
            const auto rows = analyse(*tables[t], n, win_len, hop, series, window);
            const auto samples = synthesise(*tables[t], n, win_len, spectra);
            bool identical = true;
            for (std::size_t f = 0; f < rows.size(); ++f)
                for (std::int64_t k = 0; k <= n / 2; ++k)
                    identical = identical && same_bits(rows[f][k].real(), plain_rows[f][k].real()) &&
                                same_bits(rows[f][k].imag(), plain_rows[f][k].imag());
            for (std::size_t f = 0; f < samples.size(); ++f)
                for (std::int64_t j = 0; j < win_len; ++j)
                    identical = identical && same_bits(samples[f][j], plain_samples[f][j]);
            CHECK(identical);
            if (!identical) std::cerr << "  width " << tables[t]->width << " n " << n << "\n";
        }
    }
}

// Measures the error of the widest table only, which speaks for the others as long as the check
// above finds their bits equal. The inputs are ordinary noise, because an infinity or NaN would
// leave no meaningful error to bound.
KERNEL_TEST(other_lengths_agree_with_the_exact_transform) {
    std::mt19937_64 rng(37);
    std::normal_distribution<double> noise(0.0, 1.0);
    const FrameTable &table = ostrel::gabor::widest_frame_table(ostrel::SimdPaths::allowed);
    for (std::int64_t n : other_lengths) {
        const std::int64_t win_len = std::max<std::int64_t>(1, n - n / 4), hop = std::max<std::int64_t>(1, n / 2);
        const std::vector<double> window = random_window(rng, win_len);
        std::vector<double> series(static_cast<std::size_t>(win_len + 10 * hop));
        for (double &v : series) v = noise(rng);
        // Analysis: complex64 bins within a float32 rounding of the float64 transform.
        const auto rows = analyse(table, n, win_len, hop, series, window);
        double analysis_error = 0.0;
        for (std::size_t f = 0; f < rows.size(); ++f) {
            const auto want = reference_spectrum(n, win_len, static_cast<std::int64_t>(f) * hop, series, window);
            double scale = 0.0;
            // Errors are measured against the largest bin of the frame, not bin by bin, so a bin
            // that nearly cancels does not inflate the figure. The floor of 1e-300 below avoids
            // dividing by zero for an all-zero frame.
            for (const Complex &z : want) scale = std::max(scale, std::abs(z));
            for (std::int64_t k = 0; k <= n / 2; ++k)
                analysis_error =
                    std::max(analysis_error, std::abs(Complex(rows[f][k].real(), rows[f][k].imag()) - want[k]) /
                                                 std::max(scale, 1e-300));
        }
        // Rounding to float32 costs at most a relative 2^-24, about 6e-8, so the bound leaves room
        // for roughly three such roundings.
        CHECK(analysis_error < 2e-7);
        // Synthesis: float64 samples within rounding of the inverse of the completed spectrum.
        const std::vector<Row> spectra = random_rows(rng, 11, n / 2 + 1, false);
        const auto samples = synthesise(table, n, win_len, spectra);
        double synthesis_error = 0.0;
        for (std::size_t f = 0; f < spectra.size(); ++f) {
            std::vector<Complex> hermitian = reference_samples(n, spectra[f]);
            // The imaginary parts of bins 0 and n/2 cannot reach a real sample: compare with
            // them dropped, as the even-length synthesis drops them.
            Row real_ends = spectra[f];
            real_ends[0] = std::complex<float>(real_ends[0].real(), 0.0f);
            // Only an even length has a bin that is its own mirror at n/2. For n = 5, index 2
            // pairs with bin 3 and its imaginary part does reach the samples, so it must stay.
            if (n % 2 == 0) real_ends[n / 2] = std::complex<float>(real_ends[n / 2].real(), 0.0f);
            hermitian = reference_samples(n, real_ends);
            for (std::int64_t j = 0; j < win_len; ++j)
                synthesis_error = std::max(synthesis_error, std::fabs(samples[f][j] - hermitian[j].real()));
        }
        CHECK(synthesis_error < 1e-13);
        // The bounds repeat those of the two CHECKs above and have to change with them, or a
        // failure would go without its length and errors.
        if (analysis_error >= 2e-7 || synthesis_error >= 1e-13)
            std::cerr << "  n " << n << " analysis " << analysis_error << " synthesis " << synthesis_error << "\n";
    }
}
