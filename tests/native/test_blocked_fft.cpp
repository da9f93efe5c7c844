// The blocked transform (fft/blocked_fft.hpp), which the module runs only on lengths from 2^20
// elements, checked here on short lengths of every shape: against a direct DFT in long double,
// plain against the lanes bit for bit, and its packed-pair input and output against the same
// transform of the pairs written out.
#include <cmath>
#include <random>
#include <vector>

#include "check.hpp"
#include "common/buffer.hpp"
#include "fft/blocked_fft.hpp"

namespace {

using ostrel::Buffer;
using ostrel::SimdPaths;
using ostrel::fft::BlockedFft;
using ostrel::fft::Direction;

std::vector<double> noise(std::int64_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double &v : x) v = normal(rng);
    return x;
}

// Lengths whose columns and rows fill every group and block, leave a partial group of columns
// (n2 not a multiple of the lanes), a partial block of rows, or both (odd lengths).
const std::int64_t lengths[] = {64, 4096, 6000, 1000 * 12, 2187, 3 * 5 * 7 * 11 * 13, 2 * 3 * 5 * 7 * 11 * 13};

}  // namespace

KERNEL_TEST(blocked_transform_matches_the_direct_dft) {
    ostrel::Interrupter quiet;
    for (const std::int64_t n : lengths)
        for (const Direction direction : {Direction::forward, Direction::inverse}) {
            const auto re = noise(n, 1), im = noise(n, 2);
            Buffer<double> out_re(static_cast<std::size_t>(n)), out_im(out_re.size());
            BlockedFft fft(n, direction, nullptr, SimdPaths::allowed, quiet);
            fft.run(re.data(), im.data(), out_re.data(), out_im.data(), SimdPaths::allowed, quiet);
            const long double two_pi = 6.283185307179586476925286766559L;
            const long double sign = direction == Direction::forward ? -1.0L : 1.0L;
            long double scale = 0.0L;
            for (std::int64_t t = 0; t < n; ++t) scale += std::hypot(static_cast<long double>(re[t]), im[t]);
            double worst = 0.0;
            for (std::int64_t k = 0; k < n; k += 1 + n / 150) {
                long double sr = 0.0L, si = 0.0L;
                for (std::int64_t t = 0; t < n; ++t) {
                    const long double angle = sign * two_pi * static_cast<long double>((k * t) % n) / n;
                    const long double c = std::cos(angle), s = std::sin(angle);
                    sr += re[t] * c - im[t] * s;
                    si += re[t] * s + im[t] * c;
                }
                worst =
                    std::max<double>(worst, static_cast<double>(std::hypot(out_re[k] - sr, out_im[k] - si) / scale));
            }
            CHECK(worst < 2.0 * std::log2(static_cast<double>(n)) * 2.2e-16);
            if (!(worst < 2.0 * std::log2(static_cast<double>(n)) * 2.2e-16))
                std::cerr << "  n = " << n << ": relative error " << worst << "\n";
        }
}

KERNEL_TEST(blocked_transform_lanes_give_the_plain_bits) {
    ostrel::Interrupter quiet;
    for (const std::int64_t n : lengths) {
        const auto x = noise(2 * n, 3);
        const std::int64_t count = 2 * n - 5;  // the last pair and a half taken as zero
        std::vector<double> results[2][4];
        int which = 0;
        for (const SimdPaths paths : {SimdPaths::plain, SimdPaths::allowed}) {
            BlockedFft forward(n, Direction::forward, nullptr, paths, quiet),
                inverse(n, Direction::inverse, nullptr, paths, quiet);
            auto &r = results[which++];
            for (auto &part : r) part.assign(static_cast<std::size_t>(2 * n), 0.0);
            forward.run_from_pairs(x.data(), count, r[0].data(), r[1].data(), paths, quiet);
            inverse.run_to_pairs(r[0].data(), r[1].data(), 1.0 / static_cast<double>(n), r[2].data(), count, paths,
                                 quiet);
            inverse.run(r[0].data(), r[1].data(), r[3].data(), r[3].data() + n, paths, quiet);
        }
        for (int part = 0; part < 4; ++part) CHECK(results[0][part] == results[1][part]);
        // The packed pairs in and out are the transform of the pairs written out, and back.
        std::vector<double> re(static_cast<std::size_t>(n), 0.0), im(re.size(), 0.0), zr(re.size()), zi(re.size());
        for (std::int64_t t = 0; t < count; ++t) (t % 2 == 0 ? re : im)[t / 2] = x[t];
        BlockedFft forward(n, Direction::forward, nullptr, SimdPaths::allowed, quiet);
        forward.run(re.data(), im.data(), zr.data(), zi.data(), SimdPaths::allowed, quiet);
        CHECK(zr == std::vector<double>(results[1][0].begin(), results[1][0].begin() + n));
        CHECK(zi == std::vector<double>(results[1][1].begin(), results[1][1].begin() + n));
        const std::vector<double> &back = results[1][2], &inverse = results[1][3];
        double worst = 0.0;
        for (std::int64_t t = 0; t < count; ++t) {
            const double expected = (t % 2 == 0 ? inverse[t / 2] : inverse[n + t / 2]) * (1.0 / static_cast<double>(n));
            CHECK(back[t] == expected);
            worst = std::max(worst, std::fabs(back[t] - x[t]));
        }
        for (std::int64_t t = count; t < 2 * n; ++t) CHECK(back[t] == 0.0);  // beyond count: untouched
        CHECK(worst < 1e-13);
    }
}
