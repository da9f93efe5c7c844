#include "classical/ma_baseline.hpp"

#include <algorithm>
#include <vector>

namespace ostrel {
namespace {

// trend[k] = (P[hi] - P[lo]) / window with P the running prefix sums of x, hi = min(k + half + 1, N)
// and lo = max(k - half, 0): the divisor is always the full window, so near the ends the series
// acts as zero-padded. The prefix sums are produced once, in order, exactly as a full prefix
// array would hold them, but only those the current block of windows needs are kept. The cost
// per sample does not grow with the window, and the division loop over a block's interior has
// no clamping, so it runs in vector registers.
void centred_moving_average(Span<const double> x, std::int64_t half, double window, Span<double> trend) {
    const std::int64_t n = x.size;
    constexpr std::int64_t block = 4096;
    Samples prefix(static_cast<std::size_t>(std::min(block + 2 * half + 2, n + 1)));  // P[first..last]
    std::int64_t first = 0, last = 0;
    prefix[0] = 0.0;
    for (std::int64_t k0 = 0; k0 < n; k0 += block) {
        const std::int64_t k1 = std::min(k0 + block, n);
        const std::int64_t needed_first = std::max<std::int64_t>(k0 - half, 0);
        const std::int64_t needed_last = std::min(k1 + half, n);
        if (needed_first > first) {
            std::copy(prefix.begin() + (needed_first - first), prefix.begin() + (last - first) + 1, prefix.begin());
            first = needed_first;
        }
        for (; last < needed_last; ++last) prefix[last + 1 - first] = prefix[last - first] + x[last];

        const double *p = prefix.data();
        auto clamped = [&](std::int64_t k) {
            const std::int64_t hi = std::min(k + half + 1, n), lo = std::max<std::int64_t>(k - half, 0);
            trend[k] = (p[hi - first] - p[lo - first]) / window;
        };
        const std::int64_t interior_begin = std::min(std::max(k0, half), k1);
        const std::int64_t interior_end = std::max(interior_begin, std::min(k1, n - half - 1));
        for (std::int64_t k = k0; k < interior_begin; ++k) clamped(k);
        const double *upper = p + (half + 1 - first), *lower = p - (half + first);
        double *out = trend.data;
        for (std::int64_t k = interior_begin; k < interior_end; ++k) out[k] = (upper[k] - lower[k]) / window;
        for (std::int64_t k = interior_end; k < k1; ++k) clamped(k);
    }
}

// Mean detrended value per phase, centred to zero mean over the whole series. Only min(p, N)
// phases can hold a sample, so no more sums are kept than that, however large the period.
// Walking the series one period at a time gives every phase its own running sum, kept in the
// order of the samples, and lets the loops over a period run in vector registers. The one
// long chain of additions, the left-to-right sum of the season, also writes the uncentred
// season, so those stores cost nothing beside the chain's latency.
void season_and_residual(Span<const double> x, Span<const double> trend, std::int64_t period,
                         const MaBaselineOutputs &out) {
    const std::int64_t n = x.size;
    const std::int64_t phases = std::min(period, n);
    std::vector<double> sums(static_cast<std::size_t>(phases), 0.0);
    double *__restrict profile = sums.data();
    const double *__restrict xs = x.data;
    const double *__restrict ts = trend.data;
    double *__restrict season = out.season.data;
    double *__restrict residual = out.residual.data;

    // residual holds the detrended series until the season is known.
    for (std::int64_t i = 0; i < n; i += phases) {
        const std::int64_t count = std::min(phases, n - i);
        for (std::int64_t q = 0; q < count; ++q) {
            const double detrended = xs[i + q] - ts[i + q];
            residual[i + q] = detrended;
            profile[q] += detrended;
        }
    }
    // Phase q holds every sample i = q, q + period, ... below N.
    for (std::int64_t q = 0; q < phases; ++q)
        profile[q] /= static_cast<double>(n / period + (q < n % period ? 1 : 0));
    double total = 0.0;
    for (std::int64_t i = 0; i < n; i += phases) {
        const std::int64_t count = std::min(phases, n - i);
        for (std::int64_t q = 0; q < count; ++q) {
            total += profile[q];
            season[i + q] = profile[q];
        }
    }
    const double mean = n > 0 ? total / static_cast<double>(n) : 0.0;
    for (std::int64_t j = 0; j < n; ++j) {
        season[j] -= mean;
        residual[j] -= season[j];
    }
}

}  // namespace

MaBaselineSummary ma_baseline_decompose(Span<const double> x, std::int32_t trend_window,
                                        std::optional<std::int32_t> season_period, const MaBaselineOutputs &out) {
    const std::int64_t n = x.size;
    const std::int32_t h = trend_window >= 2 ? trend_window : 1;
    MaBaselineSummary summary;
    summary.effective_window = h | 1;

    if (trend_window <= 1)
        std::copy(x.begin(), x.end(), out.trend.begin());
    else
        centred_moving_average(x, h / 2, static_cast<double>(summary.effective_window), out.trend);

    if (season_period && *season_period > 0) {
        summary.season_period = *season_period;
        season_and_residual(x, out.trend, *season_period, out);
    } else {
        for (std::int64_t k = 0; k < n; ++k) {
            out.season[k] = 0.0;
            out.residual[k] = (x[k] - out.trend[k]) - 0.0;
        }
    }
    return summary;
}

}  // namespace ostrel
