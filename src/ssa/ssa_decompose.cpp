#include "ssa/ssa_decompose.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/finite.hpp"
#include "common/memory.hpp"
#include "fft/strongest_bin.hpp"
#include "ssa/hankel_operator.hpp"
#include "ssa/lanczos_svd.hpp"
#include "ssa/solvers.hpp"
#include "ssa/trajectory.hpp"

namespace ostrel {
namespace {

enum class Mode { exact, fast, unknown };

// The mode names the solver family, compared byte for byte.
Mode requested_mode(const std::string &speed_mode) {
    if (speed_mode == "exact") return Mode::exact;
    if (speed_mode == "fast") return Mode::fast;
    return Mode::unknown;
}

// How a call computes: the solver, whether the "fast" solver works on the matrix or through FFT
// products, and whether components are averaged directly or by FFT convolution.
struct Paths {
    Mode mode = Mode::unknown;
    SsaSolver solver = SsaSolver::numpy_svd;
    bool matrix_free = false;  // the solver reads the operator's FFT products, never the matrix
    bool fft_averaging = false;
};

// The work of one real FFT of length f, in the units of one multiply-add of the dense passes
// (which stream the matrix from memory). Fitted to the measured crossover of the dense and the
// matrix-free fast solver, about L = 40 for N = 2*10^4 and for N = 2*10^5. The averaging's rule
// below (two transforms per component and channel) puts its crossover at the same windows for
// one series: L = 32 at N = 10^4 to 48 at 10^6.
double transform_work(std::int64_t f) { return 1.2 * static_cast<double>(f) * std::log2(static_cast<double>(f)); }

// Whether the Lanczos solver on the FFT products is cheaper than NumPy's dense SVD of the whole
// rows x cols matrix, for r triples of `channels` channels whose transforms have length f. Both
// costs are in milliseconds, fitted to single-threaded runs of both paths over N from 100 to
// 26,280, windows from 5 to N - 10, ranks 2 to 20 and one or three channels: the dense SVD costs
// about 3e-7 p^2 q + 1.3e-5 p q + 0.015 (p and q the short and long sides), the Lanczos solver about
// 8 m products (m basis vectors), each of channels + 1 transforms and an orthogonalisation against
// about m vectors of both sides. The rule picks the faster path to within 30 % over that range,
// and the choices it gets wrong there cost a fraction of a millisecond; on longer series the
// Lanczos solver wins by orders of magnitude wherever its basis is short beside the matrix.
bool lanczos_is_cheaper(std::int64_t channels, std::int64_t rows, std::int64_t cols, std::int64_t r, std::int64_t f) {
    const std::int64_t basis = lanczos_basis_size(rows, cols, r);
    // The basis needs room beyond the wanted triples, or a restart could not keep them all.
    if (basis <= r) return false;
    const double p = static_cast<double>(std::min(rows, cols)), q = static_cast<double>(std::max(rows, cols));
    const double m = static_cast<double>(basis);
    const double transforms =
        static_cast<double>(channels + 1) * 1.7e-7 * static_cast<double>(f) * std::log2(static_cast<double>(f));
    const double lanczos = 8.0 * m * (transforms + 1.6e-7 * m * (p + q)) + 0.03;
    const double dense = 3e-7 * p * p * q + 1.3e-5 * p * q + 0.015;
    return lanczos < dense;
}

Paths choose_paths(Mode mode, std::int64_t n, std::int64_t channels, std::int64_t window, std::int64_t cols,
                   std::int64_t r, ExactSolverChoice choice) {
    Paths paths;
    paths.mode = mode;
    if (mode == Mode::unknown) return paths;
    const std::int64_t length = HankelOperator::transform_length(n);
    const double f = transform_work(length);
    const std::int64_t rows = channels * window;
    const double matrix = static_cast<double>(rows) * static_cast<double>(cols);
    if (mode == Mode::fast) {
        paths.solver = SsaSolver::power_iteration;
        // Per sweep: two passes over the matrix, against one forward and one inverse transform per
        // channel and one more of the vector.
        paths.matrix_free = matrix > static_cast<double>(channels + 1) * f;
    } else if (choice == ExactSolverChoice::lanczos_where_it_fits
                   ? lanczos_basis_size(rows, cols, r) > r
                   : lanczos_is_cheaper(channels, rows, cols, r, length)) {
        paths.solver = SsaSolver::lanczos;
        paths.matrix_free = true;
    }
    // Per component and channel: L * K multiply-adds, against two transforms.
    paths.fft_averaging = matrix > 2.0 * static_cast<double>(channels) * f;
    return paths;
}

// Everything the call will hold at its peak, checked before the first page is touched. NumPy's
// dense SVD keeps a working copy of the matrix it is handed, needs a workspace of about four
// squares of the short side and returns U and Vt, which are copied once more on the way back; the
// dense "fast" path holds one matrix it deflates; the matrix-free ones hold the transforms of the
// channels and their vectors: the Lanczos bases, or the power iteration's accepted triples. An
// unknown mode is refused once the matrix would exist, so all it can need before its error is the
// matrix.
KernelPlan planned_bytes(std::int64_t rows, std::int64_t cols, std::int64_t r, std::int64_t n, std::int64_t channels,
                         const Paths &paths) {
    const std::int64_t matrix = checked_mul(rows, cols);
    if (paths.mode == Mode::unknown) return {checked_mul(matrix, static_cast<std::int64_t>(sizeof(double))), 0};
    const std::int64_t samples = checked_mul(n, channels);
    std::int64_t solver_values;
    if (paths.matrix_free) {
        const std::int64_t operator_values =
            HankelOperator::bytes(n, channels, HankelOperator::Use::products_and_averaging) / sizeof(double);
        const std::int64_t vectors = paths.solver == SsaSolver::lanczos
                                         ? lanczos_bytes(rows, cols, r) / static_cast<std::int64_t>(sizeof(double))
                                         : checked_mul(checked_add(r, 2), checked_add(rows, cols));
        solver_values = checked_add(operator_values, vectors);
    } else if (paths.solver == SsaSolver::numpy_svd) {
        const std::int64_t short_side = std::min(rows, cols);
        const std::int64_t factors = checked_mul(short_side, checked_add(rows, cols));
        const std::int64_t workspace = checked_mul(4, checked_mul(short_side, short_side));
        solver_values = checked_add(checked_add(checked_mul(2, matrix), checked_mul(2, factors)), workspace);
    } else {
        solver_values = matrix;
    }
    if (paths.fft_averaging && !paths.matrix_free)
        solver_values = checked_add(
            solver_values, HankelOperator::bytes(n, channels, HankelOperator::Use::averaging) / sizeof(double));
    const std::int64_t components = checked_mul(r, samples);
    const std::int64_t grouping = fft::StrongestBin::bytes(n) / sizeof(double);
    // Trend, season, the detrended series and the residual.
    const std::int64_t sums = checked_mul(4, samples);
    const std::int64_t values =
        checked_add(checked_add(checked_add(solver_values, checked_mul(2, components)), sums), grouping);
    return {checked_mul(values, static_cast<std::int64_t>(sizeof(double))), r};
}

// The largest |value| of a series known to be finite.
double largest_magnitude(Span<const double> y) {
    double largest = 0.0;
    for (double x : y) largest = std::max(largest, std::fabs(x));
    return largest;
}

// The operator behind the matrix-free products and the FFT averaging, when either is used.
std::unique_ptr<HankelOperator> hankel_operator(const Paths &paths, const double *y, std::int64_t n,
                                                std::int64_t channels, std::int64_t window, SimdPaths simd,
                                                Interrupter &interrupter) {
    if (!paths.matrix_free && !paths.fft_averaging) return nullptr;
    const HankelOperator::Use use =
        paths.matrix_free ? HankelOperator::Use::products_and_averaging : HankelOperator::Use::averaging;
    return std::make_unique<HankelOperator>(y, n, channels, window, use, simd, interrupter);
}

ComponentSet solve(const Paths &paths, HankelOperator *hankel, const Embedding &embedding, std::int64_t r,
                   double magnitude, const SsaRequest &request, SvdService &svd, SimdPaths simd,
                   Interrupter &interrupter) {
    switch (paths.solver) {
        case SsaSolver::power_iteration:
            if (paths.matrix_free)
                return matrix_free_power_iteration(*hankel, embedding, r, request.power_iterations, request.seed,
                                                   interrupter);
            return power_iteration_solver(embedding, r, request.power_iterations, request.seed, simd, interrupter);
        case SsaSolver::lanczos:
            return lanczos_solver(*hankel, embedding, r, magnitude, svd, simd, interrupter);
        case SsaSolver::numpy_svd:
            break;
    }
    return svd_solver(svd, embedding, r, interrupter);
}

// What both entry points share, after each has validated its input with its own messages:
// embedding, eigentriples, components per channel, dominant frequencies and grouping, sums and
// residual. One series is the case of one channel, with the same arithmetic as ever: its
// components are the channel's column, and its frequencies are those of the components themselves.
struct Decomposition {
    Samples trend, season, residual;
    ComponentSet set;
    std::vector<double> dominant_frequencies;  // computed when `report_frequencies` asked for them
    Grouping grouping;
    std::int64_t effective_rank = 0;
    SsaSolver solver = SsaSolver::numpy_svd;
};

Decomposition decompose_channels(Span<const double> y, std::int64_t n, std::int64_t m, const SsaRequest &request,
                                 const char *method, bool report_frequencies, const CallerHoldings &caller,
                                 SvdService &svd, SimdPaths simd, Interrupter &interrupter) {
    const std::int64_t window = request.window;
    const std::int64_t k = n - window + 1;
    const std::int64_t rows = checked_mul(m, window);
    const std::int64_t r = effective_rank(request.rank, rows, k);
    const std::int64_t samples = checked_mul(n, m);
    // The working set is checked before the mode is looked at, so a matrix too large for the
    // machine is reported first.
    const Mode mode = requested_mode(request.speed_mode);
    const Paths paths = choose_paths(mode, n, m, window, k, r, request.exact_solver);
    require_working_set(planned_bytes(rows, k, r, n, m, paths), caller);
    if (mode == Mode::unknown)
        throw std::invalid_argument(std::string(method) + " native speed_mode must be 'exact' or 'fast'.");
    // NumPy's SVD refuses a matrix holding an infinity or a NaN; so does the solver in its place,
    // which scales the matrix by the series' largest value.
    double magnitude = 0.0;
    if (paths.solver == SsaSolver::lanczos) {
        if (!all_finite(y.data, samples)) svd.not_converged();
        magnitude = largest_magnitude(y);
    }
    const std::unique_ptr<HankelOperator> hankel = hankel_operator(paths, y.data, n, m, window, simd, interrupter);

    Embedding embedding;
    embedding.rows = rows;
    embedding.cols = k;
    embedding.fill = [&](double *out) { fill_block_trajectory(y.data, n, m, window, out, interrupter); };
    // Each channel's block of u, with the shared v and sigma, is averaged into that channel's
    // column; the sign was fixed on all of u, so one channel's largest lag entry decides for all.
    embedding.reconstruct = [&](const Samples &u, const Samples &v, double sigma) {
        if (paths.fft_averaging) {
            Samples block(static_cast<std::size_t>(samples));
            hankel->average_diagonals(u.data(), v.data(), sigma, block.data(), interrupter);
            return block;
        }
        if (m == 1) return reconstruct_component(u.data(), window, v.data(), k, sigma, n, simd, interrupter);
        Samples block(static_cast<std::size_t>(samples));
        for (std::int64_t c = 0; c < m; ++c) {
            const Samples column =
                reconstruct_component(u.data() + c * window, window, v.data(), k, sigma, n, simd, interrupter);
            for (std::int64_t t = 0; t < n; ++t) block[t * m + c] = column[t];
        }
        return block;
    };

    Decomposition out;
    out.set = solve(paths, hankel.get(), embedding, r, magnitude, request, svd, simd, interrupter);
    out.solver = paths.solver;
    out.effective_rank = r;
    const std::int64_t count = static_cast<std::int64_t>(out.set.components.size());

    // The dominant frequency of each component, of its channel mean when there are several
    // channels. A component whose two strongest bins are within rounding of each other may get
    // either frequency, and so either group, depending on whether the processor has AVX2.
    const auto frequencies = [&] {
        std::vector<const double *> series;
        std::vector<Samples> means;
        if (m == 1) {
            for (const auto &c : out.set.components) series.push_back(c.data());
        } else {
            means.assign(static_cast<std::size_t>(count), Samples(static_cast<std::size_t>(n)));
            for (std::int64_t q = 0; q < count; ++q) {
                const Samples &block = out.set.components[q];
                for (std::int64_t t = 0; t < n; ++t) {
                    double s = 0.0;
                    for (std::int64_t c = 0; c < m; ++c) s += block[t * m + c];
                    means[q][t] = s / static_cast<double>(m);
                }
                series.push_back(means[q].data());
            }
        }
        return dominant_frequencies(series, n, request.grouping.fs, simd, interrupter);
    };
    if (report_frequencies) {
        out.dominant_frequencies = frequencies();
        out.grouping = group_components(count, request.grouping, [&] { return out.dominant_frequencies; });
    } else {
        out.grouping = group_components(count, request.grouping, frequencies);
    }
    out.trend = sum_components(out.grouping.trend, out.set.components, samples, interrupter);
    out.season = sum_components(out.grouping.season, out.set.components, samples, interrupter);
    const Samples detrended = subtract_vectors(y, out.trend);
    out.residual = subtract_vectors(detrended, out.season);
    return out;
}

}  // namespace

SsaPaths ssa_paths(std::int64_t n, std::int64_t channels, std::int32_t window, std::int32_t rank,
                   const std::string &speed_mode) {
    const std::int64_t cols = n - window + 1;
    const std::int64_t rows = checked_mul(channels, window);
    const Paths paths = choose_paths(requested_mode(speed_mode), n, channels, window, cols,
                                     effective_rank(rank, rows, cols), ExactSolverChoice::by_cost);
    return {paths.matrix_free, paths.fft_averaging, paths.solver};
}

KernelPlan ssa_planned_bytes(std::int64_t n, std::int64_t channels, std::int32_t window, std::int32_t rank,
                             const std::string &speed_mode) {
    const std::int64_t cols = n - window + 1;
    const std::int64_t rows = checked_mul(channels, window);
    const std::int64_t r = effective_rank(rank, rows, cols);
    const Paths paths =
        choose_paths(requested_mode(speed_mode), n, channels, window, cols, r, ExactSolverChoice::by_cost);
    return planned_bytes(rows, cols, r, n, channels, paths);
}

SsaResult ssa_decompose(Span<const double> y, const SsaRequest &request, const CallerHoldings &caller, SvdService &svd,
                        SimdPaths simd, Interrupter &interrupter) {
    const std::int64_t n = y.size;
    if (n < 4) throw std::invalid_argument("SSA requires series length >= 4.");
    if (request.window < 2 || request.window >= n)
        throw std::invalid_argument("SSA window must satisfy 2 <= window < len(y).");
    Decomposition d = decompose_channels(y, n, 1, request, "SSA", false, caller, svd, simd, interrupter);
    SsaResult result;
    result.trend = std::move(d.trend);
    result.season = std::move(d.season);
    result.residual = std::move(d.residual);
    result.n_components = static_cast<std::int64_t>(d.set.components.size());
    result.singular_values = std::move(d.set.singular_values);
    result.grouping = std::move(d.grouping);
    result.solver = d.solver;
    return result;
}

MssaResult mssa_decompose(const ChannelsArgument &channels, const SsaRequest &request, const CallerHoldings &caller,
                          SvdService &svd, SimdPaths simd, Interrupter &interrupter) {
    if (channels.ndim != 2) throw std::invalid_argument("MSSA native input must be a 2D float64 array.");
    const std::int64_t n = channels.rows, m = channels.cols;
    const Span<const double> y(channels.data, checked_mul(n, m));
    if (n < 4) throw std::invalid_argument("MSSA requires length >= 4.");
    if (m < 2) throw std::invalid_argument("MSSA requires at least two channels.");
    if (request.window < 2 || request.window >= n)
        throw std::invalid_argument("MSSA window must satisfy 2 <= window < len(y).");
    Decomposition d = decompose_channels(y, n, m, request, "MSSA", true, caller, svd, simd, interrupter);
    MssaResult result;
    result.trend = std::move(d.trend);
    result.season = std::move(d.season);
    result.residual = std::move(d.residual);
    result.modes = std::move(d.set.components);
    result.effective_rank = d.effective_rank;
    result.singular_values = std::move(d.set.singular_values);
    result.dominant_frequencies = std::move(d.dominant_frequencies);
    result.grouping = std::move(d.grouping);
    result.solver = d.solver;
    return result;
}

}  // namespace ostrel
