#include "ssa/lanczos_svd.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/memory.hpp"
#include "ssa/basis_passes.hpp"
#include "ssa/normal_deviates.hpp"
#include "ssa/small_svd.hpp"

namespace ostrel {
namespace {

// Basis vectors are worked on in stretches of this many values, so that the stretches of every
// vector of a basis stay in cache between the passes of one orthogonalisation.
constexpr std::int64_t stretch = 1024;

// A pass of Gram-Schmidt that leaves less than this fraction of the vector's norm is repeated.
constexpr double reorthogonalise_below = 0.7071067811865476;  // 1/sqrt(2)

// The start vector and the replacements of exhausted directions: a fixed seed, so the solver's
// result depends on its input alone.
constexpr std::uint32_t start_seed = 20240611u;

void scale(double *a, std::int64_t n, double factor) {
    for (std::int64_t i = 0; i < n; ++i) a[i] *= factor;
}

// The vectors of one side of the basis, one after the other, `length` values each, and the passes
// that work on them.
struct Basis {
    double *values;
    std::int64_t length;
    const BasisPassKernels *passes;

    double *vector(std::int64_t k) const { return values + k * length; }
    double norm(const double *w) const { return std::sqrt(passes->dot(w, w, length)); }
    // w -= factor * x, for vectors of this side.
    void subtract_scaled(double *w, const double *x, double factor) const {
        passes->subtract_combination(w, x, 0, &factor, 1, 0, length);
    }
};

// w <- (I - B B^T) w by classical Gram-Schmidt, with a second pass only where the first removed
// most of w (the criterion of Daniel, Gragg, Kaufman and Stewart): a pass reads every basis vector
// twice, and on long series that traffic, not the arithmetic, is what a step costs. The caller
// has already taken out the one large component the recurrence predicts, so what is left lies
// nearly orthogonal to the basis and one pass almost always suffices. `coefficients` gets the
// passes' projections summed, w's coordinates in the basis; returns the norm of w after them.
// Each stretch is subtracted from and then measured while it is in cache.
double orthogonalise(const Basis &basis, std::int64_t count, double *w, std::vector<double> &coefficients,
                     std::vector<double> &pass, Interrupter &interrupter) {
    const std::int64_t n = basis.length;
    const BasisPassKernels &k = *basis.passes;
    coefficients.assign(static_cast<std::size_t>(count), 0.0);
    double before = basis.norm(w);
    if (count == 0) return before;
    for (int round = 0; round < 2; ++round) {
        pass.assign(static_cast<std::size_t>(count), 0.0);
        for (std::int64_t begin = 0; begin < n; begin += stretch) {
            const std::int64_t length = std::min(n, begin + stretch) - begin;
            for (std::int64_t i = 0; i < count; ++i) pass[i] += k.dot(basis.vector(i) + begin, w + begin, length);
        }
        double squares = 0.0;
        for (std::int64_t begin = 0; begin < n; begin += stretch) {
            const std::int64_t end = std::min(n, begin + stretch);
            k.subtract_combination(w, basis.values, n, pass.data(), count, begin, end);
            squares += k.dot(w + begin, w + begin, end - begin);
        }
        for (std::int64_t i = 0; i < count; ++i) coefficients[i] += pass[i];
        interrupter.progress(checked_mul(4, checked_mul(count, n)));
        const double after = std::sqrt(squares);
        if (after >= reorthogonalise_below * before) return after;
        before = after;
    }
    return before;
}

// A unit vector orthogonal to the basis, drawn from the stream: the Krylov space has no further
// direction (the matrix's range, or the whole space, is exhausted), so the basis goes on with any
// direction it does not hold yet.
void fresh_direction(const Basis &basis, std::int64_t count, double *w, NormalDeviateStream &stream,
                     std::vector<double> &coefficients, std::vector<double> &second, Interrupter &interrupter) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        for (std::int64_t t = 0; t < basis.length; ++t) w[t] = stream.next();
        const double before = basis.norm(w);
        const double after = orthogonalise(basis, count, w, coefficients, second, interrupter);
        if (after > 1e-3 * before) {  // a direction of its own, not one the basis already spans
            scale(w, basis.length, 1.0 / after);
            return;
        }
    }
    // Only a basis that fills the whole space gets here; the caller never asks for that.
    std::fill(w, w + basis.length, 0.0);
}

// Vector c < kept of the basis becomes sum over l < count of basis_l * rotation[c * stride + l]
// (column c of a column-major rotation), in place: stretch by stretch, the new values are formed
// in `scratch` from the old ones of every vector, then written back.
void rotate_basis(const Basis &basis, std::int64_t count, const std::vector<double> &rotation, std::int64_t stride,
                  std::int64_t kept, std::vector<double> &scratch, Interrupter &interrupter) {
    const std::int64_t n = basis.length;
    scratch.resize(static_cast<std::size_t>(kept * stretch));
    for (std::int64_t begin = 0; begin < n; begin += stretch) {
        const std::int64_t end = std::min(n, begin + stretch);
        for (std::int64_t c = 0; c < kept; ++c)
            basis.passes->gather_combination(scratch.data() + c * stretch, basis.values, n,
                                             rotation.data() + c * stride, count, begin, end);
        for (std::int64_t c = 0; c < kept; ++c)
            std::copy(scratch.data() + c * stretch, scratch.data() + c * stretch + (end - begin),
                      basis.vector(c) + begin);
    }
    interrupter.progress(checked_mul(2, checked_mul(checked_mul(count, kept), n)));
}

// How many Ritz vectors a restart keeps: the wanted ones and a quarter of the rest, which carry
// the next directions' convergence with them. Keeping more saves few products (measured: 280
// instead of 290 for 20 triples) and costs a longer rotation of both bases at every restart.
std::int64_t kept_after_restart(std::int64_t count, std::int64_t basis_size) {
    return std::min(basis_size - 1, count + (basis_size - count) / 4);
}

// Restarts before the solver gives up: far more than any finite matrix has needed.
constexpr int restart_limit = 400;

}  // namespace

std::int64_t lanczos_basis_size(std::int64_t rows, std::int64_t cols, std::int64_t count) {
    const std::int64_t wanted = std::max<std::int64_t>(2 * count, count + 16);
    return std::min({wanted, rows, cols});
}

std::int64_t lanczos_bytes(std::int64_t rows, std::int64_t cols, std::int64_t count) {
    const std::int64_t m = lanczos_basis_size(rows, cols, count);
    // Both bases (the right one holds the next direction too), the stretches of a rotation and
    // the small matrices; the triples come back in the bases' own storage.
    const std::int64_t bases = checked_add(checked_mul(m, rows), checked_mul(checked_add(m, 1), cols));
    const std::int64_t small = checked_add(checked_mul(m, stretch), checked_mul(6, checked_mul(m, m)));
    return checked_mul(checked_add(bases, small), static_cast<std::int64_t>(sizeof(double)));
}

TruncatedSvd lanczos_svd(const MatrixProducts &a, std::int64_t count, SimdPaths simd, bool &converged,
                         Interrupter &interrupter) {
    const std::int64_t rows = a.rows, cols = a.cols;
    const std::int64_t m = lanczos_basis_size(rows, cols, count);
    TruncatedSvd out;
    out.left.resize(static_cast<std::size_t>(checked_mul(m, rows)));
    out.right.resize(static_cast<std::size_t>(checked_mul(m + 1, cols)));
    const BasisPassKernels *passes = &basis_passes(simd);
    const Basis left{out.left.data(), rows, passes}, right{out.right.data(), cols, passes};
    std::vector<double> b(static_cast<std::size_t>(m * m), 0.0);  // column-major, upper triangular
    std::vector<double> coefficients, second, scratch;
    NormalDeviateStream stream(start_seed);

    double *start = right.vector(0);
    for (std::int64_t t = 0; t < cols; ++t) start[t] = stream.next();
    scale(start, cols, 1.0 / right.norm(start));

    // The largest coupling seen, a lower bound of the matrix's norm: a new direction whose norm
    // falls to rounding of it is exhausted.
    double largest = 0.0;
    const double exhausted = std::numeric_limits<double>::epsilon();
    double residual_norm = 0.0;
    double beta = 0.0;  // the last right direction's coupling to the last left one
    std::int64_t size = 0, kept = 0;
    SmallSvd ritz;
    converged = false;
    for (int restart = 0; restart <= restart_limit; ++restart) {
        for (; size < m; ++size) {
            // Left side: u = A v, orthogonalised against the left basis; its coordinates are the
            // column of B.
            double *u = left.vector(size);
            a.multiply(right.vector(size), u);
            ++out.products;
            // A v_j = beta_{j-1} u_{j-1} + alpha_j u_j, but right after a restart, when A v_j also
            // couples to every kept vector.
            const double coupling = size > kept ? beta : 0.0;
            if (coupling != 0.0) left.subtract_scaled(u, left.vector(size - 1), coupling);
            const double alpha = orthogonalise(left, size, u, coefficients, second, interrupter);
            if (coupling != 0.0) coefficients[static_cast<std::size_t>(size - 1)] += coupling;
            for (std::int64_t i = 0; i < size; ++i) b[static_cast<std::size_t>(size * m + i)] = coefficients[i];
            largest = std::max(largest, alpha);
            if (alpha > exhausted * largest) {
                scale(u, rows, 1.0 / alpha);
                b[static_cast<std::size_t>(size * m + size)] = alpha;
            } else {
                b[static_cast<std::size_t>(size * m + size)] = 0.0;
                fresh_direction(left, size, u, stream, coefficients, second, interrupter);
            }
            // Right side: v = A^T u, orthogonalised against the right basis; its norm couples it
            // to u, and B's next column finds that coupling again as a coordinate.
            double *v = right.vector(size + 1);
            a.multiply_transposed(u, v);
            ++out.products;
            // A^T u_j = alpha_j v_j + beta_j v_{j+1}.
            const double diagonal = b[static_cast<std::size_t>(size * m + size)];
            if (diagonal != 0.0) right.subtract_scaled(v, right.vector(size), diagonal);
            beta = orthogonalise(right, size + 1, v, coefficients, second, interrupter);
            residual_norm = beta;
            largest = std::max(largest, beta);
            if (beta > exhausted * largest) {
                scale(v, cols, 1.0 / beta);
            } else {
                fresh_direction(right, size + 1, v, stream, coefficients, second, interrupter);
                beta = 0.0;  // the next direction is not coupled to u_j
            }
        }

        ritz = small_svd(b, m);
        const double top = ritz.values[0];
        bool accepted = true;
        for (std::int64_t k = 0; k < count && accepted; ++k) {
            const double last = ritz.left[static_cast<std::size_t>(k * m + m - 1)];
            accepted = residual_norm * std::fabs(last) <= residual_tolerance * top;
        }
        if (accepted || top == 0.0) {
            converged = true;
            break;
        }
        if (restart == restart_limit) break;

        // Thick restart: keep the leading Ritz vectors, go on from the residual direction.
        kept = kept_after_restart(count, m);
        rotate_basis(left, m, ritz.left, m, kept, scratch, interrupter);
        rotate_basis(right, m, ritz.right, m, kept, scratch, interrupter);
        std::copy(right.vector(m), right.vector(m) + cols, right.vector(kept));
        std::fill(b.begin(), b.end(), 0.0);
        for (std::int64_t k = 0; k < kept; ++k) b[static_cast<std::size_t>(k * m + k)] = ritz.values[k];
        size = kept;
    }

    rotate_basis(left, m, ritz.left, m, count, scratch, interrupter);
    rotate_basis(right, m, ritz.right, m, count, scratch, interrupter);
    out.values.assign(ritz.values.begin(), ritz.values.begin() + count);
    return out;
}

}  // namespace ostrel
