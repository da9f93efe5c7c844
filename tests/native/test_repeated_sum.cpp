// The closed-form repeated sum against the plain chain of additions: equal to the bit, including
// where the running sum changes binade, meets ties, crosses zero or turns non-finite.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "check.hpp"
#include "classical/repeated_sum.hpp"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The plain chain of `count` additions from 0.0, term i being values[i mod period].
double repeated_sum_plain(const double *values, std::int64_t period, std::int64_t count) {
    double total = 0.0;
    for (std::int64_t i = 0; i < count; ++i) total += values[i % period];
    return total;
}

int mismatches(const std::vector<double> &values, std::int64_t count) {
    const auto period = static_cast<std::int64_t>(values.size());
    return same_bits(ostrel::repeated_sum(values.data(), period, count),
                     repeated_sum_plain(values.data(), period, count))
               ? 0
               : 1;
}

}  // namespace

KERNEL_TEST(repeated_sum_matches_plain_chain_on_random_profiles) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> period_of(1, 40);
    int bad = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int period = period_of(rng);
        // Offsets from none (sums wandering around zero) to dominant (sums growing through binades).
        const double offset = std::ldexp(normal(rng), static_cast<int>(trial % 40) - 20) * (trial % 3 == 0 ? 0 : 1);
        const double scale = std::ldexp(1.0, static_cast<int>(trial % 17) - 8);
        std::vector<double> values(period);
        for (double &v : values) v = offset + scale * normal(rng);
        for (std::int64_t count :
             {std::int64_t{0}, std::int64_t{1}, std::int64_t{period} * 3 + 1, std::int64_t{997}, std::int64_t{100003}})
            bad += mismatches(values, count);
    }
    CHECK(bad == 0);
}

KERNEL_TEST(repeated_sum_matches_plain_chain_on_ties_and_extremes) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min(), huge = std::numeric_limits<double>::max();
    const std::vector<std::vector<double>> profiles = {
        // Running sums reach 2^52 and beyond, where a half is exactly a tie and parity decides.
        {1e15, 0.5},
        {4503599627370496.0, 0.5, 1.5, -0.5},
        {3e15, 0.5, 0.25, 0.75},
        {-2e15, -0.5, 1.5},
        // Terms of exactly half a unit of the last place at several binades.
        {1.0, std::ldexp(1.0, -53)},
        {1.0, std::ldexp(1.0, -53), std::ldexp(3.0, -53)},
        {1024.0, std::ldexp(1.0, -43)},
        // A small negative term takes the exact sum just below a power of two, where the grid is
        // finer than in the binade above: rounded on the coarser grid it would land on the power.
        {-0x1.ep-53, 0x1.1p-52, 0x1p-2},
        // Sums that cancel to zero exactly, or hover around it.
        {1.0, -1.0},
        {0.1, -0.1, 0.2, -0.2},
        {1e-3, -1e-3 + 1e-19},
        {0.0},
        {-0.0},
        {0.0, -0.0},
        // A large term among small ones, terms near the closed form's size limit, and powers of two.
        {1e10, 1e-10, 1e-10},
        {1.0, std::ldexp(1.0, -1) + std::ldexp(1.0, -52)},
        {8.0, 8.0, 8.0, 16.0},
        {std::ldexp(1.0, 51), 1.0},
        {std::ldexp(1.0, 52), -1.0},
        {std::ldexp(1.0, 53), 1.0, 1.0},
        // Subnormal, overflowing and non-finite terms.
        {tiny, tiny, 1.0},
        {tiny},
        {1e-310, -3e-310},
        {huge, huge},
        {huge / 4, 1.0},
        {1e300, -1e300, 1e-300},
        {1.0, inf},
        {1.0, -inf, inf},
        {1.0, nan},
        {std::ldexp(1.0, 900), 1.0},
        {std::ldexp(1.0, -900), 1e-280},
        {std::ldexp(1.0, -1000), std::ldexp(1.0, -1010)}};
    int bad = 0;
    for (const auto &values : profiles)
        for (std::int64_t count : {1, 2, 5, 40, 64, 1001, 65536, 1000003}) bad += mismatches(values, count);
    CHECK(bad == 0);
}

KERNEL_TEST(repeated_sum_matches_plain_chain_over_long_series) {
    // Long series, where most of the sum is taken in closed form over many binades.
    std::vector<double> profile(12);
    for (int q = 0; q < 12; ++q) profile[q] = 0.01 * std::sin(0.5 * q) + 1e-7 * q;
    CHECK(mismatches(profile, 10000000) == 0);
    std::vector<double> centred = {0.3, -0.1, -0.2, 0.05, -0.05};
    CHECK(mismatches(centred, 10000000) == 0);
}
