// The singular spectrum paths that never form the trajectory matrix: the FFT products of the
// matrix-free power iteration and the FFT diagonal averaging, against the dense solver and the
// direct averaging on the same input, over one to four channels, windows from 2 to N - 1, ranks up
// to 20 and non-finite samples. Both ways agree to rounding relative to the largest value.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

#include "check.hpp"
#include "ssa/hankel_operator.hpp"
#include "ssa/solvers.hpp"
#include "ssa/trajectory.hpp"

namespace {

using ostrel::HankelOperator;
using ostrel::SimdPaths;

// The bound the two ways are held to, relative to the largest singular value or the largest value
// of the first component; what they reach is printed when a case misses it. Measured over this
// table: at most 1.3e-15 for the singular values and 1e-14 for the components.
constexpr double agreement = 1e-12;

// n samples of `channels` channels, time by channel: a trend, two cycles with a phase per channel,
// and noise, so that every rank asked for has a singular value well above the stop threshold.
std::vector<double> channel_series(std::int64_t n, std::int64_t channels, unsigned seed) {
    // The seed fixes the noise, drawn time first and channel second, so a repeated call gives the
    // same series. The first cycle lasts about 12 samples (2 pi / 0.5236), the second about 63.
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> y(static_cast<std::size_t>(n * channels));
    for (std::int64_t t = 0; t < n; ++t)
        for (std::int64_t c = 0; c < channels; ++c)
            y[t * channels + c] = 0.02 * t + 3.0 * std::sin(0.5236 * t + c) + std::cos(0.1 * t - 0.4 * c) +
                                  0.3 * (c + 1) + 0.5 * noise(rng);
    return y;
}

ostrel::Embedding dense_embedding(const std::vector<double> &y, std::int64_t n, std::int64_t channels,
                                  std::int64_t window, ostrel::Interrupter &interrupter) {
    ostrel::Embedding embedding;
    embedding.rows = channels * window;
    embedding.cols = n - window + 1;
    embedding.fill = [&y, n, channels, window, &interrupter](double *out) {
        ostrel::fill_block_trajectory(y.data(), n, channels, window, out, interrupter);
    };
    // The direct averaging of each channel's block of u, as the decompositions do it.
    embedding.reconstruct = [n, channels, window, &interrupter](const ostrel::Samples &u, const ostrel::Samples &v,
                                                                double sigma) {
        ostrel::Samples block(static_cast<std::size_t>(n * channels));
        for (std::int64_t c = 0; c < channels; ++c) {
            const auto column = ostrel::reconstruct_component(u.data() + c * window, window, v.data(), n - window + 1,
                                                              sigma, n, SimdPaths::allowed, interrupter);
            for (std::int64_t t = 0; t < n; ++t) block[t * channels + c] = column[t];
        }
        return block;
    };
    return embedding;
}

double largest_magnitude(ostrel::Span<const double> x) {
    double m = 0.0;
    for (double v : x) m = std::max(m, std::fabs(v));
    return m;
}

double largest_difference(ostrel::Span<const double> a, ostrel::Span<const double> b) {
    double m = 0.0;
    for (std::int64_t i = 0; i < a.size; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

}  // namespace

KERNEL_TEST(matrix_free_power_iteration_agrees_with_the_dense_solver) {
    ostrel::Interrupter quiet;
    for (std::int64_t channels : {1, 2, 3, 4}) {
        for (std::int64_t n : {40, 257}) {
            // Small windows, L close to K, and L = N - 1.
            for (std::int64_t window : {std::int64_t{2}, std::int64_t{7}, n / 2, (n + 1) / 2 + 1, n - 1}) {
                // For n = 40 the windows are 2, 7, 20, 21 and 39. With one channel, 20 gives a 20
                // x 21 matrix and 21 gives 21 x 20, so both the wide and the tall shape next to
                // square are met.
                for (std::int64_t rank : {1, 6, 20}) {
                    const auto y = channel_series(n, channels, static_cast<unsigned>(n + window + channels));
                    const auto embedding = dense_embedding(y, n, channels, window, quiet);
                    // The rank asked for can exceed what the matrix has: one channel with window 2
                    // makes two rows, hence at most two non-zero singular values, however large
                    // `rank` is. Both solvers get the same reduced r.
                    const std::int64_t r =
                        ostrel::effective_rank(static_cast<std::int32_t>(rank), embedding.rows, embedding.cols);
                    // The arguments after the rank, 12 and 42, must be the same in both calls;
                    // otherwise two different iterations would be compared rather than two ways of
                    // forming the same products.
                    const auto dense = ostrel::power_iteration_solver(embedding, r, 12, 42, SimdPaths::allowed, quiet);
                    HankelOperator hankel(y.data(), n, channels, window, HankelOperator::Use::products_and_averaging,
                                          SimdPaths::allowed, quiet);
                    const auto free = ostrel::matrix_free_power_iteration(hankel, embedding, r, 12, 42, quiet);
                    CHECK(dense.singular_values.size() == free.singular_values.size());
                    // The lines below read entry 0 and index both results by the same c, so
                    // results of unequal length or without components are left out after the check
                    // above has recorded any mismatch.
                    if (dense.singular_values.size() != free.singular_values.size() || dense.components.empty())
                        continue;
                    const double sigma_scale = dense.singular_values[0];
                    const double value_scale = largest_magnitude(dense.components[0]);
                    double sigma_gap = 0.0, component_gap = 0.0;
                    // Components are matched by position and need no sign alignment: each is built
                    // from sigma, u and v together, and turning the sign of both u and v leaves
                    // the product unchanged.
                    for (std::size_t c = 0; c < dense.components.size(); ++c) {
                        sigma_gap = std::max(sigma_gap, std::fabs(dense.singular_values[c] - free.singular_values[c]));
                        component_gap =
                            std::max(component_gap, largest_difference(dense.components[c], free.components[c]));
                    }
                    // Later, smaller singular values and components are held to the scale of the
                    // first, not to their own size, as rounding errors follow the largest values
                    // in the matrix.
                    const bool close = sigma_gap <= agreement * sigma_scale && component_gap <= agreement * value_scale;
                    CHECK(close);
                    if (!close)
                        std::cerr << "  channels " << channels << ", n " << n << ", window " << window << ", rank "
                                  << rank << ": sigma gap " << sigma_gap / sigma_scale << ", component gap "
                                  << component_gap / value_scale << " (relative)\n";
                }
            }
        }
    }
}

KERNEL_TEST(matrix_free_power_iteration_stops_on_non_finite_input_as_the_dense_solver_does) {
    ostrel::Interrupter quiet;
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::nan(""), inf, -inf}) {
        for (std::int64_t channels : {1, 3}) {
            for (std::int64_t at : {0, 17, 59}) {
                const std::int64_t n = 60, window = 20;
                auto y = channel_series(n, channels, 3);
                // Only channel 0 gets the bad sample. It fills the antidiagonal i + j = at of that
                // channel's block: one entry for at = 0 and for 59, the two corners, and 18
                // entries for 17. With three channels the other two blocks stay finite, yet no
                // component may come back.
                y[at * channels] = bad;
                const auto embedding = dense_embedding(y, n, channels, window, quiet);
                const auto dense = ostrel::power_iteration_solver(embedding, 5, 12, 42, SimdPaths::allowed, quiet);
                HankelOperator hankel(y.data(), n, channels, window, HankelOperator::Use::products_and_averaging,
                                      SimdPaths::allowed, quiet);
                const auto free = ostrel::matrix_free_power_iteration(hankel, embedding, 5, 12, 42, quiet);
                CHECK(dense.components.empty());
                CHECK(free.components.empty());
            }
        }
    }
}

KERNEL_TEST(fft_averaging_agrees_with_the_direct_averaging) {
    ostrel::Interrupter quiet;
    std::mt19937_64 rng(9);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (std::int64_t channels : {1, 2, 4}) {
        for (std::int64_t n : {4, 5, 31, 200, 1001}) {
            for (std::int64_t window : {std::int64_t{2}, n / 2, n - 1}) {
                // A window must leave at least two rows and two columns here. For n = 4 and 5, n /
                // 2 is 2 and repeats the first window; a length of 3 would give 1 and be dropped.
                if (window < 2 || window >= n) continue;
                const std::int64_t cols = n - window + 1;
                std::vector<double> u(static_cast<std::size_t>(channels * window)), v(static_cast<std::size_t>(cols));
                for (double &x : u) x = noise(rng);
                for (double &x : v) x = noise(rng);
                const double sigma = 37.5;
                // There are no samples behind this pointer: an operator built for averaging alone
                // works from the u, v and sigma passed later, so its construction must not read
                // the series.
                const std::vector<double> unused;
                HankelOperator hankel(unused.data(), n, channels, window, HankelOperator::Use::averaging,
                                      SimdPaths::allowed, quiet);
                std::vector<double> by_fft(static_cast<std::size_t>(n * channels));
                hankel.average_diagonals(u.data(), v.data(), sigma, by_fft.data(), quiet);
                std::vector<double> direct(by_fft.size());
                for (std::int64_t c = 0; c < channels; ++c) {
                    // The reference takes the plain loop, so that neither the FFT nor the vector
                    // code has a part in it. Channel c again uses its own `window` entries of u
                    // and the common v.
                    const auto column = ostrel::reconstruct_component(u.data() + c * window, window, v.data(), cols,
                                                                      sigma, n, SimdPaths::plain, quiet);
                    for (std::int64_t t = 0; t < n; ++t) direct[t * channels + c] = column[t];
                }
                // A single averaging is compared, with no iteration before it in which rounding
                // could build up, and it is held to 1e-13 instead of `agreement`.
                CHECK(largest_difference(direct, by_fft) <= 1e-13 * largest_magnitude(direct));
            }
        }
    }
}

// The diagonal averages of sigma * u * v^T for u[i] = cos(w i + a) / sqrt(L), v[j] = cos(w j + b) /
// sqrt(K), sigma = sqrt(L K), in long double from the closed form of the sum over i + j = t:
// n/2 cos(w t + a + b) plus half the sum of cos(2 w i + a - b - w t), i from first to last.
std::vector<long double> cosine_averages(std::int64_t n, std::int64_t window, long double w, long double a,
                                         long double b) {
    const std::int64_t cols = n - window + 1;
    std::vector<long double> out(static_cast<std::size_t>(n));
    for (std::int64_t t = 0; t < n; ++t) {
        const std::int64_t first = std::max<std::int64_t>(0, t - cols + 1),
                           last = std::min<std::int64_t>(t, window - 1);
        const long double count = static_cast<long double>(last - first + 1);
        const long double phase = a - b - w * static_cast<long double>(t);
        const long double swing = w == 0.0L ? count * std::cos(phase)
                                            : std::sin(count * w) / std::sin(w) *
                                                  std::cos(w * static_cast<long double>(first + last) + phase);
        out[t] = 0.5L * std::cos(w * static_cast<long double>(t) + a + b) + 0.5L * swing / count;
    }
    return out;
}

// The fault this guards against: the convolution's absolute error is about eps * log2 F * sigma *
// |u| * |v| everywhere, and the first and last samples divide it by 1 instead of min(L, K), so
// they lost accuracy like eps * sqrt(L K) (1.4e-10 at N = 10^6, L = N / 2). Coherent vectors
// (a constant, a cosine) give components of size 1 at every sample, ends included. Every sample
// is held to 1e-14 of the largest value: measured at most 5e-15 over this table and 6e-15 for
// windows from 48 to N / 2 at N = 10^6, the ends within 2e-15 (before the ends were mended: 1e-13
// to 7e-11, all at the ends).
KERNEL_TEST(fft_averaging_keeps_its_accuracy_at_the_ends) {
    ostrel::Interrupter quiet;
    struct Case {
        std::int64_t n, window;
        long double w, a, b;
    };
    const Case cases[] = {
        {1'000'000, 500'000, 0.0L, 0.0L, 0.0L},                         // a constant series, rank 1
        {1'000'000, 500'000, 0.00628318530717958647692L, 0.3L, -1.1L},  // a 1000-sample cycle
        {1'000'001, 500'001, 0.1L, 0.0L, 0.5L},
        {1'000'000, 48, 0.0L, 0.0L, 0.0L},  // the shortest window averaged by FFT at this length
        {1'000'000, 1'000, 0.0L, 0.0L, 0.0L},
        {200'000, 199'000, 0.05L, 1.0L, 0.0L},
        {3'000, 1'500, 0.0L, 0.0L, 0.0L},
    };
    for (const Case &q : cases) {
        const std::int64_t cols = q.n - q.window + 1;
        std::vector<double> u(static_cast<std::size_t>(q.window)), v(static_cast<std::size_t>(cols));
        for (std::int64_t i = 0; i < q.window; ++i)
            u[i] = static_cast<double>(std::cos(q.w * i + q.a) / std::sqrt(static_cast<long double>(q.window)));
        for (std::int64_t j = 0; j < cols; ++j)
            v[j] = static_cast<double>(std::cos(q.w * j + q.b) / std::sqrt(static_cast<long double>(cols)));
        const double sigma = std::sqrt(static_cast<double>(q.window) * static_cast<double>(cols));
        // The reference averages the vectors as rounded to double, so it is exact but for the
        // rounding of u, v and sigma: a relative 2e-16 at every sample.
        const auto expected = cosine_averages(q.n, q.window, q.w, q.a, q.b);
        const std::vector<double> unused;
        HankelOperator hankel(unused.data(), q.n, 1, q.window, HankelOperator::Use::averaging, SimdPaths::allowed,
                              quiet);
        std::vector<double> by_fft(static_cast<std::size_t>(q.n));
        hankel.average_diagonals(u.data(), v.data(), sigma, by_fft.data(), quiet);
        long double largest = 0.0L, worst = 0.0L, worst_end = 0.0L;
        for (std::int64_t t = 0; t < q.n; ++t) {
            largest = std::max(largest, std::fabs(expected[t]));
            const long double gap = std::fabs(static_cast<long double>(by_fft[t]) - expected[t]);
            worst = std::max(worst, gap);
            if (t < 64 || t >= q.n - 64) worst_end = std::max(worst_end, gap);
        }
        const bool close = worst <= 1e-14L * largest;
        CHECK(close);
        if (!close)
            std::cerr << "  n " << q.n << ", window " << q.window << ", w " << static_cast<double>(q.w)
                      << ": largest gap " << static_cast<double>(worst / largest) << ", at the ends "
                      << static_cast<double>(worst_end / largest) << " (relative)\n";
    }
}

KERNEL_TEST(hankel_products_give_the_same_bits_on_every_simd_path) {
    ostrel::Interrupter quiet;
    // Here cols is 1801: `multiply` takes 1801 values to 2 * 1200 = 2400, and
    // `multiply_transposed` takes those back to 1801.
    const std::int64_t n = 3000, channels = 2, window = 1200, cols = n - window + 1;
    const auto y = channel_series(n, channels, 4);
    std::vector<double> v(static_cast<std::size_t>(cols), 0.0), u[2], back[2];
    for (std::int64_t j = 0; j < cols; ++j) v[j] = std::sin(0.01 * j);
    int which = 0;
    for (SimdPaths paths : {SimdPaths::plain, SimdPaths::allowed}) {
        HankelOperator hankel(y.data(), n, channels, window, HankelOperator::Use::products_and_averaging, paths, quiet);
        u[which].resize(static_cast<std::size_t>(channels * window));
        back[which].resize(static_cast<std::size_t>(cols));
        hankel.multiply(v.data(), u[which].data(), quiet);
        // Each path feeds its own u into the transposed product, so a differing bit in the first
        // product can carry into the second. If both checks below fail, look at `multiply` first.
        hankel.multiply_transposed(u[which].data(), back[which].data(), quiet);
        ++which;
    }
    // Exact equality, with no tolerance: the lanes have to do the same operations in the same
    // order as the plain code. A NaN in either result fails too, as it equals nothing.
    CHECK(u[0] == u[1]);
    CHECK(back[0] == back[1]);
}
