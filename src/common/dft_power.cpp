/*
 * Correlates a real series with a cosine and a sine at each requested frequency, so the cost grows
 * as bins times samples, then picks the bin with the largest power. strongest_dft_bin gets its
 * powers from dft_bin_powers, which hands the whole range to either the four-lane loop or the
 * plain one, never a mix. Both loops report to the interrupter between bins or groups of bins, and
 * a check that throws there discards the powers found so far.
 */
#include "common/dft_power.hpp"

#include <cmath>

#include "common/dft_angles.hpp"
#include "common/sincos_avx2.hpp"

namespace ostrel {
namespace {

void powers_plain(Span<const double> x, std::int64_t first_bin, std::int64_t count, double *power,
                  Interrupter &interrupter) {
    const std::int64_t n = x.size;
    for (std::int64_t b = 0; b < count; ++b) {
        const double omega = bin_angular_step(first_bin + b, n);
        double re = 0.0, im = 0.0;
        for (std::int64_t k = 0; k < n; ++k) {
            double s, c;
            ::sincos(omega * static_cast<double>(k), &s, &c);
            re = std::fma(x[k], c, re);
            im = std::fma(-x[k], s, im);
        }
        power[b] = std::fma(re, re, im * im);
        // Progress counts in multiply-adds; the 16 per sample also covers the sine and cosine.
        interrupter.progress(16 * n);
    }
}

#ifdef OSTREL_HAVE_X86_SIMD
// Four bins at once, one per lane; every lane runs the plain loop's sum in the plain order.
OSTREL_TARGET_AVX2 void powers_avx2(Span<const double> x, std::int64_t first_bin, std::int64_t count, double *power,
                                    Interrupter &interrupter) {
    const std::int64_t n = x.size;
    for (std::int64_t b = 0; b < count; b += 4) {
        alignas(32) double omegas[4];
        // All four lanes are filled even past the range: with count = 6 the second pass computes
        // two surplus bins, which the bounded copy into `power` drops.
        for (int lane = 0; lane < 4; ++lane) omegas[lane] = bin_angular_step(first_bin + b + lane, n);
        const __m256d omega = _mm256_load_pd(omegas);
        __m256d re = _mm256_setzero_pd(), im = _mm256_setzero_pd();
        for (std::int64_t k = 0; k < n; ++k) {
            __m256d s, c;
            sincos_avx2(_mm256_mul_pd(omega, _mm256_set1_pd(static_cast<double>(k))), s, c);
            const __m256d sample = _mm256_set1_pd(x[k]);
            re = _mm256_fmadd_pd(sample, c, re);
            im = _mm256_fnmadd_pd(sample, s, im);
        }
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, _mm256_fmadd_pd(re, re, _mm256_mul_pd(im, im)));
        for (int lane = 0; lane < 4 && b + lane < count; ++lane) power[b + lane] = lanes[lane];
        // Four bins at 16 units per sample, the same rate as the plain loop.
        interrupter.progress(64 * n);
    }
}
#endif

}  // namespace

std::vector<double> dft_bin_powers(Span<const double> x, std::int64_t first_bin, std::int64_t count, SimdPaths simd,
                                   Interrupter &interrupter) {
    std::vector<double> power(static_cast<std::size_t>(count));
#ifdef OSTREL_HAVE_X86_SIMD
    if (avx2_fma_usable(simd)) {
        powers_avx2(x, first_bin, count, power.data(), interrupter);
        return power;
    }
#else
    (void)simd;
#endif
    powers_plain(x, first_bin, count, power.data(), interrupter);
    return power;
}

std::int64_t strongest_dft_bin(Span<const double> x, SimdPaths simd, Interrupter &interrupter) {
    const std::int64_t n = x.size;
    // Bin 0, the series' sum, is left out; for n below 2 the range is empty and the result is 0.
    const std::vector<double> power = dft_bin_powers(x, 1, n / 2, simd, interrupter);
    // Below every real power, so a zero power can still win: an all-zero series gives bin 1, not
    // 0.
    double best = -1.0;
    std::int64_t best_bin = 0;
    for (std::int64_t b = 0; b < n / 2; ++b)
        if (power[b] > best) {  // strict: the lower bin keeps a tie, and NaN never compares greater
            best = power[b];
            best_bin = b + 1;
        }
    return best_bin;
}

}  // namespace ostrel
