// Centred moving-average trend, mean seasonal profile of a fixed period, and residual.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

struct MaBaselineResult {
    std::vector<double> trend, season, residual;
    std::int32_t effective_window = 1;         // the odd window actually used
    std::optional<std::int32_t> season_period;  // set only when a season was computed (p > 0)
};

// `season_period` is the already-read period, absent when the caller passed None.
MaBaselineResult ma_baseline_decompose(const std::vector<double> &series, std::int32_t trend_window,
                                       std::optional<std::int32_t> season_period);

}  // namespace ostrel
