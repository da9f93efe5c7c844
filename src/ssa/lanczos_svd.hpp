// The leading singular triples of a large matrix known only through its products A v and A^T u:
// Golub-Kahan-Lanczos bidiagonalisation with full reorthogonalisation and thick restarts. The
// "exact" SSA solver runs it on the FFT products of the trajectory operator, where NumPy's dense
// SVD of the whole matrix would cost far more time and memory.
//
// Every basis vector is reorthogonalised against all the others (classical Gram-Schmidt, twice),
// so the projected matrix B = U^T A V is the operator's own to rounding and its singular values
// converge to the operator's. After a restart the basis keeps the best Ritz vectors and the last
// residual direction, and B starts again from their Ritz values and the couplings to that
// direction; B is upper triangular throughout and its SVD is taken by small_svd.
//
// Convergence: the Ritz triple (s, U p, V q) of B has residuals A V q - s U p = 0 (to rounding)
// and A^T U p - s V q = beta * p[last] * v_next, so every one of the r leading triples is accepted
// when beta * |p[last]| <= `residual_tolerance` * s_1, with s_1 the largest Ritz value: rounding
// level relative to the largest singular value, as a dense SVD's own residuals are.
//
// Everything is deterministic: the start vector and any vector that replaces an exhausted
// direction come from a fixed-seed normal deviate stream, every sum has a fixed order, so equal
// input gives equal output on every call and on every processor of one build.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"

namespace ostrel {

// The matrix the solver sees: its size and its two products.
struct MatrixProducts {
    std::int64_t rows = 0, cols = 0;
    std::function<void(const double *v, double *u)> multiply;             // u = A v (cols -> rows)
    std::function<void(const double *u, double *v)> multiply_transposed;  // v = A^T u (rows -> cols)
};

// The leading triples, largest first: left vector k is left[k*rows .. k*rows + rows - 1], right
// vector k likewise of cols values.
struct TruncatedSvd {
    std::vector<double> values;
    Buffer<double> left, right;
    std::int64_t products = 0;  // matrix-vector products taken, both kinds counted
};

// Residuals relative to the largest singular value at which a triple is accepted.
inline constexpr double residual_tolerance = 1e-14;

// The number of basis vectors of each side the solver keeps for `count` triples of a rows x cols
// matrix: more than `count`, so that the triples converge in a few restarts, but never more than
// the matrix's smaller side.
std::int64_t lanczos_basis_size(std::int64_t rows, std::int64_t cols, std::int64_t count);

// Bytes the solver holds at its peak for `count` triples, the result included.
std::int64_t lanczos_bytes(std::int64_t rows, std::int64_t cols, std::int64_t count);

// The `count` leading triples (1 <= count <= min(rows, cols)). `simd` allows the AVX2 basis passes,
// which give the plain passes' bits. Returns false in `converged` when
// the restarts ran out before every triple met the tolerance, which a finite matrix does not do in
// practice; the triples are then the best found.
TruncatedSvd lanczos_svd(const MatrixProducts &a, std::int64_t count, SimdPaths simd, bool &converged,
                         Interrupter &interrupter);

}  // namespace ostrel
