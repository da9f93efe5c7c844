// The passes over a dense matrix that dominate the "fast" solver on short windows and the direct
// diagonal averaging: the plain loops (dense_passes.cpp), what every processor can run and the twin
// the others are checked against, and a four-lane AVX2 form (dense_passes_avx2.cpp). The AVX2 dot
// products sum in four lanes with fused multiply-adds, so the two differ by rounding; a call's
// results are the same on every call with the same arguments on one processor.
#pragma once

#include <cstdint>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"

namespace ostrel {

// Inner product, summed left to right: the plain passes' row product, and the solvers' own; the
// vector form raises std::invalid_argument "dot: vector size mismatch." when the lengths differ.
double dot(const double *a, const double *b, std::int64_t n);
double dot(const Samples &a, const Samples &b);

namespace power_passes {
// A deflation a[i][j] -= (u[i]*sigma)*v[j] still to be applied.
struct Deflation {
    const double *u = nullptr;
    double sigma = 0.0;
    const double *v = nullptr;
};
// u[i] = row_i . v for every row, and w = A^T u accumulated row by row (rows ascending) while
// each row is still in cache; w must hold cols zeros on entry. With `deflation`, every row is
// first deflated in place, so the pass also does the deflation's work.
void sweep(double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u, double *w,
           const Deflation *deflation, SimdPaths simd, Interrupter &interrupter);
// w[i] = row_i . v.
void multiply(const double *a, std::int64_t rows, std::int64_t cols, const double *v, double *w, SimdPaths simd,
              Interrupter &interrupter);
}  // namespace power_passes

// The passes of one instruction set. accumulate_rows adds (u[i] * sigma) * v[j] into acc[i + j]
// for every row i ascending and j < min(cols, n - i) ascending (never past acc's n values).
struct DensePassKernels {
    void (*sweep)(double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u, double *w,
                  const power_passes::Deflation *deflation, Interrupter &interrupter) = nullptr;
    void (*multiply)(const double *a, std::int64_t rows, std::int64_t cols, const double *v, double *w,
                     Interrupter &interrupter) = nullptr;
    void (*accumulate_rows)(const double *u, std::int64_t rows, const double *v, std::int64_t cols, double sigma,
                            double *acc, std::int64_t n, Interrupter &interrupter) = nullptr;
};
const DensePassKernels &plain_dense_passes();
const DensePassKernels *avx2_dense_passes();

// The widest passes `simd` allows and the processor offers.
inline const DensePassKernels &dense_passes(SimdPaths simd) {
    return widest_table(simd, plain_dense_passes(), {avx2_dense_passes()});
}

}  // namespace ostrel
