#include "classical/ma_baseline.hpp"

#include <algorithm>

#include "classical/repeated_sum.hpp"
#include "common/memory.hpp"

namespace ostrel {
namespace {

constexpr std::int64_t block = 2048;
constexpr std::int64_t stretch = 64;

// P[first..last] for one block of windows of half-width `half`.
std::int64_t prefix_block_size(std::int64_t half, std::int64_t n) { return std::min(block + 2 * half + 2, n + 1); }

// Only min(p, N) phases can hold a sample, so no more sums are kept than that, however large p.
std::int64_t phase_count(std::int64_t period, std::int64_t n) { return std::min(period, n); }

// trend[k] = (P[hi] - P[lo]) / window with P the running prefix sums of x, hi = min(k + half + 1, N)
// and lo = max(k - half, 0): the divisor is always the full window, so near the ends the series
// acts as zero-padded. The prefix sums are produced once, in order, exactly as a full prefix
// array would hold them, but only those the current block of windows needs are kept. The cost
// per sample does not grow with the window. Over a block's interior the prefix sums are extended
// and the windows divided stretch by short stretch: the running sum is a chain of dependent
// additions that leaves the divider idle, and with short stretches the processor overlaps one
// stretch's chain with the previous stretch's vector divisions. `finished(k0, k1)` runs after
// each block, while that part of x and of the trend is still in cache.
template <typename BlockDone>
void centred_moving_average(Span<const double> x, std::int64_t half, double window, Span<double> trend,
                            BlockDone &&finished) {
    const std::int64_t n = x.size;
    Samples prefix(static_cast<std::size_t>(prefix_block_size(half, n)));  // P[first..last]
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
        double *p = prefix.data();
        auto extend_to = [&](std::int64_t target) {
            for (; last < target; ++last) p[last + 1 - first] = p[last - first] + x[last];
        };
        auto clamped = [&](std::int64_t k) {
            const std::int64_t hi = std::min(k + half + 1, n), lo = std::max<std::int64_t>(k - half, 0);
            trend[k] = (p[hi - first] - p[lo - first]) / window;
        };
        const std::int64_t interior_begin = std::min(std::max(k0, half), k1);
        const std::int64_t interior_end = std::max(interior_begin, std::min(k1, n - half - 1));
        extend_to(std::min(interior_begin + half, n));
        for (std::int64_t k = k0; k < interior_begin; ++k) clamped(k);
        if (interior_begin < interior_end) {
            // Entering with last = interior_begin + half: each step adds P[k + half + 1].
            const double *ahead = x.data + half;
            double *upper = p + (half + 1 - first);
            const double *lower = p - (half + first);
            double *out = trend.data;
            double running = p[last - first];
            for (std::int64_t s0 = interior_begin; s0 < interior_end; s0 += stretch) {
                const std::int64_t s1 = std::min(s0 + stretch, interior_end);
                for (std::int64_t k = s0; k < s1; ++k) {
                    running += ahead[k];
                    upper[k] = running;
                }
                for (std::int64_t k = s0; k < s1; ++k) out[k] = (upper[k] - lower[k]) / window;
            }
            last = interior_end + half;
        }
        extend_to(needed_last);
        for (std::int64_t k = interior_end; k < k1; ++k) clamped(k);
        finished(k0, k1);
    }
}

// The trend of a window of one sample is the series itself.
template <typename BlockDone>
void copied_trend(Span<const double> x, Span<double> trend, BlockDone &&finished) {
    for (std::int64_t k0 = 0; k0 < x.size; k0 += block) {
        const std::int64_t k1 = std::min(k0 + block, x.size);
        std::copy(x.data + k0, x.data + k1, trend.data + k0);
        finished(k0, k1);
    }
}

template <typename BlockDone>
void trend_by_blocks(Span<const double> x, std::int32_t trend_window, std::int32_t effective_window, Span<double> trend,
                     BlockDone &&finished) {
    if (trend_window <= 1)
        copied_trend(x, trend, finished);
    else
        centred_moving_average(x, trend_window / 2, static_cast<double>(effective_window), trend, finished);
}

// Per-phase sums of the detrended series, kept in sample order per phase. Blocks arrive in order,
// so the phase of a block's first sample follows from the previous block. Walking a stretch one
// period at a time gives every phase its own running sum and lets the loop over a period run in
// vector registers. The detrended values are parked in `residual` until the season is known.
class PhaseSums {
public:
    PhaseSums(std::int64_t phases, Span<const double> x, Span<const double> trend, Span<double> residual)
        : sums_(static_cast<std::size_t>(phases), 0.0), phases_(phases), x_(x), trend_(trend), residual_(residual) {}

    void add(std::int64_t k0, std::int64_t k1) {
        const double *__restrict xs = x_.data;
        const double *__restrict ts = trend_.data;
        double *__restrict detrended = residual_.data;
        double *__restrict sums = sums_.data();
        std::int64_t i = k0;
        while (i < k1) {
            const std::int64_t count = std::min(phases_ - phase_, k1 - i);
            double *__restrict at = sums + phase_;
            for (std::int64_t q = 0; q < count; ++q) {
                const double d = xs[i + q] - ts[i + q];
                detrended[i + q] = d;
                at[q] += d;
            }
            i += count;
            phase_ += count;
            if (phase_ == phases_) phase_ = 0;
        }
    }

    Samples &sums() { return sums_; }

private:
    Samples sums_;
    std::int64_t phases_;
    std::int64_t phase_ = 0;
    Span<const double> x_, trend_;
    Span<double> residual_;
};

// Mean detrended value per phase, centred to zero mean over the whole series; `out.residual`
// holds the detrended series on entry. Only min(p, N) phases can hold a sample, so no more sums
// are kept than that, however large the period.
void finish_season(Samples &profile, std::int64_t n, std::int64_t period, const MaBaselineOutputs &out) {
    const std::int64_t phases = static_cast<std::int64_t>(profile.size());
    // Phase q holds every sample i = q, q + period, ... below N.
    for (std::int64_t q = 0; q < phases; ++q) profile[q] /= static_cast<double>(n / period + (q < n % period ? 1 : 0));
    // The season's sum, left to right, depends on the profile alone.
    const double total = repeated_sum(profile.data(), phases, n);
    const double mean = n > 0 ? total / static_cast<double>(n) : 0.0;
    const double *__restrict means = profile.data();
    double *__restrict season = out.season.data;
    double *__restrict residual = out.residual.data;
    for (std::int64_t i = 0; i < n; i += phases) {
        const std::int64_t count = std::min(phases, n - i);
        for (std::int64_t q = 0; q < count; ++q) {
            season[i + q] = means[q] - mean;
            residual[i + q] -= season[i + q];
        }
    }
}

}  // namespace

KernelPlan ma_baseline_planned_bytes(std::int64_t n, std::int32_t trend_window,
                                     std::optional<std::int32_t> season_period) {
    const std::int64_t prefix_block = trend_window <= 1 ? 0 : prefix_block_size(trend_window / 2, n);
    const std::int64_t phase_sums = season_period && *season_period > 0 ? phase_count(*season_period, n) : 0;
    return {checked_mul(checked_add(prefix_block, phase_sums), static_cast<std::int64_t>(sizeof(double))), 0};
}

MaBaselineSummary ma_baseline_decompose(Span<const double> x, std::int32_t trend_window,
                                        std::optional<std::int32_t> season_period, const MaBaselineAllocator &allocate,
                                        const CallerHoldings &caller) {
    const std::int64_t n = x.size;
    require_working_set(ma_baseline_planned_bytes(n, trend_window, season_period), caller);
    const MaBaselineOutputs out = allocate(n);
    const std::int32_t h = trend_window >= 2 ? trend_window : 1;
    MaBaselineSummary summary;
    summary.effective_window = h | 1;
    const Span<const double> trend(out.trend.data, n);

    if (season_period && *season_period > 0) {
        summary.season_period = *season_period;
        PhaseSums sums(phase_count(*season_period, n), x, trend, out.residual);
        trend_by_blocks(x, trend_window, summary.effective_window, out.trend,
                        [&](std::int64_t k0, std::int64_t k1) { sums.add(k0, k1); });
        finish_season(sums.sums(), n, *season_period, out);
    } else {
        trend_by_blocks(x, trend_window, summary.effective_window, out.trend, [&](std::int64_t k0, std::int64_t k1) {
            // (input - trend) - 0.0 is input - trend for every value, -0.0 and NaN included.
            for (std::int64_t k = k0; k < k1; ++k) {
                out.season[k] = 0.0;
                out.residual[k] = x[k] - out.trend[k];
            }
        });
    }
    return summary;
}

}  // namespace ostrel
