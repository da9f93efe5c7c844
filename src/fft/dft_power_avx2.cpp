// The direct DFT's bin powers four bins at once, for processors with AVX2 and FMA.
#include "fft/dft_angles.hpp"
#include "fft/dft_power.hpp"

#include "fft/sincos_avx2.hpp"

namespace ostrel::fft {

#ifdef OSTREL_HAVE_X86_SIMD
namespace {

// Four bins at once, one per lane; every lane runs the plain loop's sum in the plain order.
OSTREL_TARGET_AVX2 void powers_avx2(Span<const double> x, std::int64_t first_bin, std::int64_t count, double *power,
                                    Interrupter &interrupter) {
    const std::int64_t n = x.size;
    for (std::int64_t b = 0; b < count; b += 4) {
        alignas(32) double omegas[4];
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
        interrupter.progress(64 * n);
    }
}

}  // namespace
#endif

OSTREL_WIDER_TABLE(DftPowerKernels, avx2_dft_power_kernels, cpu_has_avx2_fma, DftPowerKernels{&powers_avx2})

}  // namespace ostrel::fft
