#include "ssa/ssa_decompose.hpp"

#include <algorithm>
#include <stdexcept>

#include "common/memory.hpp"
#include "ssa/solvers.hpp"
#include "ssa/trajectory.hpp"

#include <string>

namespace ostrel {
namespace {

enum class Solver { exact, fast, unknown };

// The mode names the solver, compared byte for byte.
Solver requested_solver(const std::string &speed_mode) {
    if (speed_mode == "exact") return Solver::exact;
    if (speed_mode == "fast") return Solver::fast;
    return Solver::unknown;
}

// Everything the call will hold at its peak, checked before the first page is touched. The
// "exact" path hands the matrix to NumPy, whose SVD keeps a working copy, needs a workspace of
// about four squares of the short side and returns U and Vt, which are copied once more on the
// way back; the "fast" path holds one matrix it deflates. An unknown mode is refused once the
// matrix exists, so all it can need before its error is the matrix.
void reserve_working_set(std::int64_t rows, std::int64_t cols, std::int64_t r, std::int64_t samples, Solver solver) {
    const std::int64_t matrix = checked_mul(rows, cols);
    if (solver == Solver::unknown) {
        require_working_set(checked_mul(matrix, static_cast<std::int64_t>(sizeof(double))));
        return;
    }
    const std::int64_t short_side = std::min(rows, cols);
    const std::int64_t factors = checked_mul(short_side, checked_add(rows, cols));
    const std::int64_t workspace = checked_mul(4, checked_mul(short_side, short_side));
    const std::int64_t solver_values =
        solver == Solver::fast ? matrix
                               : checked_add(checked_add(checked_mul(2, matrix), checked_mul(2, factors)), workspace);
    const std::int64_t components = checked_mul(r, samples);
    const std::int64_t values =
        checked_add(checked_add(solver_values, checked_mul(2, components)), checked_mul(8, samples));
    require_working_set(checked_mul(values, static_cast<std::int64_t>(sizeof(double))));
}

// `method` ("SSA" or "MSSA") starts the message for a mode that names no solver.
Solver checked_solver(Solver solver, const char *method) {
    if (solver == Solver::unknown)
        throw std::invalid_argument(std::string(method) + " native speed_mode must be 'exact' or 'fast'.");
    return solver;
}

ComponentSet solve(Solver solver, const Embedding &embedding, std::int64_t r, const SsaRequest &request,
                   SvdService &svd, Interrupter &interrupter) {
    if (solver == Solver::fast)
        return power_iteration_solver(embedding, r, request.power_iterations, request.seed, SimdPaths::allowed,
                                      interrupter);
    return svd_solver(svd, embedding, r, interrupter);
}

}  // namespace

SsaResult ssa_decompose(const std::vector<double> &y, const SsaRequest &request, SvdService &svd,
                        Interrupter &interrupter) {
    const std::int64_t n = static_cast<std::int64_t>(y.size());
    if (n < 4) throw std::invalid_argument("SSA requires series length >= 4.");
    if (request.window < 2 || request.window >= n)
        throw std::invalid_argument("SSA window must satisfy 2 <= window < len(y).");
    const std::int64_t window = request.window;
    const std::int64_t k = n - window + 1;
    const std::int64_t r = effective_rank(request.rank, window, k);
    // The matrix is built before the mode is looked at, so a matrix too large for the machine
    // is reported first.
    const Solver requested = requested_solver(request.speed_mode);
    reserve_working_set(window, k, r, n, requested);
    const Solver solver = checked_solver(requested, "SSA");

    Embedding embedding;
    embedding.rows = window;
    embedding.cols = k;
    embedding.fill = [&](double *out) { fill_block_trajectory(y.data(), n, 1, window, out, interrupter); };
    embedding.reconstruct = [&](const std::vector<double> &u, const std::vector<double> &v, double sigma) {
        return reconstruct_component(u.data(), window, v.data(), k, sigma, n, SimdPaths::allowed, interrupter);
    };
    ComponentSet set = solve(solver, embedding, r, request, svd, interrupter);

    const std::int64_t m = static_cast<std::int64_t>(set.components.size());
    SsaResult result;
    result.grouping = group_components(m, request.grouping, [&] {
        std::vector<const double *> series;
        for (const auto &c : set.components) series.push_back(c.data());
        // A component whose two strongest bins are within rounding of each other may get either
        // frequency, and so either group, depending on whether the processor has AVX2.
        return dominant_frequencies(series, n, request.grouping.fs, SimdPaths::allowed, interrupter);
    });
    result.trend = sum_components(result.grouping.trend, set.components, n, interrupter);
    result.season = sum_components(result.grouping.season, set.components, n, interrupter);
    result.residual = subtract_vectors(subtract_vectors(y, result.trend), result.season);
    result.n_components = m;
    result.singular_values = std::move(set.singular_values);
    result.fast = solver == Solver::fast;
    return result;
}

MssaResult mssa_decompose(const std::vector<double> &y, std::int64_t n, std::int64_t m, const SsaRequest &request,
                          SvdService &svd, Interrupter &interrupter) {
    if (n < 4) throw std::invalid_argument("MSSA requires length >= 4.");
    if (m < 2) throw std::invalid_argument("MSSA requires at least two channels.");
    if (request.window < 2 || request.window >= n)
        throw std::invalid_argument("MSSA window must satisfy 2 <= window < len(y).");
    const std::int64_t window = request.window;
    const std::int64_t k = n - window + 1;
    const std::int64_t rows = checked_mul(m, window);
    const std::int64_t r = effective_rank(request.rank, rows, k);
    const std::int64_t samples = checked_mul(n, m);
    const Solver requested = requested_solver(request.speed_mode);
    reserve_working_set(rows, k, r, samples, requested);
    const Solver solver = checked_solver(requested, "MSSA");

    Embedding embedding;
    embedding.rows = rows;
    embedding.cols = k;
    embedding.fill = [&](double *out) { fill_block_trajectory(y.data(), n, m, window, out, interrupter); };
    // Each channel's block of u, with the shared v and sigma, is averaged into that channel's
    // column; the sign was fixed on all of u, so one channel's largest lag entry decides for all.
    embedding.reconstruct = [&](const std::vector<double> &u, const std::vector<double> &v, double sigma) {
        std::vector<double> block(static_cast<std::size_t>(samples));
        for (std::int64_t c = 0; c < m; ++c) {
            const std::vector<double> column = reconstruct_component(u.data() + c * window, window, v.data(), k, sigma,
                                                                     n, SimdPaths::allowed, interrupter);
            for (std::int64_t t = 0; t < n; ++t) block[t * m + c] = column[t];
        }
        return block;
    };
    ComponentSet set = solve(solver, embedding, r, request, svd, interrupter);
    const std::int64_t count = static_cast<std::int64_t>(set.components.size());

    // Dominant frequencies of the channel means, reported on every call.
    std::vector<std::vector<double>> means(static_cast<std::size_t>(count), std::vector<double>(n));
    std::vector<const double *> series;
    for (std::int64_t q = 0; q < count; ++q) {
        const std::vector<double> &block = set.components[q];
        for (std::int64_t t = 0; t < n; ++t) {
            double s = 0.0;
            for (std::int64_t c = 0; c < m; ++c) s += block[t * m + c];
            means[q][t] = s / static_cast<double>(m);
        }
        series.push_back(means[q].data());
    }
    MssaResult result;
    // As in ssa_decompose: on a near-tie of two bins the frequency (and group) found may depend
    // on whether the processor has AVX2.
    result.dominant_frequencies = dominant_frequencies(series, n, request.grouping.fs, SimdPaths::allowed, interrupter);
    means.clear();

    result.grouping = group_components(count, request.grouping, [&] { return result.dominant_frequencies; });
    result.trend = sum_components(result.grouping.trend, set.components, samples, interrupter);
    result.season = sum_components(result.grouping.season, set.components, samples, interrupter);
    result.residual = subtract_vectors(subtract_vectors(y, result.trend), result.season);
    result.modes = std::move(set.components);
    result.singular_values = std::move(set.singular_values);
    result.effective_rank = r;
    result.fast = solver == Solver::fast;
    return result;
}

}  // namespace ostrel
