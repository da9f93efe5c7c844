// Singular spectrum analysis of one series (ssa_decompose) and of several channels analysed
// together (mssa_decompose): embedding, eigentriples, grouping, trend/season/residual.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/memory.hpp"
#include "common/simd.hpp"
#include "common/svd_service.hpp"
#include "ssa/grouping.hpp"

namespace ostrel {

// Which solver "exact" runs: the cheaper by the cost rule (every call from Python), or the Lanczos
// solver wherever its basis fits in the matrix, so that the native checks can hold it to the dense
// SVD on sizes the rule gives to NumPy.
enum class ExactSolverChoice { by_cost, lanczos_where_it_fits };

struct SsaRequest {
    std::int32_t window = 0;
    std::int32_t rank = 0;
    GroupingRequest grouping;
    std::string speed_mode;  // "exact" or "fast", compared byte for byte
    std::int32_t power_iterations = 12;
    std::uint32_t seed = 42;
    ExactSolverChoice exact_solver = ExactSolverChoice::by_cost;
};

// The solver that computed a call's eigentriples: NumPy's dense SVD or the Lanczos solver on the
// FFT products for "exact", power iteration (on the matrix or on the FFT products) for "fast".
enum class SsaSolver { numpy_svd, lanczos, power_iteration };

struct SsaResult {
    Samples trend, season, residual;
    std::int64_t n_components = 0;
    std::vector<double> singular_values;
    Grouping grouping;
    SsaSolver solver = SsaSolver::numpy_svd;
};

// The paths a call on n samples of `channels` channels takes, chosen from the sizes and the rank
// alone (2 <= window < n): the solver, whether it works through FFT products rather than on the
// trajectory matrix, and whether components are averaged by FFT convolution rather than directly.
struct SsaPaths {
    bool matrix_free = false;
    bool fft_averaging = false;
    SsaSolver solver = SsaSolver::numpy_svd;
};
SsaPaths ssa_paths(std::int64_t n, std::int64_t channels, std::int32_t window, std::int32_t rank,
                   const std::string &speed_mode);

// What such a call (ssa_decompose for one channel, mssa_decompose for more) holds at its peak, for
// the memory check it makes before allocating: what its solver holds on the paths above (NumPy's
// SVD included), its components twice, four vectors of the samples (trend, season, the detrended
// series, the residual) and the grouping's transform; the caller's parts are the r components.
// A mode that names no solver plans the trajectory matrix alone, which exists before the mode is
// refused.
KernelPlan ssa_planned_bytes(std::int64_t n, std::int64_t channels, std::int32_t window, std::int32_t rank,
                             const std::string &speed_mode);

// Raises std::invalid_argument with the SSA messages (length, window, speed_mode, in that order),
// then checks its plan with what `caller` holds (std::bad_alloc, MemoryError in Python). `simd`
// allows the SIMD paths of every pass the call runs (the binding allows them; a native check may
// run the plain twins).
SsaResult ssa_decompose(Span<const double> y, const SsaRequest &request, const CallerHoldings &caller, SvdService &svd,
                        SimdPaths simd, Interrupter &interrupter);

struct MssaResult {
    // N x M row-major (time by channel).
    Samples trend, season, residual;
    // The accepted components, each an N x M row-major block.
    std::vector<Samples> modes;
    std::int64_t effective_rank = 0;
    std::vector<double> singular_values, dominant_frequencies;
    Grouping grouping;
    SsaSolver solver = SsaSolver::numpy_svd;
};

// The input as the binding received it: its dimensionality and, for two dimensions, its N rows
// (time) and M columns (channels), the values row-major.
struct ChannelsArgument {
    std::int64_t ndim = 2;
    std::int64_t rows = 0, cols = 0;
    const double *data = nullptr;
};

// Raises std::invalid_argument with the MSSA messages (2-D, length, channels, window, speed_mode,
// in that order), then checks its plan as ssa_decompose does; `simd` as for ssa_decompose.
MssaResult mssa_decompose(const ChannelsArgument &y, const SsaRequest &request, const CallerHoldings &caller,
                          SvdService &svd, SimdPaths simd, Interrupter &interrupter);

}  // namespace ostrel
