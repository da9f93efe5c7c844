#include "ssa/small_svd.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace ostrel {
namespace {

double column_dot(const double *a, const double *b, std::int64_t n) {
    double s = 0.0;
    for (std::int64_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// Columns x and y of a matrix rotated together: x' = c x - s y, y' = s x + c y.
void rotate(double *x, double *y, std::int64_t n, double c, double s) {
    for (std::int64_t i = 0; i < n; ++i) {
        const double xi = x[i], yi = y[i];
        x[i] = c * xi - s * yi;
        y[i] = s * xi + c * yi;
    }
}

// Gram-Schmidt of unit vectors against the columns already in `basis`, for a column whose value
// is zero to rounding: any unit vector orthogonal to the others completes the factorisation.
void complete_column(std::vector<double> &basis, std::int64_t n, std::int64_t column,
                     const std::vector<bool> &defined) {
    double *target = basis.data() + column * n;
    for (std::int64_t e = 0; e < n; ++e) {
        std::fill(target, target + n, 0.0);
        target[e] = 1.0;
        for (int pass = 0; pass < 2; ++pass)
            for (std::int64_t c = 0; c < n; ++c) {
                if (c == column || !defined[static_cast<std::size_t>(c)]) continue;
                const double *other = basis.data() + c * n;
                const double h = column_dot(other, target, n);
                for (std::int64_t i = 0; i < n; ++i) target[i] -= h * other[i];
            }
        const double norm = std::sqrt(column_dot(target, target, n));
        if (norm > 0.5) {  // far from the span of the others: keep it
            for (std::int64_t i = 0; i < n; ++i) target[i] /= norm;
            return;
        }
    }
}

}  // namespace

SmallSvd small_svd(const std::vector<double> &a, std::int64_t n) {
    const double eps = std::numeric_limits<double>::epsilon();
    std::vector<double> w(a);  // its columns become P diag(values)
    std::vector<double> q(static_cast<std::size_t>(n * n), 0.0);
    for (std::int64_t i = 0; i < n; ++i) q[static_cast<std::size_t>(i * n + i)] = 1.0;

    // Quadratic convergence: a dozen sweeps suffice for these sizes; the bound only guards
    // against a matrix of non-finite values, which never stops rotating.
    for (int sweep = 0; sweep < 60; ++sweep) {
        bool rotated = false;
        for (std::int64_t i = 0; i + 1 < n; ++i) {
            for (std::int64_t j = i + 1; j < n; ++j) {
                double *wi = w.data() + i * n, *wj = w.data() + j * n;
                const double alpha = column_dot(wi, wi, n), beta = column_dot(wj, wj, n);
                const double gamma = column_dot(wi, wj, n);
                if (gamma == 0.0 || std::fabs(gamma) <= eps * std::sqrt(alpha * beta)) continue;
                rotated = true;
                const double zeta = (beta - alpha) / (2.0 * gamma);
                const double t = std::copysign(1.0, zeta) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t), s = c * t;
                rotate(wi, wj, n, c, s);
                rotate(q.data() + i * n, q.data() + j * n, n, c, s);
            }
        }
        if (!rotated) break;
    }

    std::vector<double> norms(static_cast<std::size_t>(n));
    for (std::int64_t c = 0; c < n; ++c) {
        const double *col = w.data() + c * n;
        norms[static_cast<std::size_t>(c)] = std::sqrt(column_dot(col, col, n));
    }
    // Descending; equal values keep their column order, so the result is the same on every call.
    std::vector<std::int64_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t x, std::int64_t y) {
        return norms[static_cast<std::size_t>(x)] > norms[static_cast<std::size_t>(y)];
    });

    SmallSvd out;
    out.n = n;
    out.values.resize(static_cast<std::size_t>(n));
    out.left.assign(static_cast<std::size_t>(n * n), 0.0);
    out.right.resize(static_cast<std::size_t>(n * n));
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t c = order[static_cast<std::size_t>(k)];
        const double value = norms[static_cast<std::size_t>(c)];
        out.values[static_cast<std::size_t>(k)] = value;
        std::copy(q.begin() + c * n, q.begin() + c * n + n, out.right.begin() + k * n);
        if (value > 0.0)
            for (std::int64_t i = 0; i < n; ++i) out.left[static_cast<std::size_t>(k * n + i)] = w[c * n + i] / value;
    }
    // A column of P is A q / value, whose rounding error, about eps times the largest value, is
    // divided by its own value: the columns of small values are not orthogonal to the others. Taken
    // in descending order, each is orthogonalised against those before it (twice), which moves
    // P diag(values) by no more than that rounding; a column left with nothing of its own is
    // replaced by a direction completing the basis.
    std::vector<bool> defined(static_cast<std::size_t>(n), false);
    for (std::int64_t k = 0; k < n; ++k) {
        double *column = out.left.data() + k * n;
        for (int pass = 0; pass < 2; ++pass)
            for (std::int64_t d = 0; d < k; ++d) {
                const double *other = out.left.data() + d * n;
                const double h = column_dot(other, column, n);
                for (std::int64_t i = 0; i < n; ++i) column[i] -= h * other[i];
            }
        const double length = std::sqrt(column_dot(column, column, n));
        if (length > 0.5) {
            for (std::int64_t i = 0; i < n; ++i) column[i] /= length;
            defined[static_cast<std::size_t>(k)] = true;
        }
    }
    for (std::int64_t k = 0; k < n; ++k)
        if (!defined[static_cast<std::size_t>(k)]) {
            complete_column(out.left, n, k, defined);
            defined[static_cast<std::size_t>(k)] = true;
        }
    return out;
}

}  // namespace ostrel
