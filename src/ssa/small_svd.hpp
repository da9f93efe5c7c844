// The singular value decomposition of a small dense square matrix (the projections of the
// trajectory operator inside the Krylov solver, a few dozen rows), solved here rather than handed
// to LAPACK: a call into NumPy would bring back its threads and its cost per call, for a matrix
// that one-sided Jacobi rotations reduce in well under a millisecond, to high relative accuracy.
#pragma once

#include <cstdint>
#include <vector>

namespace ostrel {

// A = P diag(values) Q^T for an n x n matrix A. P and Q are n x n, column-major: column c of P is
// P[c * n .. c * n + n - 1]. The values are non-negative and in descending order, with the columns
// of P and Q in the same order; both factors are orthonormal to rounding, a column of P whose value
// is zero to rounding being any direction that completes the others.
struct SmallSvd {
    std::int64_t n = 0;
    std::vector<double> values;
    std::vector<double> left;   // P
    std::vector<double> right;  // Q
};

// `a` is n x n, column-major. Sweeps of one-sided (Hestenes) Jacobi rotations on A's columns until
// no pair of columns is further from orthogonal than rounding, all in a fixed order, so equal
// input gives equal output.
SmallSvd small_svd(const std::vector<double> &a, std::int64_t n);

}  // namespace ostrel
