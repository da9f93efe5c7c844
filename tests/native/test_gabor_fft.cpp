// The frame engine against the one-vector transform written step by step, bit for bit, and its
// four-lane path against its plain path, bit for bit, including frames whose values overflow or
// are not finite (where the lanes hand the frame back to the plain path).
#include <complex>
#include <cstring>
#include <limits>
#include <random>

#include "check.hpp"
#include "gabor/fft.hpp"
#include "gabor/frame_fft.hpp"

namespace {

using ostrel::SimdPaths;
using ostrel::gabor::Complex;
using ostrel::gabor::Direction;

Direction direction_of(bool inverse) { return inverse ? Direction::inverse : Direction::forward; }

ostrel::gabor::FrameUse frame_use(std::int64_t inputs_used, std::int64_t outputs_needed, bool real_part_only) {
    ostrel::gabor::FrameUse use;
    use.inputs_used = inputs_used;
    use.outputs_needed = outputs_needed;
    use.real_part_only = real_part_only;
    return use;
}

bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::vector<Complex> random_frame(std::mt19937_64 &rng, std::int64_t n, std::int64_t used) {
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<Complex> x(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < used; ++j) x[j] = Complex(noise(rng), noise(rng));
    return x;
}

// Frames that take the rare paths: infinities (the recovery of complex products), NaN, values
// whose sums overflow, and a plain one.
std::vector<std::vector<Complex>> awkward_frames(std::mt19937_64 &rng, std::int64_t n, std::int64_t used) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::vector<Complex>> frames;
    auto a = random_frame(rng, n, used);
    a[0] = Complex(inf, 0.0);
    frames.push_back(a);
    auto b = random_frame(rng, n, used);
    b[used / 2] = Complex(inf, -inf);
    frames.push_back(b);
    auto c = random_frame(rng, n, used);
    c[used - 1] = Complex(std::numeric_limits<double>::quiet_NaN(), 1.0);
    frames.push_back(c);
    auto d = random_frame(rng, n, used);
    for (std::int64_t j = 0; j < used; ++j) d[j] = Complex(1.5e308, -1.5e308);
    frames.push_back(d);
    frames.push_back(random_frame(rng, n, used));
    return frames;
}

// Runs `frames` through a FrameBatch and returns the needed outputs of each.
std::vector<std::vector<Complex>> batch_outputs(const ostrel::gabor::FrameFft &plan,
                                                const std::vector<std::vector<Complex>> &frames, SimdPaths paths,
                                                std::int64_t used) {
    ostrel::gabor::FrameBatch batch(plan, paths);
    ostrel::Interrupter interrupter;
    std::vector<std::vector<Complex>> out;
    for (std::size_t first = 0; first < frames.size(); first += batch.capacity()) {
        const int count = static_cast<int>(std::min<std::size_t>(batch.capacity(), frames.size() - first));
        batch.run(
            count,
            [&](int lane, auto &&put) {
                for (std::int64_t j = 0; j < used; ++j)
                    put(j, frames[first + lane][j].real(), frames[first + lane][j].imag());
            },
            interrupter);
        for (int lane = 0; lane < count; ++lane) {
            std::vector<Complex> o;
            for (std::int64_t k = 0; k < plan.outputs_needed(); ++k) o.emplace_back(batch.re(lane, k), batch.im(lane, k));
            out.push_back(o);
        }
    }
    return out;
}

const std::int64_t lengths[] = {1, 2, 3, 4, 5, 6, 8, 12, 16, 100, 128, 500, 512};

}  // namespace

KERNEL_TEST(complex_product_recovers_infinities_like_the_platform_type) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, -0.0, 1.0, -2.5, 1e308, inf, -inf, nan};
    bool all_same = true;
    for (double ar : values)
        for (double ai : values)
            for (double br : values)
                for (double bi : values) {
                    const Complex ours = ostrel::gabor::complex_product(Complex(ar, ai), Complex(br, bi));
                    const Complex platform = Complex(ar, ai) * Complex(br, bi);
                    all_same = all_same && same_bits(ours.real(), platform.real()) &&
                               same_bits(ours.imag(), platform.imag());
                }
    CHECK(all_same);
    // An infinite times a finite non-zero value is infinite, not NaN.
    const Complex p = ostrel::gabor::complex_product(Complex(inf, inf), Complex(1.0, 0.0));
    CHECK(std::isinf(p.real()) || std::isinf(p.imag()));
}

KERNEL_TEST(complex_fft_small_cases) {
    using ostrel::gabor::complex_fft;
    CHECK(complex_fft({}, Direction::forward).empty());
    const auto one = complex_fft({Complex(2.5, -1.0)}, Direction::inverse);
    CHECK(one.size() == 1 && one[0] == Complex(2.5, -1.0));
    const auto two = complex_fft({Complex(3.0, 1.0), Complex(1.0, 2.0)}, Direction::forward);
    CHECK(two[0] == Complex(4.0, 3.0) && two[1] == Complex(2.0, -1.0));
    for (std::int64_t n : {6, 8, 12, 16}) {
        std::vector<Complex> impulse(n);
        impulse[0] = 1.0;
        const auto ones = complex_fft(impulse, Direction::forward);
        bool all_ones = true;
        for (const Complex &z : ones) all_ones = all_ones && std::abs(z - Complex(1.0, 0.0)) < 1e-15;
        CHECK(all_ones);
        const auto back = complex_fft(ones, Direction::inverse);
        bool impulse_back = true;
        for (std::int64_t j = 0; j < n; ++j) impulse_back = impulse_back && std::abs(back[j] - impulse[j]) < 1e-14;
        CHECK(impulse_back);
        const auto zeros = complex_fft(std::vector<Complex>(n), Direction::forward);
        bool all_zero = true;
        for (const Complex &z : zeros) all_zero = all_zero && z == Complex(0.0, 0.0);
        CHECK(all_zero);
    }
}

KERNEL_TEST(complex_fft_matches_long_double_dft_and_round_trips) {
    std::mt19937_64 rng(5);
    for (std::int64_t n : lengths) {
        for (bool inverse : {false, true}) {
            const auto x = random_frame(rng, n, n);
            const auto y = ostrel::gabor::complex_fft(x, direction_of(inverse));
            double worst = 0.0;
            for (std::int64_t k = 0; k < n; ++k) {
                long double re = 0.0L, im = 0.0L;
                for (std::int64_t j = 0; j < n; ++j) {
                    const long double angle = (inverse ? 2.0L : -2.0L) * 3.14159265358979323846264338327950288L *
                                              static_cast<long double>((j * k) % n) / static_cast<long double>(n);
                    re += x[j].real() * std::cos(angle) - x[j].imag() * std::sin(angle);
                    im += x[j].real() * std::sin(angle) + x[j].imag() * std::cos(angle);
                }
                if (inverse) {
                    re /= n;
                    im /= n;
                }
                worst = std::max(worst, static_cast<double>(std::fabs(re - y[k].real()) + std::fabs(im - y[k].imag())));
            }
            CHECK(worst < 1e-12 * n);
            const auto back = ostrel::gabor::complex_fft(y, direction_of(!inverse));
            double round_trip = 0.0;
            for (std::int64_t j = 0; j < n; ++j) round_trip = std::max(round_trip, std::abs(back[j] - x[j]));
            CHECK(round_trip < 1e-12 * n);
        }
    }
}

KERNEL_TEST(frame_engine_plain_path_is_bit_identical_to_complex_fft) {
    std::mt19937_64 rng(17);
    bool identical = true;
    for (std::int64_t n : lengths) {
        for (bool inverse : {false, true}) {
            // Zero-filled frame ends (used < n) as the analysis frames have them.
            for (std::int64_t used : {n, std::max<std::int64_t>(1, n - n / 3)}) {
                const ostrel::gabor::FrameFft plan(n, direction_of(inverse), frame_use(used, n, false));
                auto frames = awkward_frames(rng, n, used);
                const auto got = batch_outputs(plan, frames, SimdPaths::plain, used);
                for (std::size_t f = 0; f < frames.size(); ++f) {
                    const auto want = ostrel::gabor::complex_fft(frames[f], direction_of(inverse));
                    for (std::int64_t k = 0; k < n; ++k)
                        identical = identical && same_bits(got[f][k].real(), want[k].real()) &&
                                    same_bits(got[f][k].imag(), want[k].imag());
                }
            }
        }
    }
    CHECK(identical);
}

KERNEL_TEST(frame_engine_lanes_are_bit_identical_to_plain_path) {
    std::mt19937_64 rng(23);
    bool identical = true;
    for (std::int64_t n : lengths) {
        for (bool inverse : {false, true}) {
            for (bool real_only : {false, true}) {
                const std::int64_t used = real_only ? n : std::max<std::int64_t>(1, (2 * n) / 3);
                const std::int64_t outputs = real_only ? std::max<std::int64_t>(1, n - 1) : n / 2 + 1;
                const ostrel::gabor::FrameFft plan(n, direction_of(inverse), frame_use(used, outputs, real_only));
                std::vector<std::vector<Complex>> frames;
                for (int i = 0; i < 9; ++i) frames.push_back(random_frame(rng, n, used));
                for (auto &f : awkward_frames(rng, n, used)) frames.push_back(f);
                for (int i = 0; i < 3; ++i) frames.push_back(random_frame(rng, n, used));
                const auto plain = batch_outputs(plan, frames, SimdPaths::plain, used);
                const auto lanes = batch_outputs(plan, frames, SimdPaths::allowed, used);
                for (std::size_t f = 0; f < frames.size(); ++f)
                    for (std::int64_t k = 0; k < outputs; ++k) {
                        identical = identical && same_bits(plain[f][k].real(), lanes[f][k].real());
                        if (!real_only) identical = identical && same_bits(plain[f][k].imag(), lanes[f][k].imag());
                    }
            }
        }
    }
    CHECK(identical);
}
