// Lane types for the FFT passes and the Gabor frame kernels: one, four or eight frames (or bins,
// or consecutive elements of one long transform) side by side, each lane
// running exactly the plain operations (separate IEEE products, sums and differences, never
// fused), so that a kernel written once over a lane type gives the same bits in every lane width.
//
// Frames are stored interleaved: element j of lane l of a buffer sits at [j * width + l], and one
// vector holds element j of every lane. Buffers come from Buffer<double> (64-byte aligned) and
// every element starts a whole vector, so loads and stores of elements are aligned.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>

#include "common/simd.hpp"

namespace ostrel::fft {

#define OSTREL_LANE_INLINE OSTREL_FORCE_INLINE

struct PlainLanes {
    static constexpr int width = 1;
    using V = double;

    static OSTREL_LANE_INLINE V load(const double *p) { return *p; }
    static OSTREL_LANE_INLINE V load_unaligned(const double *p) { return *p; }
    static OSTREL_LANE_INLINE void store(double *p, V v) { *p = v; }
    static OSTREL_LANE_INLINE void store_unaligned(double *p, V v) { *p = v; }
    static OSTREL_LANE_INLINE V broadcast(double x) { return x; }
    static OSTREL_LANE_INLINE V zero() { return 0.0; }
    static OSTREL_LANE_INLINE V add(V a, V b) { return a + b; }
    static OSTREL_LANE_INLINE V sub(V a, V b) { return a - b; }
    static OSTREL_LANE_INLINE V mul(V a, V b) { return a * b; }
    static OSTREL_LANE_INLINE V div(V a, V b) { return a / b; }
    // The sign flipped, as unary minus does (-(+0) is -0, unlike 0 - x).
    static OSTREL_LANE_INLINE V negate(V a) { return -a; }
    // `value` where key > threshold (false for NaN), +0 elsewhere.
    static OSTREL_LANE_INLINE V keep_where_greater(V value, V key, V threshold) {
        return key > threshold ? value : 0.0;
    }
    // x where a < b (false for NaN), y elsewhere.
    static OSTREL_LANE_INLINE V select_where_less(V a, V b, V x, V y) { return a < b ? x : y; }
    // float32 values a[l] - b rounded to float32, then widened (exactly) to float64.
    static OSTREL_LANE_INLINE V widen_difference(const float *a, float b) { return static_cast<double>(a[0] - b); }
    // Bit l set when lane l holds an infinity or a NaN (x - x is NaN exactly for those).
    static OSTREL_LANE_INLINE unsigned non_finite(V v) { return (v - v) == 0.0 ? 0u : 1u; }
    // rows[i] lane l <-> rows[l] lane i; nothing to do for one lane.
    static OSTREL_LANE_INLINE void transpose(V *) {}
    // 2 * width consecutive values p[0 ..] apart: the even-indexed ones and the odd-indexed ones,
    // each in order; and back.
    static OSTREL_LANE_INLINE void load_deinterleaved(const double *p, V &even, V &odd) {
        even = p[0];
        odd = p[1];
    }
    static OSTREL_LANE_INLINE void store_interleaved(double *p, V even, V odd) {
        p[0] = even;
        p[1] = odd;
    }
    // A block of `width` bins of `width` frames to and from complex64 rows: bin t of every lane in
    // re[t], im[t]; row l holds lane l's bins (only the first `count` rows are written; rows of
    // lanes past the frames may repeat a row when reading). float32 values are rounded to nearest,
    // as the IEEE conversion does.
    static OSTREL_LANE_INLINE void store_complex64_block(const V *re, const V *im, std::complex<float> *const *rows,
                                                         int count, std::int64_t at) {
        if (count > 0) rows[0][at] = std::complex<float>(static_cast<float>(re[0]), static_cast<float>(im[0]));
    }
    static OSTREL_LANE_INLINE void load_complex64_block(const std::complex<float> *const *rows, std::int64_t at, V *re,
                                                        V *im) {
        re[0] = static_cast<double>(rows[0][at].real());
        im[0] = static_cast<double>(rows[0][at].imag());
    }
};

#ifdef OSTREL_HAVE_X86_SIMD

#define OSTREL_AVX2_INLINE OSTREL_TARGET_AVX2 OSTREL_FORCE_INLINE

struct Avx2Lanes {
    static constexpr int width = 4;
    using V = __m256d;

    static OSTREL_AVX2_INLINE V load(const double *p) { return _mm256_load_pd(p); }
    static OSTREL_AVX2_INLINE V load_unaligned(const double *p) { return _mm256_loadu_pd(p); }
    static OSTREL_AVX2_INLINE void store(double *p, V v) { _mm256_store_pd(p, v); }
    static OSTREL_AVX2_INLINE void store_unaligned(double *p, V v) { _mm256_storeu_pd(p, v); }
    static OSTREL_AVX2_INLINE V broadcast(double x) { return _mm256_set1_pd(x); }
    static OSTREL_AVX2_INLINE V zero() { return _mm256_setzero_pd(); }
    static OSTREL_AVX2_INLINE V add(V a, V b) { return _mm256_add_pd(a, b); }
    static OSTREL_AVX2_INLINE V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static OSTREL_AVX2_INLINE V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static OSTREL_AVX2_INLINE V div(V a, V b) { return _mm256_div_pd(a, b); }
    static OSTREL_AVX2_INLINE V negate(V a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
    static OSTREL_AVX2_INLINE V keep_where_greater(V value, V key, V threshold) {
        return _mm256_and_pd(value, _mm256_cmp_pd(key, threshold, _CMP_GT_OQ));
    }
    static OSTREL_AVX2_INLINE V select_where_less(V a, V b, V x, V y) {
        return _mm256_blendv_pd(y, x, _mm256_cmp_pd(a, b, _CMP_LT_OQ));
    }
    static OSTREL_AVX2_INLINE V widen_difference(const float *a, float b) {
        return _mm256_cvtps_pd(_mm_sub_ps(_mm_loadu_ps(a), _mm_set1_ps(b)));
    }
    static OSTREL_AVX2_INLINE unsigned non_finite(V v) {
        return static_cast<unsigned>(
            _mm256_movemask_pd(_mm256_cmp_pd(_mm256_sub_pd(v, v), _mm256_setzero_pd(), _CMP_NEQ_UQ)));
    }
    static OSTREL_AVX2_INLINE void load_deinterleaved(const double *p, V &even, V &odd) {
        const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
        // unpacklo: p0 p4 p2 p6, unpackhi: p1 p5 p3 p7; the middle lanes swapped.
        even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xd8);
        odd = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xd8);
    }
    static OSTREL_AVX2_INLINE void store_interleaved(double *p, V even, V odd) {
        const __m256d e = _mm256_permute4x64_pd(even, 0xd8), o = _mm256_permute4x64_pd(odd, 0xd8);
        _mm256_storeu_pd(p, _mm256_unpacklo_pd(e, o));
        _mm256_storeu_pd(p + 4, _mm256_unpackhi_pd(e, o));
    }
    static OSTREL_AVX2_INLINE void transpose(V *rows) {
        const __m256d t0 = _mm256_unpacklo_pd(rows[0], rows[1]), t1 = _mm256_unpackhi_pd(rows[0], rows[1]);
        const __m256d t2 = _mm256_unpacklo_pd(rows[2], rows[3]), t3 = _mm256_unpackhi_pd(rows[2], rows[3]);
        rows[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        rows[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        rows[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        rows[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    // Each float32 pair (re, im) is moved as one 64-bit unit: a block is converted, its pairs
    // formed lane by lane, and the 4 x 4 units transposed like doubles.
    static OSTREL_AVX2_INLINE void store_complex64_block(const V *re, const V *im, std::complex<float> *const *rows,
                                                         int count, std::int64_t at) {
        __m256d units[4];
        for (int t = 0; t < 4; ++t) {
            const __m128 r = _mm256_cvtpd_ps(re[t]), i = _mm256_cvtpd_ps(im[t]);
            units[t] = _mm256_castps_pd(_mm256_set_m128(_mm_unpackhi_ps(r, i), _mm_unpacklo_ps(r, i)));
        }
        transpose(units);
        for (int l = 0; l < count; ++l) _mm256_storeu_pd(reinterpret_cast<double *>(rows[l] + at), units[l]);
    }
    static OSTREL_AVX2_INLINE void load_complex64_block(const std::complex<float> *const *rows, std::int64_t at, V *re,
                                                        V *im) {
        __m256d units[4];
        for (int l = 0; l < 4; ++l) units[l] = _mm256_loadu_pd(reinterpret_cast<const double *>(rows[l] + at));
        transpose(units);
        for (int t = 0; t < 4; ++t) {
            const __m256 pairs = _mm256_castpd_ps(units[t]);
            const __m128 a = _mm256_castps256_ps128(pairs), b = _mm256_extractf128_ps(pairs, 1);
            re[t] = _mm256_cvtps_pd(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            im[t] = _mm256_cvtps_pd(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
};

#define OSTREL_AVX512_INLINE OSTREL_TARGET_AVX512 OSTREL_FORCE_INLINE

struct Avx512Lanes {
    static constexpr int width = 8;
    using V = __m512d;

    static OSTREL_AVX512_INLINE V load(const double *p) { return _mm512_load_pd(p); }
    static OSTREL_AVX512_INLINE V load_unaligned(const double *p) { return _mm512_loadu_pd(p); }
    static OSTREL_AVX512_INLINE void store(double *p, V v) { _mm512_store_pd(p, v); }
    static OSTREL_AVX512_INLINE void store_unaligned(double *p, V v) { _mm512_storeu_pd(p, v); }
    static OSTREL_AVX512_INLINE V broadcast(double x) { return _mm512_set1_pd(x); }
    static OSTREL_AVX512_INLINE V zero() { return _mm512_setzero_pd(); }
    static OSTREL_AVX512_INLINE V add(V a, V b) { return _mm512_add_pd(a, b); }
    static OSTREL_AVX512_INLINE V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static OSTREL_AVX512_INLINE V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static OSTREL_AVX512_INLINE V div(V a, V b) { return _mm512_div_pd(a, b); }
    static OSTREL_AVX512_INLINE V keep_where_greater(V value, V key, V threshold) {
        return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(key, threshold, _CMP_GT_OQ), value);
    }
    static OSTREL_AVX512_INLINE V select_where_less(V a, V b, V x, V y) {
        return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ), y, x);
    }
    static OSTREL_AVX512_INLINE V widen_difference(const float *a, float b) {
        return _mm512_cvtps_pd(_mm256_sub_ps(_mm256_loadu_ps(a), _mm256_set1_ps(b)));
    }
    static OSTREL_AVX512_INLINE V negate(V a) {
        return _mm512_castsi512_pd(
            _mm512_xor_si512(_mm512_castpd_si512(a), _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull))));
    }
    static OSTREL_AVX512_INLINE unsigned non_finite(V v) {
        return static_cast<unsigned>(_mm512_cmp_pd_mask(_mm512_sub_pd(v, v), _mm512_setzero_pd(), _CMP_NEQ_UQ));
    }
    static OSTREL_AVX512_INLINE void load_deinterleaved(const double *p, V &even, V &odd) {
        const __m512d a = _mm512_loadu_pd(p), b = _mm512_loadu_pd(p + 8);
        even = _mm512_permutex2var_pd(a, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), b);
        odd = _mm512_permutex2var_pd(a, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), b);
    }
    static OSTREL_AVX512_INLINE void store_interleaved(double *p, V even, V odd) {
        _mm512_storeu_pd(p, _mm512_permutex2var_pd(even, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), odd));
        _mm512_storeu_pd(p + 8, _mm512_permutex2var_pd(even, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), odd));
    }
    static OSTREL_AVX512_INLINE void transpose(V *rows) {
        // Pairs of lanes, then pairs of pairs, then halves.
        __m512d t[8], u[8];
        for (int i = 0; i < 8; i += 2) {
            t[i] = _mm512_unpacklo_pd(rows[i], rows[i + 1]);
            t[i + 1] = _mm512_unpackhi_pd(rows[i], rows[i + 1]);
        }
        const __m512i low_pairs = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
        const __m512i high_pairs = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
        for (int i = 0; i < 8; i += 4) {
            u[i] = _mm512_permutex2var_pd(t[i], low_pairs, t[i + 2]);
            u[i + 1] = _mm512_permutex2var_pd(t[i + 1], low_pairs, t[i + 3]);
            u[i + 2] = _mm512_permutex2var_pd(t[i], high_pairs, t[i + 2]);
            u[i + 3] = _mm512_permutex2var_pd(t[i + 1], high_pairs, t[i + 3]);
        }
        const __m512i low_halves = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
        const __m512i high_halves = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
        for (int i = 0; i < 4; ++i) {
            rows[i] = _mm512_permutex2var_pd(u[i], low_halves, u[i + 4]);
            rows[i + 4] = _mm512_permutex2var_pd(u[i], high_halves, u[i + 4]);
        }
    }
    static OSTREL_AVX512_INLINE void store_complex64_block(const V *re, const V *im, std::complex<float> *const *rows,
                                                           int count, std::int64_t at) {
        const __m512i interleave = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
        __m512d units[8];
        for (int t = 0; t < 8; ++t) {
            const __m512 r = _mm512_castps256_ps512(_mm512_cvtpd_ps(re[t]));
            const __m512 i = _mm512_castps256_ps512(_mm512_cvtpd_ps(im[t]));
            units[t] = _mm512_castps_pd(_mm512_permutex2var_ps(r, interleave, i));
        }
        transpose(units);
        for (int l = 0; l < count; ++l) _mm512_storeu_pd(reinterpret_cast<double *>(rows[l] + at), units[l]);
    }
    static OSTREL_AVX512_INLINE void load_complex64_block(const std::complex<float> *const *rows, std::int64_t at,
                                                          V *re, V *im) {
        const __m512i split = _mm512_set_epi32(15, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 0);
        __m512d units[8];
        for (int l = 0; l < 8; ++l) units[l] = _mm512_loadu_pd(reinterpret_cast<const double *>(rows[l] + at));
        transpose(units);
        for (int t = 0; t < 8; ++t) {
            const __m512 parts = _mm512_permutexvar_ps(split, _mm512_castpd_ps(units[t]));
            re[t] = _mm512_cvtps_pd(_mm512_castps512_ps256(parts));
            im[t] = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(parts), 1)));
        }
    }
};

#endif

}  // namespace ostrel::fft
