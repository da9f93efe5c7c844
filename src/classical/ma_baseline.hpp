// Centred moving-average trend, mean seasonal profile of a fixed period, and residual.
#pragma once

#include <cstdint>
#include <optional>

#include "common/buffer.hpp"

namespace ostrel {

// Where the three per-sample results go: each of the series' length.
struct MaBaselineOutputs {
    Span<double> trend, season, residual;
};

struct MaBaselineSummary {
    std::int32_t effective_window = 1;          // the odd window actually used
    std::optional<std::int32_t> season_period;  // set only when a season was computed (p > 0)
};

// Bytes a call on n samples holds at its peak, for the memory check made before the result
// arrays exist: those arrays, a copy of the series (the binding takes one when reading the period
// runs Python code) and the kernel's own prefix-sum block and phase sums.
std::int64_t ma_baseline_planned_bytes(std::int64_t n, std::int32_t trend_window,
                                       std::optional<std::int32_t> season_period);

// `season_period` is the already-read period, absent when the caller passed None.
MaBaselineSummary ma_baseline_decompose(Span<const double> series, std::int32_t trend_window,
                                        std::optional<std::int32_t> season_period, const MaBaselineOutputs &out);

}  // namespace ostrel
