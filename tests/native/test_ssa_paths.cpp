// Singular spectrum machinery: the four-lane and AVX2 paths against the plain loops beside them,
// and the small routines whose effect the Python results cannot show (the sign convention, the
// size guards, the averaging counts).
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "check.hpp"
#include "ssa/dense_passes.hpp"
#include "ssa/grouping.hpp"
#include "ssa/solvers.hpp"
#include "ssa/trajectory.hpp"
#include "ssa_test_helpers.hpp"

namespace {

// The seed fixes the noise, so repeated runs with one standard library see the same series. The
// algorithm behind normal_distribution is left to the library, so tests should compare two paths
// on this data and not expect literal values.
std::vector<double> noisy_series(std::int64_t n, unsigned seed, double frequency) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(n);
    for (std::int64_t t = 0; t < n; ++t) x[t] = 2.0 * std::sin(frequency * t) + 0.01 * t + 0.5 * noise(rng);
    return x;
}

// The bound is absolute, tolerance times a scale the caller supplies: scale 10 with tolerance
// 1e-15 allows a gap of 1e-14. A NaN on either side makes the comparison false, so it fails the
// check.
bool relatively_close(double a, double b, double scale, double tolerance) {
    return std::fabs(a - b) <= tolerance * scale;
}

// Returns an empty string when the call does not throw, so comparing with the expected text also
// fails if a guard stays silent. Exceptions of other types pass through to the caller.
template <typename F>
std::string message_of(F &&call) {
    try {
        call();
    } catch (const std::invalid_argument &e) {
        return e.what();
    }
    return "";
}

}  // namespace

KERNEL_TEST(dominant_frequency_ties_keep_the_lower_bin_and_rejects_short_or_unsampled_input) {
    ostrel::Interrupter interrupter;
    const auto frequency = [&](const std::vector<double> &x, double fs) {
        return ostrel::dominant_frequencies({x.data()}, static_cast<std::int64_t>(x.size()), fs,
                                            ostrel::SimdPaths::allowed, interrupter)[0];
    };
    // An impulse has the same power, exactly 1, in every bin: the lowest bin wins, by the direct
    // sum (10 samples) and by the FFT (100).
    for (std::size_t n : {10, 100}) {
        std::vector<double> x(n, 0.0);
        x[0] = 1.0;
        // Bin 0 has the same power as the others, so an answer of 1/n (0.1 for 10 samples) also
        // shows that the zero frequency is not a candidate.
        CHECK(frequency(x, 1.0) == 1.0 / static_cast<double>(n));
        // A sampling rate of zero or below yields 0.0 instead of an error or a negative frequency.
        CHECK(frequency(x, 0.0) == 0.0);
        CHECK(frequency(x, -1.0) == 0.0);
    }
    CHECK(frequency({1, 2, 3}, 1.0) == 0.0);
    for (std::size_t n : {16, 160}) {
        std::vector<double> nan_series(n, 1.0);
        // One NaN sample reaches every bin of a transform, so no bin has a usable peak; the answer
        // must then be 0.0, not NaN.
        nan_series[n / 2] = std::nan("");
        CHECK(frequency(nan_series, 1.0) == 0.0);
    }
    // Several series at once: each gets its own peak, at k * fs / n.
    std::vector<std::vector<double>> data;
    std::vector<const double *> series;
    for (int s = 0; s < 5; ++s) {
        data.emplace_back(64);
        // Series s completes s + 2 whole cycles in 64 samples, so its power falls in bin s + 2
        // without leaking into the neighbours.
        for (int t = 0; t < 64; ++t) data.back()[t] = std::cos(6.283185307179586 * (s + 2) * t / 64.0);
    }
    // The pointers are gathered only once data has stopped growing, and data must outlive the call
    // that reads through them.
    for (const auto &d : data) series.push_back(d.data());
    const auto found = ostrel::dominant_frequencies(series, 64, 3.0, ostrel::SimdPaths::allowed, interrupter);
    // Series 0 peaks in bin 2, giving 2 * 3 / 64 = 0.09375. Dividing by a power of two is exact
    // here, so == is a fair comparison.
    for (int s = 0; s < 5; ++s) CHECK(found[s] == ((s + 2) * 3.0) / 64.0);
}

KERNEL_TEST(power_passes_fast_paths_agree_with_plain_loops) {
    ostrel::Interrupter interrupter;
    std::mt19937_64 rng(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    // Row counts below, at and between multiples of the four-row blocks; column counts with every
    // remainder modulo the four lanes.
    for (auto [rows, cols] :
         {std::pair<std::int64_t, std::int64_t>{1, 1}, {3, 17}, {4, 4}, {8, 31}, {9, 6}, {40, 103}, {5, 16}, {13, 2}}) {
        std::vector<double> a(rows * cols), v(cols), du(rows), dv(cols);
        for (double &x : a) x = normal(rng);
        for (double &x : v) x = normal(rng);
        for (double &x : du) x = normal(rng);
        for (double &x : dv) x = normal(rng);
        for (bool deflating : {false, true}) {
            // Holds bare pointers into du and dv, so both vectors must stay alive and unresized
            // through the two sweeps. A null Deflation pointer means the matrix is left as it is.
            const ostrel::power_passes::Deflation deflation{du.data(), 0.7, dv.data()};
            const auto *d = deflating ? &deflation : nullptr;
            // A deflating sweep changes the matrix in place, so each path works on its own copy,
            // and a keeps the original values for the expected result and for multiply further
            // down.
            std::vector<double> a_plain = a, a_fast = a;
            std::vector<double> u_plain(rows), u_fast(rows), w_plain(cols, 0.0), w_fast(cols, 0.0);
            ostrel::power_passes::sweep(a_plain.data(), rows, cols, v.data(), u_plain.data(), w_plain.data(), d,
                                        ostrel::SimdPaths::plain, interrupter);
            ostrel::power_passes::sweep(a_fast.data(), rows, cols, v.data(), u_fast.data(), w_fast.data(), d,
                                        ostrel::SimdPaths::allowed, interrupter);
            for (std::int64_t e = 0; e < rows * cols; ++e) {
                CHECK(relatively_close(a_plain[e], a_fast[e], 10.0, 1e-15));
                // The deflation is exactly the one asked for, applied once.
                const double expected = deflating ? a[e] - du[e / cols] * 0.7 * dv[e % cols] : a[e];
                CHECK(relatively_close(a_plain[e], expected, 10.0, 1e-15));
            }
            // The allowance grows with the number of products summed: cols for an entry of u, and
            // rows * cols for an entry of w, which is built from the u values.
            for (std::int64_t i = 0; i < rows; ++i) CHECK(relatively_close(u_plain[i], u_fast[i], 10.0 * cols, 1e-14));
            for (std::int64_t j = 0; j < cols; ++j)
                CHECK(relatively_close(w_plain[j], w_fast[j], 100.0 * rows * cols, 1e-14));
            // The sweep's second half is A^T u with the rows taken in order.
            for (std::int64_t j = 0; j < cols; ++j) {
                double expected = 0.0;
                for (std::int64_t i = 0; i < rows; ++i) expected += u_plain[i] * a_plain[i * cols + j];
                // Exact equality holds only while the plain path adds the rows in this same order,
                // starting from zero. Floating-point addition is not associative, so reordering
                // that loop can change the last bits. The sum uses a_plain after the sweep, so w
                // must come from the deflated matrix.
                CHECK(w_plain[j] == expected);
            }
        }
        std::vector<double> m_plain(rows), m_fast(rows);
        ostrel::power_passes::multiply(a.data(), rows, cols, v.data(), m_plain.data(), ostrel::SimdPaths::plain,
                                       interrupter);
        ostrel::power_passes::multiply(a.data(), rows, cols, v.data(), m_fast.data(), ostrel::SimdPaths::allowed,
                                       interrupter);
        for (std::int64_t i = 0; i < rows; ++i) CHECK(relatively_close(m_plain[i], m_fast[i], 10.0 * cols, 1e-14));
    }
}

KERNEL_TEST(power_iteration_plain_and_fast_paths_find_the_same_components) {
    ostrel::Interrupter interrupter;
    const std::vector<double> y = noisy_series(91, 9, 0.52);
    // A window of 30 over 91 samples gives 91 - 30 + 1 = 62 lagged columns; the three numbers must
    // change together.
    const std::int64_t window = 30, k = 62;
    ostrel::Embedding e;
    e.rows = window;
    e.cols = k;
    // Both callbacks capture by reference, so y, window and interrupter must outlive e.
    e.fill = [&](double *out) { ostrel::fill_block_trajectory(y.data(), 91, 1, window, out, interrupter); };
    e.reconstruct = [&](const ostrel::Samples &u, const ostrel::Samples &v, double s) {
        return reconstruct_vectors(u, v, s, 91);
    };
    const auto plain = ostrel::power_iteration_solver(e, 6, 12, 42, ostrel::SimdPaths::plain, interrupter);
    const auto fast = ostrel::power_iteration_solver(e, 6, 12, 42, ostrel::SimdPaths::allowed, interrupter);
    CHECK(plain.singular_values.size() == 6 && fast.singular_values.size() == 6);
    // Bounding the loop by both sizes lets a short result fail the size check above without
    // indexing past its end.
    for (std::size_t c = 0; c < plain.singular_values.size() && c < fast.singular_values.size(); ++c) {
        // Every singular value is judged against the first one, not against its own size.
        CHECK(relatively_close(plain.singular_values[c], fast.singular_values[c], plain.singular_values[0], 1e-10));
        for (std::int64_t t = 0; t < 91; ++t)
            CHECK(relatively_close(plain.components[c][t], fast.components[c][t], 3.0, 1e-9));
    }
}

// The sign is set by the first entry of largest magnitude in u: for {0.1, -0.9, 0.3} that is -0.9,
// so u becomes {-0.1, 0.9, -0.3} and v becomes {-1, 2}. Both must flip together, or the product of
// u and v would change sign. An all-zero u leaves both alone.
KERNEL_TEST(orient_eigenvectors_follows_the_first_largest_entry) {
    struct Case {
        std::vector<double> u;
        bool flipped;
    };
    for (const Case &c : std::vector<Case>{{{0.1, -0.9, 0.3}, true},
                                           {{0.1, 0.9, -0.3}, false},
                                           {{-0.5, 0.5}, true},  // equal magnitudes: the earlier decides
                                           {{0.5, -0.5}, false},
                                           {{0.0, 0.0}, false},
                                           {{-0.0, -2.0, 2.0}, true}}) {
        ostrel::Samples u(c.u.begin(), c.u.end()), v = {1.0, -2.0};
        ostrel::orient_eigenvectors(u, v);
        const double sign = c.flipped ? -1.0 : 1.0;
        // == treats 0.0 and -0.0 as equal, so the sign of a zero entry is not tested.
        for (std::size_t i = 0; i < u.size(); ++i) CHECK(u[i] == sign * c.u[i]);
        CHECK(v[0] == sign * 1.0 && v[1] == sign * -2.0);
    }
}

KERNEL_TEST(diagonal_averaging_divides_by_the_pair_counts) {
    // With u and v all ones every accumulated value equals its count, so a wrong count shows.
    for (auto [l, k] : {std::pair<int, int>{2, 3}, {3, 2}, {9, 2}, {2, 9}, {5, 5}, {4, 7}}) {
        const std::vector<double> u(l, 1.0), v(k, 1.0);
        // The series has l + k - 1 samples, one per anti-diagonal. For l = 2 and k = 3 the pair
        // counts are 1, 2, 2, 1.
        const auto ones = reconstruct_vectors(u, v, 1.0, l + k - 1);
        for (double x : ones) CHECK(x == 1.0);
        for (double x : reconstruct_vectors(u, v, 0.0, l + k - 1)) CHECK(x == 0.0);
    }
    // Against the definition: the mean of u[i]*sigma*v[j] over i + j = t.
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal(0.0, 1.0);
    const int l = 7, k = 12, n = 18;
    std::vector<double> u(l), v(k);
    for (double &x : u) x = normal(rng);
    for (double &x : v) x = normal(rng);
    const auto got = reconstruct_vectors(u, v, 2.5, n);
    for (int t = 0; t < n; ++t) {
        double sum = 0.0;
        int count = 0;
        // Index i counts only if its partner t - i lies in [0, k). That leaves one pair at t = 0,
        // seven from t = 6 to 11, and one again at t = 17 (i = 6, j = 11), so count is never zero.
        for (int i = 0; i < l; ++i)
            if (t - i >= 0 && t - i < k) {
                sum += u[i] * 2.5 * v[t - i];
                ++count;
            }
        CHECK(std::fabs(got[t] - sum / count) <= 1e-14 * 10);
    }
    // The AVX2 path does the same sums with fused multiply-adds.
    ostrel::Interrupter interrupter;
    for (auto [rows, cols] : {std::pair<int, int>{7, 12}, {12, 7}, {2, 3}, {33, 70}}) {
        std::vector<double> uu(rows), vv(cols);
        for (double &x : uu) x = normal(rng);
        for (double &x : vv) x = normal(rng);
        const auto plain = ostrel::reconstruct_component(uu.data(), rows, vv.data(), cols, 1.5, rows + cols - 1,
                                                         ostrel::SimdPaths::plain, interrupter);
        const auto fast = ostrel::reconstruct_component(uu.data(), rows, vv.data(), cols, 1.5, rows + cols - 1,
                                                        ostrel::SimdPaths::allowed, interrupter);
        for (int t = 0; t < rows + cols - 1; ++t) CHECK(std::fabs(plain[t] - fast[t]) <= 1e-14 * 10);
    }
    // A constant series is rank one: its only triple gives it back.
    const std::vector<double> y(12, 3.0);
    const auto x = build_trajectory_matrix(y, 4);
    CHECK(x.size() == 4u * 9u);
    // Both vectors have unit length, and the 36 entries of 3 give a singular value of 3 * 6 = 18,
    // so each product is 0.5 * 18 / 3 = 3.
    const std::vector<double> un(4, 0.5), vn(9, 1.0 / 3.0);
    for (double value : reconstruct_vectors(un, vn, 3.0 * std::sqrt(36.0), 12)) CHECK(std::fabs(value - 3.0) <= 1e-14);
}

KERNEL_TEST(trajectory_matrices_hold_lagged_copies) {
    ostrel::Interrupter interrupter;
    // 5 x 2 input, window 2: block rows c*2 + i, columns j hold y[i + j, c].
    const std::vector<double> y = {0, 10, 1, 11, 2, 12, 3, 13, 4, 14};
    // Two channels times two lags make four rows, and 5 - 2 + 1 = 4 columns. The input interleaves
    // the channels, while the output keeps each channel's rows together, so the values from 10 up
    // start at row 2.
    std::vector<double> x(2 * 2 * 4);
    ostrel::fill_block_trajectory(y.data(), 5, 2, 2, x.data(), interrupter);
    const std::vector<double> expected = {0, 1, 2, 3, 1, 2, 3, 4, 10, 11, 12, 13, 11, 12, 13, 14};
    CHECK(x == expected);
    const auto single = build_trajectory_matrix({5, 6, 7, 8}, 3);
    CHECK((single == std::vector<double>{5, 6, 6, 7, 7, 8}));
}

KERNEL_TEST(size_guards_raise_their_messages) {
    const std::vector<double> three{1, 2, 3}, four{1, 2, 3, 4}, a{1, 2}, b{0.5, 4};
    CHECK(message_of([&] { ostrel::subtract_vectors(three, four); }) == "subtract_vectors: size mismatch.");
    CHECK(message_of([] { ostrel::dot({1, 2}, {1}); }) == "dot: vector size mismatch.");
    // The second argument is taken from the first: 1 - 0.5 and 2 - 4, both exact in binary.
    CHECK((ostrel::subtract_vectors(a, b) == ostrel::Samples{0.5, -2}));
}
