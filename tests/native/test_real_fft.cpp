// The real DFT of one long series: against a direct DFT in long double for every length up to a
// few hundred and for lengths of every kind of plan above that, the inverse against the input,
// and the lanes within one transform against the plain table, bit for bit.
#include <cmath>
#include <random>
#include <vector>

#include "check.hpp"
#include "fft/dft_power.hpp"
#include "fft/real_fft.hpp"
#include "fft/strongest_bin.hpp"

namespace {

using ostrel::SimdPaths;
using ostrel::fft::RealFft;

std::vector<double> random_series(std::int64_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double &v : x) v = noise(rng);
    return x;
}

// The largest error of the bins against the direct sum, relative to the largest bin magnitude
// the series could have (the sum of |x|).
double forward_error(const std::vector<double> &x, std::int64_t n, SimdPaths paths) {
    ostrel::Interrupter quiet;
    RealFft fft(n, RealFft::Use::forward, paths, quiet);
    std::vector<double> re(fft.bins()), im(fft.bins());
    fft.forward(x.data(), static_cast<std::int64_t>(x.size()), re.data(), im.data(), quiet);
    long double scale = 0.0L;
    for (double v : x) scale += std::fabs(static_cast<long double>(v));
    double worst = 0.0;
    const long double two_pi = 6.283185307179586476925286766559L;
    // Every bin of the short transforms; about 200 spread over the longer ones, whose direct sums
    // in long double would otherwise take most of a minute.
    const std::int64_t step = std::max<std::int64_t>(1, fft.bins() / 200);
    for (std::int64_t k = 0; k < fft.bins(); k += (k == 0 ? 1 : step)) {
        long double sr = 0.0L, si = 0.0L;
        for (std::size_t t = 0; t < x.size(); ++t) {
            const long double angle = two_pi * static_cast<long double>((k * static_cast<std::int64_t>(t)) % n) / n;
            sr += x[t] * std::cos(angle);
            si -= x[t] * std::sin(angle);
        }
        worst = std::max<double>(worst, static_cast<double>(std::hypot(re[k] - sr, im[k] - si) / scale));
    }
    return worst;
}

}  // namespace

KERNEL_TEST(real_fft_matches_the_direct_dft) {
    std::vector<std::int64_t> lengths;
    for (std::int64_t n = 1; n <= 300; ++n) lengths.push_back(n);
    // Powers of two, smooth lengths, a large prime (Bluestein) and twice it; then lengths whose
    // transforms no longer fit in the cache, whose roots come from two short tables: a power of
    // two, even lengths, an odd one and a prime.
    for (std::int64_t n : {512, 1000, 1024, 1536, 2310, 4096, 4099, 8198, 10007}) lengths.push_back(n);
    for (std::int64_t n : {65536, 100000, 59049, 40009}) lengths.push_back(n);
    for (std::int64_t n : lengths) {
        const auto x = random_series(n, static_cast<unsigned>(n));
        const double error = forward_error(x, n, SimdPaths::allowed);
        CHECK(error < 1e-14);
        if (!(error < 1e-14)) std::cerr << "  n = " << n << ": relative error " << error << "\n";
    }
    // Zero padding: 37 samples in a transform of 64 and of 75.
    const auto x = random_series(37, 7);
    CHECK(forward_error(x, 64, SimdPaths::allowed) < 1e-14);
    CHECK(forward_error(x, 75, SimdPaths::allowed) < 1e-14);
    // And a long one, with an odd count of samples.
    const auto part = random_series(70001, 9);
    CHECK(forward_error(part, 100000, SimdPaths::allowed) < 1e-14);
    CHECK(forward_error(part, 100000, SimdPaths::plain) < 1e-14);
}

KERNEL_TEST(real_fft_inverse_gives_the_series_back) {
    ostrel::Interrupter quiet;
    // The last three run blocked (blocked_fft.hpp), the very last with partial groups of columns.
    for (std::int64_t n :
         {1, 2, 3, 8, 15, 96, 101, 1000, 4099, 20000, 30030, 100000, 59049, 40009, 1 << 18, 1 << 21, 2100000}) {
        const auto x = random_series(n, 11);
        RealFft fft(n, RealFft::Use::forward_and_inverse, SimdPaths::allowed, quiet);
        std::vector<double> re(fft.bins()), im(fft.bins()), back(static_cast<std::size_t>(n));
        fft.forward(x.data(), n, re.data(), im.data(), quiet);
        fft.inverse(re.data(), im.data(), back.data(), n, quiet);
        double worst = 0.0;
        for (std::int64_t t = 0; t < n; ++t) worst = std::max(worst, std::fabs(back[t] - x[t]));
        CHECK(worst < 1e-13);
        if (!(worst < 1e-13)) std::cerr << "  n = " << n << ": round trip error " << worst << "\n";
    }
}

KERNEL_TEST(real_fft_lanes_give_the_plain_bits) {
    ostrel::Interrupter quiet;
    for (std::int64_t n :
         {64, 1000, 4096, 4099, 24576, 30030, 65536, 100000, 250000, 59049, 40009, 1 << 18, 1 << 21, 2100000}) {
        const auto x = random_series(n, 5);
        std::vector<double> results[2][3];
        int which = 0;
        for (SimdPaths paths : {SimdPaths::plain, SimdPaths::allowed}) {
            RealFft fft(n, RealFft::Use::forward_and_inverse, paths, quiet);
            auto &r = results[which++];
            r[0].resize(fft.bins());
            r[1].resize(fft.bins());
            r[2].resize(static_cast<std::size_t>(n));
            fft.forward(x.data(), n, r[0].data(), r[1].data(), quiet);
            fft.inverse(r[0].data(), r[1].data(), r[2].data(), n, quiet);
        }
        for (int part = 0; part < 3; ++part) CHECK(results[0][part] == results[1][part]);
    }
}

KERNEL_TEST(fast_lengths_are_smooth_and_not_far_above_the_least) {
    for (std::int64_t least : {1, 2, 9, 100, 1001, 65537, 999983, 1000000}) {
        const std::int64_t n = RealFft::fast_length(least);
        CHECK(n >= least && n <= 2 * least + 32 && n % 16 == 0);
        std::int64_t rest = n;
        for (std::int64_t p : {2, 3, 5, 7})
            while (rest % p == 0) rest /= p;
        CHECK(rest == 1);
    }
}

KERNEL_TEST(fft_bin_powers_agree_with_the_direct_sum_for_every_length_to_1000) {
    ostrel::Interrupter quiet;
    for (std::int64_t n = 2; n <= 1000; ++n) {
        auto x = random_series(n, static_cast<unsigned>(3 * n));
        // A cycle of about 7.3 samples over the noise, so that one bin clearly leads.
        for (std::int64_t t = 0; t < n; ++t) x[t] += 3.0 * std::sin(0.86 * static_cast<double>(t));
        const auto direct =
            ostrel::fft::dft_bin_powers(ostrel::Span<const double>(x), 1, n / 2, SimdPaths::allowed, quiet);
        RealFft fft(n, RealFft::Use::forward, SimdPaths::allowed, quiet);
        std::vector<double> re(fft.bins()), im(fft.bins());
        fft.forward(x.data(), n, re.data(), im.data(), quiet);
        double largest = 0.0, worst = 0.0;
        for (double p : direct) largest = std::max(largest, p);
        for (std::int64_t k = 1; k <= n / 2; ++k)
            worst = std::max(worst, std::fabs(std::fma(re[k], re[k], im[k] * im[k]) - direct[k - 1]));
        CHECK(worst <= 1e-12 * largest);
        // Both ways name the same strongest bin.
        ostrel::fft::StrongestBin strongest(n, SimdPaths::allowed, quiet);
        const std::int64_t by_sum =
            ostrel::fft::strongest_dft_bin(ostrel::Span<const double>(x), SimdPaths::allowed, quiet);
        CHECK(strongest.of(x.data(), quiet) == by_sum);
        // The plain twin of the fused comparisons names it too.
        ostrel::fft::StrongestBin plain(n, SimdPaths::plain, quiet);
        CHECK(plain.of(x.data(), quiet) == by_sum);
    }
}
