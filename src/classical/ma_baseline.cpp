#include "classical/ma_baseline.hpp"

#include <algorithm>

namespace ostrel {
namespace {

// Window sums are differences of prefix sums, so the cost per sample does not grow with the
// window. The divisor is always the full window: near the ends the series acts as zero-padded.
std::vector<double> centred_moving_average(const std::vector<double> &x, std::int64_t half, double window) {
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    std::vector<double> prefix(static_cast<std::size_t>(n) + 1);
    prefix[0] = 0.0;
    for (std::int64_t j = 0; j < n; ++j) prefix[j + 1] = prefix[j] + x[j];
    std::vector<double> trend(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t lo = std::max<std::int64_t>(k - half, 0);
        const std::int64_t hi = std::min<std::int64_t>(k + half + 1, n);
        trend[k] = (prefix[hi] - prefix[lo]) / window;
    }
    return trend;
}

// Mean detrended value per phase, centred to zero mean over the whole series. Only min(p, N)
// phases can hold a sample, so no more sums are kept than that, however large the period.
std::vector<double> phase_mean_profile(const std::vector<double> &detrended, std::int64_t period) {
    const std::int64_t n = static_cast<std::int64_t>(detrended.size());
    const std::int64_t phases = std::min(period, n);
    std::vector<double> sums(static_cast<std::size_t>(phases), 0.0);
    std::vector<std::int64_t> counts(static_cast<std::size_t>(phases), 0);
    // A wrapping phase counter replaces i mod p, which would cost a division per sample.
    for (std::int64_t i = 0, phase = 0; i < n; ++i) {
        sums[phase] += detrended[i];
        counts[phase] += 1;
        if (++phase == period) phase = 0;
    }
    std::vector<double> season(static_cast<std::size_t>(n), 0.0);
    for (std::int64_t j = 0, phase = 0; j < n; ++j) {
        if (counts[phase] > 0) season[j] = sums[phase] / static_cast<double>(counts[phase]);
        if (++phase == period) phase = 0;
    }
    double total = 0.0;
    for (double v : season) total += v;
    const double mean = n > 0 ? total / static_cast<double>(n) : 0.0;
    for (double &v : season) v -= mean;
    return season;
}

}  // namespace

MaBaselineResult ma_baseline_decompose(const std::vector<double> &x, std::int32_t trend_window,
                                       std::optional<std::int32_t> season_period) {
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const std::int32_t h = trend_window >= 2 ? trend_window : 1;
    MaBaselineResult result;
    result.effective_window = h | 1;
    const std::int64_t half = h / 2;

    if (trend_window <= 1)
        result.trend = x;
    else
        result.trend = centred_moving_average(x, half, static_cast<double>(result.effective_window));

    std::vector<double> detrended(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) detrended[k] = x[k] - result.trend[k];

    if (season_period && *season_period > 0) {
        result.season_period = *season_period;
        result.season = phase_mean_profile(detrended, *season_period);
    } else {
        result.season.assign(static_cast<std::size_t>(n), 0.0);
    }

    result.residual.resize(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) result.residual[k] = detrended[k] - result.season[k];
    return result;
}

}  // namespace ostrel
