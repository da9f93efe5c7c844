// The dense passes four values at a time, for processors with AVX2 and FMA. Their dot products
// run in four lanes with fused multiply-adds, so they differ from the plain loops by rounding;
// tests/native/test_ssa_paths.cpp holds them to each other.
#include <algorithm>
#include <cmath>

#include "ssa/dense_passes.hpp"

namespace ostrel {

#ifdef OSTREL_HAVE_X86_SIMD
namespace {

using power_passes::Deflation;

// One step of a pass over the matrix: R rows come in from memory and are dotted with v (after
// their pending deflation, written back, when Deflate), while the previous block's Q rows, still
// in cache, are added into w = A^T u. Several rows at once keep several memory streams in flight
// and read v and w once per block instead of once per row.
//
// A row's dot product is formed the same way whatever block it falls in (one four-lane sum over
// j, its lanes added pairwise, then the scalar tail), and w receives the rows strictly in row
// order, one fused multiply-add per row and element, exactly as one row at a time would.
// The rows are long and cross a page every 512 values, where the hardware's stream prefetch
// stops; asking for the values 2 KiB ahead keeps the row streams coming.
constexpr std::int64_t prefetch_distance = 256;

template <int R, int Q, bool Deflate>
OSTREL_TARGET_AVX2 inline void block_step(double *const *fresh, const double *deflate_by, const double *deflate_v,
                                          const double *v, double *dots, const double *const *cached,
                                          const double *weights, double *w, std::int64_t n) {
    __m256d acc[R], dd[R], dq[Q > 0 ? Q : 1];
    for (int r = 0; r < R; ++r) {
        acc[r] = _mm256_setzero_pd();
        if constexpr (Deflate) dd[r] = _mm256_set1_pd(deflate_by[r]);
    }
    for (int q = 0; q < Q; ++q) dq[q] = _mm256_set1_pd(weights[q]);
    std::int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        if ((j & 7) == 0)  // once per cache line and row; a prefetch past the end never faults
            for (int r = 0; r < R; ++r)
                _mm_prefetch(reinterpret_cast<const char *>(fresh[r] + j + prefetch_distance), _MM_HINT_T0);
        const __m256d vv = _mm256_loadu_pd(v + j);
        __m256d old_v = _mm256_setzero_pd();
        if constexpr (Deflate) old_v = _mm256_loadu_pd(deflate_v + j);
        for (int r = 0; r < R; ++r) {
            __m256d x = _mm256_loadu_pd(fresh[r] + j);
            if constexpr (Deflate) {
                x = _mm256_fnmadd_pd(dd[r], old_v, x);
                _mm256_storeu_pd(fresh[r] + j, x);
            }
            acc[r] = _mm256_fmadd_pd(x, vv, acc[r]);
        }
        if constexpr (Q > 0) {
            __m256d wv = _mm256_loadu_pd(w + j);
            for (int q = 0; q < Q; ++q) wv = _mm256_fmadd_pd(dq[q], _mm256_loadu_pd(cached[q] + j), wv);
            _mm256_storeu_pd(w + j, wv);
        }
    }
    for (int r = 0; r < R; ++r) {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, acc[r]);
        double s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        for (std::int64_t t = j; t < n; ++t) {
            double x = fresh[r][t];
            if constexpr (Deflate) {
                x = std::fma(-deflate_by[r], deflate_v[t], x);
                fresh[r][t] = x;
            }
            s = std::fma(x, v[t], s);
        }
        dots[r] = s;
    }
    if constexpr (Q > 0) {
        for (std::int64_t t = j; t < n; ++t) {
            double acc_w = w[t];
            for (int q = 0; q < Q; ++q) acc_w = std::fma(weights[q], cached[q][t], acc_w);
            w[t] = acc_w;
        }
    }
}

// w += weights[q] * cached[q] for q ascending: the Q half of block_step on its own.
template <int Q>
OSTREL_TARGET_AVX2 inline void add_rows_avx2(const double *const *cached, const double *weights, double *w,
                                             std::int64_t n) {
    __m256d dq[Q];
    for (int q = 0; q < Q; ++q) dq[q] = _mm256_set1_pd(weights[q]);
    std::int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        __m256d wv = _mm256_loadu_pd(w + j);
        for (int q = 0; q < Q; ++q) wv = _mm256_fmadd_pd(dq[q], _mm256_loadu_pd(cached[q] + j), wv);
        _mm256_storeu_pd(w + j, wv);
    }
    for (; j < n; ++j) {
        double acc_w = w[j];
        for (int q = 0; q < Q; ++q) acc_w = std::fma(weights[q], cached[q][j], acc_w);
        w[j] = acc_w;
    }
}

constexpr int block_rows = 4;

template <bool Deflate>
OSTREL_TARGET_AVX2 void sweep_rows_avx2(double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u,
                                        double *w, const Deflation *deflation, Interrupter &interrupter) {
    const std::int64_t full = rows / block_rows * block_rows;
    double *previous[block_rows];
    double by[block_rows];
    for (std::int64_t i = 0; i < full; i += block_rows) {
        double *fresh[block_rows];
        for (int r = 0; r < block_rows; ++r) {
            fresh[r] = a + (i + r) * cols;
            if constexpr (Deflate) by[r] = deflation->u[i + r] * deflation->sigma;
        }
        const double *dv = Deflate ? deflation->v : nullptr;
        if (i == 0)
            block_step<block_rows, 0, Deflate>(fresh, by, dv, v, u + i, nullptr, nullptr, w, cols);
        else
            block_step<block_rows, block_rows, Deflate>(fresh, by, dv, v, u + i, previous, u + i - block_rows, w, cols);
        for (int r = 0; r < block_rows; ++r) previous[r] = fresh[r];
        interrupter.progress((Deflate ? 3 : 2) * block_rows * cols);
    }
    if (full > 0) add_rows_avx2<block_rows>(previous, u + full - block_rows, w, cols);
    for (std::int64_t i = full; i < rows; ++i) {
        double *fresh[1] = {a + i * cols};
        double one_by[1] = {Deflate ? deflation->u[i] * deflation->sigma : 0.0};
        block_step<1, 0, Deflate>(fresh, one_by, Deflate ? deflation->v : nullptr, v, u + i, nullptr, nullptr, w, cols);
        add_rows_avx2<1>(fresh, u + i, w, cols);
    }
}

OSTREL_TARGET_AVX2 void sweep_avx2(double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u,
                                   double *w, const Deflation *deflation, Interrupter &interrupter) {
    if (deflation)
        sweep_rows_avx2<true>(a, rows, cols, v, u, w, deflation, interrupter);
    else
        sweep_rows_avx2<false>(a, rows, cols, v, u, w, nullptr, interrupter);
}

OSTREL_TARGET_AVX2 void multiply_avx2(const double *a, std::int64_t rows, std::int64_t cols, const double *v,
                                      double *out, Interrupter &interrupter) {
    // Never written: block_step writes rows back only when it deflates.
    double *base = const_cast<double *>(a);
    std::int64_t i = 0;
    for (; i + block_rows <= rows; i += block_rows) {
        double *fresh[block_rows];
        for (int r = 0; r < block_rows; ++r) fresh[r] = base + (i + r) * cols;
        block_step<block_rows, 0, false>(fresh, nullptr, nullptr, v, out + i, nullptr, nullptr, nullptr, cols);
        interrupter.progress(block_rows * cols);
    }
    for (; i < rows; ++i) {
        double *fresh[1] = {base + i * cols};
        block_step<1, 0, false>(fresh, nullptr, nullptr, v, out + i, nullptr, nullptr, nullptr, cols);
    }
}

// acc[i + j] += (u[i] * sigma) * v[j], one fused multiply-add per product, rows ascending.
OSTREL_TARGET_AVX2 void accumulate_rows_avx2(const double *u, std::int64_t rows, const double *v, std::int64_t cols,
                                             double sigma, double *acc, std::int64_t n, Interrupter &interrupter) {
    for (std::int64_t i = 0; i < rows; ++i) {
        const double d = u[i] * sigma;
        const __m256d dd = _mm256_set1_pd(d);
        const std::int64_t stop = std::min(cols, n - i);
        double *target = acc + i;
        std::int64_t j = 0;
        for (; j + 4 <= stop; j += 4)
            _mm256_storeu_pd(target + j, _mm256_fmadd_pd(dd, _mm256_loadu_pd(v + j), _mm256_loadu_pd(target + j)));
        for (; j < stop; ++j) target[j] = std::fma(d, v[j], target[j]);
        interrupter.progress(cols);
    }
}

}  // namespace
#endif

OSTREL_WIDER_TABLE(DensePassKernels, avx2_dense_passes, cpu_has_avx2_fma,
                   DensePassKernels{&sweep_avx2, &multiply_avx2, &accumulate_rows_avx2})

}  // namespace ostrel
