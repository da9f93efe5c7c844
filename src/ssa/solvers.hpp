// The two eigentriple solvers shared by the single- and multichannel decompositions: a reduced
// SVD served by NumPy ("exact") and power iteration with deflation ("fast"). Both see the
// embedding through `Embedding` (its size, how to write the matrix, how to turn an eigentriple
// into a component), so one routine of each serves both entry points.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"
#include "common/svd_service.hpp"
#include "ssa/hankel_operator.hpp"

namespace ostrel {

// Elementary components in extraction order, each with the singular value it came from.
struct ComponentSet {
    std::vector<Samples> components;
    std::vector<double> singular_values;
};

struct Embedding {
    std::int64_t rows = 0, cols = 0;  // M*L and K
    // Writes the rows x cols trajectory matrix, row-major, into the buffer it is given.
    std::function<void(double *)> fill;
    // The component of one oriented eigentriple (u of `rows` values, v of `cols` values).
    std::function<Samples(const Samples &u, const Samples &v, double sigma)> reconstruct;
};

// min(max(rank, 1), rows, cols).
std::int64_t effective_rank(std::int32_t rank, std::int64_t rows, std::int64_t cols);

// Flips u and v together when the first largest-magnitude entry of u is negative.
void orient_eigenvectors(Samples &u, Samples &v);

// The "exact" solver: the leading singular triples of the reduced SVD the service answers.
ComponentSet svd_solver(SvdService &svd, const Embedding &embedding, std::int64_t r, Interrupter &interrupter);

// `simd` allows the AVX2 matrix passes when the CPU has them (they differ from the plain
// passes only in rounding); results are the same on every call with the same arguments.
ComponentSet power_iteration_solver(const Embedding &embedding, std::int64_t r, std::int32_t power_iterations,
                                    std::uint32_t seed, SimdPaths simd, Interrupter &interrupter);

// The "fast" solver without the matrix: every product A v and A^T u comes from `hankel` (an FFT
// correlation with the series), and instead of deflating a copy of the matrix each product is
// corrected by the accepted triples, (A - sum sigma_c u_c v_c^T) v = A v - sum sigma_c u_c (v_c . v),
// which is the deflated matrix's product. The deviate stream, the sweeps, sigma, the stop rule, the
// orientation and the order of extraction are those of power_iteration_solver; the results agree
// with it to rounding relative to the largest singular value. Memory O(N r) instead of O(L K).
ComponentSet matrix_free_power_iteration(HankelOperator &hankel, const Embedding &embedding, std::int64_t r,
                                         std::int32_t power_iterations, std::uint32_t seed, Interrupter &interrupter);

// The "exact" solver without the matrix: the r leading triples by thick-restart Lanczos
// bidiagonalisation on `hankel`'s FFT products (ssa/lanczos_svd.hpp), then the same skipping of
// non-finite and small values, orientation and reconstruction as svd_solver. The triples agree
// with the dense SVD's to rounding relative to the largest singular value. `magnitude` is the
// largest |value| of the series, by which the solver scales the matrix. A solver that does not
// converge raises the service's own error for it. `simd` allows the AVX2 basis passes, which
// give the same bits as the plain ones.
ComponentSet lanczos_solver(HankelOperator &hankel, const Embedding &embedding, std::int64_t r, double magnitude,
                            SvdService &svd, SimdPaths simd, Interrupter &interrupter);

}  // namespace ostrel
