// Four-lane sine and cosine for x86-64 processors with AVX2 and FMA, for the direct DFTs whose
// angles are evaluated one by one. Each lane is accurate to within about one unit in the last
// place of the exact value (two of the C library's result); lanes whose angle is beyond the reduction's range, or not
// finite, are recomputed with the C library, so NaN and infinities behave exactly as there.
//
// Callers use it only from functions compiled for the same target, in a table that answers only
// where the processor has AVX2 and FMA (OSTREL_WIDER_TABLE); the plain C-library loop stays beside
// every such path.
#pragma once

#include <cmath>

#include "common/simd.hpp"

namespace ostrel::fft {

#ifdef OSTREL_HAVE_X86_SIMD
// Angles up to this magnitude are reduced by a three-part Cody-Waite split of pi/2 whose first
// part has 33 significant bits, so q * part is exact for every quadrant count q below 2^20.
inline constexpr double sincos_avx2_max_angle = 1.0e6;

OSTREL_TARGET_AVX2 inline void sincos_avx2(__m256d x, __m256d &sine, __m256d &cosine) {
    const __m256d two_over_pi = _mm256_set1_pd(6.36619772367581382433e-01);
    const __m256d round_magic = _mm256_set1_pd(6755399441055744.0);  // 1.5 * 2^52
    const __m256d pio2_1 = _mm256_set1_pd(1.57079632673412561417e+00);
    const __m256d pio2_2 = _mm256_set1_pd(6.07710050630396597660e-11);
    const __m256d pio2_3 = _mm256_set1_pd(2.02226624871116645580e-21);

    // Nearest quadrant count; its two low bits sit in the low mantissa bits of `shifted`.
    const __m256d shifted = _mm256_fmadd_pd(x, two_over_pi, round_magic);
    const __m256d q = _mm256_sub_pd(shifted, round_magic);
    __m256d r = _mm256_fnmadd_pd(q, pio2_1, x);
    r = _mm256_fnmadd_pd(q, pio2_2, r);
    r = _mm256_fnmadd_pd(q, pio2_3, r);

    // Minimax kernels on [-pi/4, pi/4], the classic public-domain coefficient sets.
    const __m256d z = _mm256_mul_pd(r, r);
    __m256d ps = _mm256_set1_pd(1.58969099521155010221e-10);
    ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(-2.50507602534068634195e-08));
    ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(2.75573137070700676789e-06));
    ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(-1.98412698298579493134e-04));
    ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(8.33333333332248946124e-03));
    ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(-1.66666666666666324348e-01));
    const __m256d s = _mm256_fmadd_pd(_mm256_mul_pd(z, r), ps, r);

    __m256d pc = _mm256_set1_pd(-1.13596475577881948265e-11);
    pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(2.08757232129817482790e-09));
    pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(-2.75573143513906633035e-07));
    pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(2.48015872894767294178e-05));
    pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(-1.38888888888741095749e-03));
    pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(4.16666666666666019037e-02));
    const __m256d half_z = _mm256_mul_pd(_mm256_set1_pd(0.5), z);
    const __m256d w = _mm256_sub_pd(_mm256_set1_pd(1.0), half_z);
    // 1 - z/2 is rounded first and its rounding error added back, as the scalar kernel does.
    const __m256d tail = _mm256_sub_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), w), half_z);
    const __m256d c = _mm256_add_pd(w, _mm256_fmadd_pd(_mm256_mul_pd(z, z), pc, tail));

    // Quadrant: swap for odd q, then sin takes the sign of bit 1 of q and cos of bit 1 of q + 1.
    const __m256i qi = _mm256_castpd_si256(shifted);
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i two = _mm256_set1_epi64x(2);
    const __m256d swap = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(qi, one), one));
    const __m256d sin_sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(qi, two), 62));
    const __m256d cos_sign =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(qi, one), two), 62));
    sine = _mm256_xor_pd(_mm256_blendv_pd(s, c, swap), sin_sign);
    cosine = _mm256_xor_pd(_mm256_blendv_pd(c, s, swap), cos_sign);

    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    const int in_range =
        _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(sincos_avx2_max_angle), _CMP_LE_OQ));
    if (__builtin_expect(in_range != 0xF, 0)) {
        alignas(32) double angles[4], sines[4], cosines[4];
        _mm256_store_pd(angles, x);
        _mm256_store_pd(sines, sine);
        _mm256_store_pd(cosines, cosine);
        for (int lane = 0; lane < 4; ++lane) {
            if (!(in_range & (1 << lane))) {
                sines[lane] = std::sin(angles[lane]);
                cosines[lane] = std::cos(angles[lane]);
            }
        }
        sine = _mm256_load_pd(sines);
        cosine = _mm256_load_pd(cosines);
    }
}
#endif

}  // namespace ostrel::fft
