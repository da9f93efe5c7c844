// Variational mode decomposition: an alternating-direction iteration on the one-sided spectrum
// of the mirror-extended series that splits it into K band-limited modes, each with its own
// centre frequency. The FFTs come from the caller through FftService (NumPy's, in the module).
#pragma once

#include <cstdint>
#include <vector>

#include "common/buffer.hpp"
#include "common/fft_service.hpp"
#include "common/interrupt.hpp"
#include "common/memory.hpp"

namespace ostrel {

struct VmdParams {
    double alpha = 0.0;     // bandwidth penalty
    double tau = 0.0;       // dual ascent step
    std::int32_t K = 1;     // number of modes; fewer than one means one
    std::int32_t DC = 0;    // non-zero pins the first centre frequency at 0
    std::int32_t init = 0;  // 1 evenly spaced, 2 random (log-uniform), otherwise all 0
    double tol = 0.0;
    std::int32_t max_iter = 500;  // at most max(max_iter, 2) - 1 iterations
    std::uint32_t seed = 42;
};

struct VmdResult {
    std::int64_t mode_count = 0;   // K' = max(K, 1)
    std::int64_t mode_length = 0;  // m, the series length rounded down to even
    Samples modes;                 // mode_count x mode_length, row k is mode k
    std::vector<double> omega;     // final centre frequencies, cycles per sample
    std::int64_t iterations = 0;
};

// The length m of each mode of a series of n samples: n rounded down to even.
std::int64_t vmd_mode_length(std::int64_t n);

// Which bins of the spectrum the iteration stores. `half_where_exact` keeps only the non-negative
// half wherever the negative one provably stays zero (vmd.cpp says when); `whole` iterates every
// bin, which gives the same bits more slowly and is how the C++ checks verify the shortcut.
enum class VmdStoredBins { half_where_exact, whole };

// What the kernel holds at its peak on n samples: the modes' spectra, the per-bin vectors, the modes
// in time, the centre frequencies and the transforms (with the service's answers); the caller's
// parts are the K' modes.
KernelPlan vmd_planned_bytes(std::int64_t n, const VmdParams &params,
                             VmdStoredBins stored = VmdStoredBins::half_where_exact);

// Checks the length, then its plan with what `caller` holds (std::bad_alloc, MemoryError in
// Python). Calls the forward transform once and the inverse once per mode, never inside the
// iteration.
VmdResult vmd_decompose(Span<const double> series, const VmdParams &params, const CallerHoldings &caller,
                        FftService &fft, Interrupter &interrupter,
                        VmdStoredBins stored = VmdStoredBins::half_where_exact);

}  // namespace ostrel
