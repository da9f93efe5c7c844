/*
 * Row-by-row scalar loops over a row-major matrix: a combined deflate, multiply and transposed
 * multiply, a plain multiply, and the accumulation of a rank-one matrix along its antidiagonals.
 * The functions in power_passes fetch the table for the requested SIMD paths and forward to it, so
 * they may run a wider form than the loops here.
 */
#include "ssa/dense_passes.hpp"

#include <algorithm>
#include <stdexcept>

namespace ostrel {

double dot(const double *a, const double *b, std::int64_t n) {
    double s = 0.0;
    for (std::int64_t j = 0; j < n; ++j) s += a[j] * b[j];
    return s;
}

double dot(const Samples &a, const Samples &b) {
    if (a.size() != b.size()) throw std::invalid_argument("dot: vector size mismatch.");
    return dot(a.data(), b.data(), static_cast<std::int64_t>(a.size()));
}

namespace {

using power_passes::Deflation;

void axpy_plain(double d, const double *__restrict x, double *__restrict y, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) y[j] = y[j] + d * x[j];
}

void deflate_row_plain(double *__restrict row, double d, const double *__restrict v, std::int64_t n) {
    for (std::int64_t j = 0; j < n; ++j) row[j] = row[j] - d * v[j];
}

void sweep_plain(double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u, double *w,
                 const Deflation *deflation, Interrupter &interrupter) {
    for (std::int64_t i = 0; i < rows; ++i) {
        double *row = a + i * cols;
        // The old deflation->u[i] is read before the next line writes u[i], so both may be the
        // same array. w must not share storage with v, since later rows still need v after w has
        // been added to.
        if (deflation) deflate_row_plain(row, deflation->u[i] * deflation->sigma, deflation->v, cols);
        u[i] = dot(row, v, cols);
        axpy_plain(u[i], row, w, cols);
        // Work is reported as values touched: cols each for the dot product and the update of w,
        // and cols more when the row was deflated.
        interrupter.progress((deflation ? 3 : 2) * cols);
    }
}

void multiply_plain(const double *a, std::int64_t rows, std::int64_t cols, const double *v, double *w,
                    Interrupter &interrupter) {
    for (std::int64_t i = 0; i < rows; ++i) {
        w[i] = dot(a + i * cols, v, cols);
        interrupter.progress(cols);
    }
}

void accumulate_rows_plain(const double *u, std::int64_t rows, const double *v, std::int64_t cols, double sigma,
                           double *acc, std::int64_t n, Interrupter &interrupter) {
    for (std::int64_t i = 0; i < rows; ++i) {
        // With n = 10 and cols = 4, row 8 gets stop = 2 and fills acc[8] and acc[9]. A row past n
        // gets a negative stop, for which the loop in axpy_plain does nothing.
        const std::int64_t stop = std::min(cols, n - i);  // never past the end if sizes disagree
        axpy_plain(u[i] * sigma, v, acc + i, stop);
        interrupter.progress(cols);
    }
}

}  // namespace

const DensePassKernels &plain_dense_passes() {
    static constexpr DensePassKernels table{&sweep_plain, &multiply_plain, &accumulate_rows_plain};
    return table;
}

namespace power_passes {

void sweep(double *a, std::int64_t rows, std::int64_t cols, const double *v, double *u, double *w,
           const Deflation *deflation, SimdPaths simd, Interrupter &interrupter) {
    dense_passes(simd).sweep(a, rows, cols, v, u, w, deflation, interrupter);
}

void multiply(const double *a, std::int64_t rows, std::int64_t cols, const double *v, double *w, SimdPaths simd,
              Interrupter &interrupter) {
    dense_passes(simd).multiply(a, rows, cols, v, w, interrupter);
}

}  // namespace power_passes
}  // namespace ostrel
