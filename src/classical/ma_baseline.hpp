// Centred moving-average trend, mean seasonal profile of a fixed period, and residual.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/buffer.hpp"
#include "common/memory.hpp"

namespace ostrel {

// Where the three per-sample results go: each of the series' length.
struct MaBaselineOutputs {
    Span<double> trend, season, residual;
};

// Hands out the three results of n samples once the call's working set is known to fit (the
// binding creates the NumPy arrays there).
using MaBaselineAllocator = std::function<MaBaselineOutputs(std::int64_t n)>;

struct MaBaselineSummary {
    std::int32_t effective_window = 1;          // the odd window actually used
    std::optional<std::int32_t> season_period;  // set only when a season was computed (p > 0)
};

// What the kernel holds at its peak on n samples: its prefix-sum block and phase sums.
KernelPlan ma_baseline_planned_bytes(std::int64_t n, std::int32_t trend_window,
                                     std::optional<std::int32_t> season_period);

// `season_period` is the already-read period, absent when the caller passed None. Checks its own
// plan with what `caller` holds (std::bad_alloc, MemoryError in Python, before any page is
// touched), then asks `allocate` for the results and writes them.
MaBaselineSummary ma_baseline_decompose(Span<const double> series, std::int32_t trend_window,
                                        std::optional<std::int32_t> season_period, const MaBaselineAllocator &allocate,
                                        const CallerHoldings &caller);

}  // namespace ostrel
