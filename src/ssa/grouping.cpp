/*
 * Splits component indices into a trend list and a season list, and sums the blocks such a list
 * names. Three rules are tried in turn: lists given in the request, fixed positions when no period
 * is available, and otherwise each component's dominant frequency compared with that of the
 * period. Callbacks run only once the earlier rules have left the split open.
 */
#include "ssa/grouping.hpp"

#include <algorithm>
#include <cmath>

#include "fft/strongest_bin.hpp"

namespace ostrel {
namespace {

double bin_frequency(std::int64_t bin, double fs, std::int64_t n) {
    return (static_cast<double>(bin) * fs) / static_cast<double>(n);
}

}  // namespace

std::vector<double> dominant_frequencies(const std::vector<const double *> &series, std::int64_t n, double fs,
                                         SimdPaths simd, Interrupter &interrupter) {
    std::vector<double> out(series.size(), 0.0);
    // The negated test also rejects a NaN fs, which fs <= 0.0 would let through.
    if (!(fs > 0.0) || n < 4 || series.empty()) return out;
    fft::StrongestBin strongest(n, simd, interrupter);
    for (std::size_t s = 0; s < series.size(); ++s) {
        const std::int64_t bin = strongest.of(series[s], interrupter);
        if (bin > 0) out[s] = bin_frequency(bin, fs, n);
    }
    return out;
}

Grouping group_components(std::int64_t n_components, const GroupingRequest &request,
                          const std::function<std::vector<double>()> &frequencies) {
    Grouping g{request.trend_components, request.season_components};
    if (!g.season.empty() || !g.trend.empty()) return g;  // the caller's lists win as given

    const std::optional<double> period = request.primary_period ? request.primary_period() : std::nullopt;
    if (!period) {
        if (n_components >= 1) g.trend.push_back(0);
        if (n_components >= 2) g.trend.push_back(1);
        if (n_components >= 3) g.season.push_back(2);
        if (n_components >= 4) g.season.push_back(3);
        return g;
    }

    const double f0 = *period > 0.0 ? 1.0 / *period : 0.0;
    // A period of 12 gives f0 = 0.0833 and a threshold of 0.0208; with a tolerance ratio of 0.25,
    // the season then spans about 0.0625 to 0.1042. A period that is not positive gives f0 = 0,
    // which leaves only the trend test below.
    double threshold = f0 > 0.0 ? 0.25 * f0 : 0.05;
    if (request.trend_freq_threshold)
        if (const std::optional<double> given = request.trend_freq_threshold()) threshold = *given;
    // Returning here, after both readers have run, keeps their errors visible even with no
    // components, and keeps the fallback below from listing a component 0 that does not exist.
    if (n_components == 0) return g;
    threshold = std::max(threshold, 1e-8);
    const double tolerance = std::max(f0 * request.season_freq_tol_ratio, 1e-8);

    const std::vector<double> f = frequencies();
    for (std::int64_t c = 0; c < n_components; ++c) {
        if (f[c] <= threshold)
            g.trend.push_back(static_cast<std::int32_t>(c));
        else if (f0 > 0.0 && std::fabs(f[c] - f0) <= tolerance)
            g.season.push_back(static_cast<std::int32_t>(c));
    }
    // Both fallbacks look only at the trend list, so component 0 may end up in both groups.
    if (g.trend.empty()) g.trend.push_back(0);
    if (g.season.empty()) {
        for (std::int64_t c = 0; c < n_components; ++c) {
            if (std::find(g.trend.begin(), g.trend.end(), c) == g.trend.end()) {
                g.season.push_back(static_cast<std::int32_t>(c));
                break;
            }
        }
    }
    return g;
}

Samples sum_components(const std::vector<std::int32_t> &indices, const std::vector<Samples> &blocks,
                       std::int64_t length, Interrupter &interrupter) {
    Samples s(static_cast<std::size_t>(length), 0.0);
    // A caller's list may repeat an index any number of times, each adding the block again.
    for (const std::int32_t idx : indices) {
        // Counted before the range check, so a long list of skipped indices still reports
        // progress.
        interrupter.progress(1);
        if (idx < 0 || static_cast<std::size_t>(idx) >= blocks.size()) continue;
        const Samples &block = blocks[static_cast<std::size_t>(idx)];
        for (std::int64_t t = 0; t < length; ++t) s[t] += block[t];
        interrupter.progress(length);
    }
    return s;
}

}  // namespace ostrel
