// The basis passes four values at a time, for processors with AVX2: the plain loops' operations in
// the plain loops' order, one lane per element (separate products and sums, never fused), so the
// results are the plain ones bit for bit; tests/native/test_lanczos_svd.cpp holds them to it.
#include "ssa/basis_passes.hpp"

namespace ostrel {

#ifdef OSTREL_HAVE_X86_SIMD
namespace {

OSTREL_TARGET_AVX2 double dot_avx2(const double *a, const double *b, std::int64_t n) {
    // Vector k holds the partial sums s[4k .. 4k + 3].
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    std::int64_t t = 0;
    for (; t + 16 <= n; t += 16) {
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_loadu_pd(a + t), _mm256_loadu_pd(b + t)));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_loadu_pd(a + t + 4), _mm256_loadu_pd(b + t + 4)));
        s2 = _mm256_add_pd(s2, _mm256_mul_pd(_mm256_loadu_pd(a + t + 8), _mm256_loadu_pd(b + t + 8)));
        s3 = _mm256_add_pd(s3, _mm256_mul_pd(_mm256_loadu_pd(a + t + 12), _mm256_loadu_pd(b + t + 12)));
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, _mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
    double total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; t < n; ++t) total += a[t] * b[t];
    return total;
}

// Eight elements per step, in two vectors that stay in registers over all the basis vectors.
OSTREL_TARGET_AVX2 void subtract_combination_avx2(double *w, const double *vectors, std::int64_t stride,
                                                  const double *weights, std::int64_t count, std::int64_t begin,
                                                  std::int64_t end) {
    std::int64_t t = begin;
    for (; t + 8 <= end; t += 8) {
        __m256d low = _mm256_loadu_pd(w + t), high = _mm256_loadu_pd(w + t + 4);
        for (std::int64_t i = 0; i < count; ++i) {
            const __m256d h = _mm256_set1_pd(weights[i]);
            const double *b = vectors + i * stride + t;
            low = _mm256_sub_pd(low, _mm256_mul_pd(h, _mm256_loadu_pd(b)));
            high = _mm256_sub_pd(high, _mm256_mul_pd(h, _mm256_loadu_pd(b + 4)));
        }
        _mm256_storeu_pd(w + t, low);
        _mm256_storeu_pd(w + t + 4, high);
    }
    for (; t < end; ++t) {
        double acc = w[t];
        for (std::int64_t i = 0; i < count; ++i) acc -= weights[i] * vectors[i * stride + t];
        w[t] = acc;
    }
}

OSTREL_TARGET_AVX2 void gather_combination_avx2(double *out, const double *vectors, std::int64_t stride,
                                                const double *weights, std::int64_t count, std::int64_t begin,
                                                std::int64_t end) {
    std::int64_t t = begin;
    for (; t + 8 <= end; t += 8) {
        __m256d low = _mm256_setzero_pd(), high = low;
        for (std::int64_t i = 0; i < count; ++i) {
            const __m256d h = _mm256_set1_pd(weights[i]);
            const double *b = vectors + i * stride + t;
            low = _mm256_add_pd(low, _mm256_mul_pd(h, _mm256_loadu_pd(b)));
            high = _mm256_add_pd(high, _mm256_mul_pd(h, _mm256_loadu_pd(b + 4)));
        }
        _mm256_storeu_pd(out + (t - begin), low);
        _mm256_storeu_pd(out + (t - begin) + 4, high);
    }
    for (; t < end; ++t) {
        double acc = 0.0;
        for (std::int64_t i = 0; i < count; ++i) acc += weights[i] * vectors[i * stride + t];
        out[t - begin] = acc;
    }
}

}  // namespace
#endif

OSTREL_WIDER_TABLE(BasisPassKernels, avx2_basis_passes, cpu_has_avx2_fma,
                   BasisPassKernels{&dot_avx2, &subtract_combination_avx2, &gather_combination_avx2})

}  // namespace ostrel
