#include "ssa/ssa_decompose.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "common/memory.hpp"
#include "fft/strongest_bin.hpp"
#include "ssa/hankel_operator.hpp"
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

// How a call computes: the solver, whether the "fast" solver works on the matrix or through FFT
// products, and whether components are averaged directly or by FFT convolution.
struct Paths {
    Solver solver = Solver::unknown;
    bool matrix_free = false;
    bool fft_averaging = false;
};

// The work of one real FFT of length f, in the units of one multiply-add of the dense passes
// (which stream the matrix from memory). Fitted to the measured crossovers: the dense and the
// matrix-free fast solver cost the same at about L = 40 for N = 2*10^4 and for N = 2*10^5, direct
// and FFT averaging at about L = 70.
double transform_work(std::int64_t f) { return 1.2 * static_cast<double>(f) * std::log2(static_cast<double>(f)); }

Paths choose_paths(Solver solver, std::int64_t n, std::int64_t channels, std::int64_t window, std::int64_t cols) {
    Paths paths;
    paths.solver = solver;
    if (solver == Solver::unknown) return paths;
    const double f = transform_work(HankelOperator::transform_length(n));
    const double matrix = static_cast<double>(channels * window) * static_cast<double>(cols);
    // Per sweep: two passes over the matrix, against one forward and one inverse transform per
    // channel and one more of the vector.
    paths.matrix_free = solver == Solver::fast && matrix > static_cast<double>(channels + 1) * f;
    // Per component and channel: L * K multiply-adds, against two transforms.
    paths.fft_averaging = matrix > 2.0 * static_cast<double>(channels) * f;
    return paths;
}

// Everything the call will hold at its peak, checked before the first page is touched. The
// "exact" path hands the matrix to NumPy, whose SVD keeps a working copy, needs a workspace of
// about four squares of the short side and returns U and Vt, which are copied once more on the
// way back; the dense "fast" path holds one matrix it deflates; the matrix-free one holds the
// transforms of the channels and the accepted triples. An unknown mode is refused once the
// matrix would exist, so all it can need before its error is the matrix.
std::int64_t planned_bytes(std::int64_t rows, std::int64_t cols, std::int64_t r, std::int64_t n, std::int64_t channels,
                           const Paths &paths) {
    const std::int64_t matrix = checked_mul(rows, cols);
    if (paths.solver == Solver::unknown) return checked_mul(matrix, static_cast<std::int64_t>(sizeof(double)));
    const std::int64_t samples = checked_mul(n, channels);
    std::int64_t solver_values;
    if (paths.solver == Solver::exact) {
        const std::int64_t short_side = std::min(rows, cols);
        const std::int64_t factors = checked_mul(short_side, checked_add(rows, cols));
        const std::int64_t workspace = checked_mul(4, checked_mul(short_side, short_side));
        solver_values = checked_add(checked_add(checked_mul(2, matrix), checked_mul(2, factors)), workspace);
    } else if (paths.matrix_free) {
        const std::int64_t operator_values =
            HankelOperator::bytes(n, channels, HankelOperator::Use::products_and_averaging) / sizeof(double);
        solver_values = checked_add(operator_values, checked_mul(checked_add(r, 2), checked_add(rows, cols)));
    } else {
        solver_values = matrix;
    }
    if (paths.fft_averaging && !paths.matrix_free)
        solver_values = checked_add(
            solver_values, HankelOperator::bytes(n, channels, HankelOperator::Use::averaging) / sizeof(double));
    const std::int64_t components = checked_mul(r, samples);
    const std::int64_t grouping = fft::StrongestBin::bytes(n) / sizeof(double);
    const std::int64_t values = checked_add(
        checked_add(checked_add(solver_values, checked_mul(2, components)), checked_mul(8, samples)), grouping);
    return checked_mul(values, static_cast<std::int64_t>(sizeof(double)));
}

// `method` ("SSA" or "MSSA") starts the message for a mode that names no solver.
Solver checked_solver(Solver solver, const char *method) {
    if (solver == Solver::unknown)
        throw std::invalid_argument(std::string(method) + " native speed_mode must be 'exact' or 'fast'.");
    return solver;
}

// The operator behind the matrix-free products and the FFT averaging, when either is used.
std::unique_ptr<HankelOperator> hankel_operator(const Paths &paths, const double *y, std::int64_t n,
                                                std::int64_t channels, std::int64_t window, Interrupter &interrupter) {
    if (!paths.matrix_free && !paths.fft_averaging) return nullptr;
    const HankelOperator::Use use =
        paths.matrix_free ? HankelOperator::Use::products_and_averaging : HankelOperator::Use::averaging;
    return std::make_unique<HankelOperator>(y, n, channels, window, use, SimdPaths::allowed, interrupter);
}

ComponentSet solve(const Paths &paths, HankelOperator *hankel, const Embedding &embedding, std::int64_t r,
                   const SsaRequest &request, SvdService &svd, Interrupter &interrupter) {
    if (paths.solver == Solver::fast && paths.matrix_free)
        return matrix_free_power_iteration(*hankel, embedding, r, request.power_iterations, request.seed, interrupter);
    if (paths.solver == Solver::fast)
        return power_iteration_solver(embedding, r, request.power_iterations, request.seed, SimdPaths::allowed,
                                      interrupter);
    return svd_solver(svd, embedding, r, interrupter);
}

}  // namespace

SsaPaths ssa_paths(std::int64_t n, std::int64_t channels, std::int32_t window, const std::string &speed_mode) {
    const Paths paths = choose_paths(requested_solver(speed_mode), n, channels, window, n - window + 1);
    return {paths.matrix_free, paths.fft_averaging};
}

std::int64_t ssa_planned_bytes(std::int64_t n, std::int64_t channels, std::int32_t window, std::int32_t rank,
                               const std::string &speed_mode) {
    const std::int64_t cols = n - window + 1;
    const std::int64_t rows = checked_mul(channels, window);
    const Paths paths = choose_paths(requested_solver(speed_mode), n, channels, window, cols);
    return planned_bytes(rows, cols, effective_rank(rank, rows, cols), n, channels, paths);
}

SsaResult ssa_decompose(Span<const double> y, const SsaRequest &request, SvdService &svd, Interrupter &interrupter) {
    const std::int64_t n = y.size;
    if (n < 4) throw std::invalid_argument("SSA requires series length >= 4.");
    if (request.window < 2 || request.window >= n)
        throw std::invalid_argument("SSA window must satisfy 2 <= window < len(y).");
    const std::int64_t window = request.window;
    const std::int64_t k = n - window + 1;
    const std::int64_t r = effective_rank(request.rank, window, k);
    // The matrix is built before the mode is looked at, so a matrix too large for the machine
    // is reported first.
    const Solver requested = requested_solver(request.speed_mode);
    const Paths paths = choose_paths(requested, n, 1, window, k);
    require_working_set(ssa_planned_bytes(n, 1, request.window, request.rank, request.speed_mode));
    const Solver solver = checked_solver(requested, "SSA");
    const std::unique_ptr<HankelOperator> hankel = hankel_operator(paths, y.data, n, 1, window, interrupter);

    Embedding embedding;
    embedding.rows = window;
    embedding.cols = k;
    embedding.fill = [&](double *out) { fill_block_trajectory(y.data, n, 1, window, out, interrupter); };
    embedding.reconstruct = [&](const std::vector<double> &u, const std::vector<double> &v, double sigma) {
        if (!paths.fft_averaging)
            return reconstruct_component(u.data(), window, v.data(), k, sigma, n, SimdPaths::allowed, interrupter);
        std::vector<double> component(static_cast<std::size_t>(n));
        hankel->average_diagonals(u.data(), v.data(), sigma, component.data(), interrupter);
        return component;
    };
    ComponentSet set = solve(paths, hankel.get(), embedding, r, request, svd, interrupter);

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
    const std::vector<double> detrended = subtract_vectors(y, result.trend);
    result.residual = subtract_vectors(detrended, result.season);
    result.n_components = m;
    result.singular_values = std::move(set.singular_values);
    result.fast = solver == Solver::fast;
    return result;
}

MssaResult mssa_decompose(Span<const double> y, std::int64_t n, std::int64_t m, const SsaRequest &request,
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
    const Paths paths = choose_paths(requested, n, m, window, k);
    require_working_set(ssa_planned_bytes(n, m, request.window, request.rank, request.speed_mode));
    const Solver solver = checked_solver(requested, "MSSA");
    const std::unique_ptr<HankelOperator> hankel = hankel_operator(paths, y.data, n, m, window, interrupter);

    Embedding embedding;
    embedding.rows = rows;
    embedding.cols = k;
    embedding.fill = [&](double *out) { fill_block_trajectory(y.data, n, m, window, out, interrupter); };
    // Each channel's block of u, with the shared v and sigma, is averaged into that channel's
    // column; the sign was fixed on all of u, so one channel's largest lag entry decides for all.
    embedding.reconstruct = [&](const std::vector<double> &u, const std::vector<double> &v, double sigma) {
        std::vector<double> block(static_cast<std::size_t>(samples));
        if (paths.fft_averaging) {
            hankel->average_diagonals(u.data(), v.data(), sigma, block.data(), interrupter);
            return block;
        }
        for (std::int64_t c = 0; c < m; ++c) {
            const std::vector<double> column = reconstruct_component(u.data() + c * window, window, v.data(), k, sigma,
                                                                     n, SimdPaths::allowed, interrupter);
            for (std::int64_t t = 0; t < n; ++t) block[t * m + c] = column[t];
        }
        return block;
    };
    ComponentSet set = solve(paths, hankel.get(), embedding, r, request, svd, interrupter);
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
    const std::vector<double> detrended = subtract_vectors(y, result.trend);
    result.residual = subtract_vectors(detrended, result.season);
    result.modes = std::move(set.components);
    result.singular_values = std::move(set.singular_values);
    result.effective_rank = r;
    result.fast = solver == Solver::fast;
    return result;
}

}  // namespace ostrel
