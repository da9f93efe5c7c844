#include "classical/std_decompose.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "classical/dft_power.hpp"

namespace ostrel {

std::string normalise_std_variant(const std::string &variant) {
    std::string upper = variant;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper != "STD" && upper != "STDR")
        throw std::invalid_argument("STD native kernel variant must be 'STD' or 'STDR'.");
    return upper;
}

std::int32_t estimate_period(const std::vector<double> &x, std::int32_t max_period_search,
                             Interrupter &interrupter) {
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const std::int64_t best_bin = strongest_dft_bin(x, interrupter);
    const double frequency = best_bin > 0 ? static_cast<double>(best_bin) / static_cast<double>(n) : 0.0;
    if (frequency <= 1e-12) {
        // Every bin power was NaN: the series holds a NaN or an infinity.
        const std::int64_t quarter = std::max<std::int64_t>(2, n / 4);
        return static_cast<std::int32_t>(std::max<std::int64_t>(2, std::min<std::int64_t>(quarter, max_period_search)));
    }
    // std::round rounds halves away from zero, so N/j = 12.5 gives 13.
    const std::int64_t rounded = static_cast<std::int64_t>(std::round(1.0 / frequency));
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(2, std::min<std::int64_t>({static_cast<std::int64_t>(max_period_search), rounded, n})));
}

namespace {

struct Cycle {
    std::int64_t start, end;
};

}  // namespace

StdResult std_decompose(const std::vector<double> &x, std::optional<std::int32_t> period,
                        const std::string &variant, std::int32_t max_period_search, double eps,
                        Interrupter &interrupter) {
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    StdResult result;
    result.method = variant + "_NATIVE";
    if (n == 0) return result;  // all vectors empty, period 0, no cycles, no average shape

    std::int64_t requested;
    if (period)
        requested = *period;
    else if (n < 4)
        requested = n;
    else
        requested = estimate_period(x, max_period_search, interrupter);
    const std::int64_t p = std::max<std::int64_t>(1, std::min<std::int64_t>(requested, n));

    result.trend.assign(n, 0.0);
    result.dispersion.assign(n, 0.0);
    result.seasonal_shape.assign(n, 0.0);
    result.season.assign(n, 0.0);
    result.residual.assign(n, 0.0);

    std::vector<Cycle> cycles;
    cycles.reserve(static_cast<std::size_t>((n + p - 1) / p));
    std::vector<double> centred(static_cast<std::size_t>(p));
    for (std::int64_t s = 0; s < n; s += p) {
        const std::int64_t e = std::min(s + p, n);
        const std::int64_t len = e - s;
        double sum = 0.0;
        for (std::int64_t t = s; t < e; ++t) sum += x[t];
        const double mean = sum / static_cast<double>(len);
        double squares = 0.0;
        for (std::int64_t i = 0; i < len; ++i) {
            centred[i] = x[s + i] - mean;
            squares += centred[i] * centred[i];
        }
        const double d = std::sqrt(squares);
        // `d > eps` is false for a NaN d as well, so a cycle holding a NaN counts as flat.
        const bool flat = !(d > eps);
        const double disp = flat ? 0.0 : d;
        for (std::int64_t i = 0; i < len; ++i) {
            const double shape = flat ? 0.0 : centred[i] / d;
            result.trend[s + i] = mean;
            result.dispersion[s + i] = disp;
            result.seasonal_shape[s + i] = shape;
            result.season[s + i] = shape * disp;
        }
        cycles.push_back({s, e});
    }

    if (variant == "STDR") {
        // The per-cycle shapes are exactly the seasonal_shape values, read back cycle by cycle.
        std::vector<double> average(static_cast<std::size_t>(p), 0.0);
        std::vector<double> count(static_cast<std::size_t>(p), 0.0);
        for (const Cycle &c : cycles)
            for (std::int64_t t = c.start; t < c.end; ++t) {
                average[t - c.start] += result.seasonal_shape[t];
                count[t - c.start] += 1.0;
            }
        for (std::int64_t i = 0; i < p; ++i)
            if (count[i] > 0.0) average[i] /= count[i];
        for (const Cycle &c : cycles)
            for (std::int64_t t = c.start; t < c.end; ++t) {
                result.seasonal_shape[t] = average[t - c.start];
                result.season[t] = result.dispersion[t] * average[t - c.start];
            }
        result.average_seasonal_shape = std::move(average);
    }

    for (std::int64_t t = 0; t < n; ++t) result.residual[t] = (x[t] - result.trend[t]) - result.season[t];
    result.period = static_cast<std::int32_t>(p);
    result.n_cycles = static_cast<std::int64_t>(cycles.size());
    result.incomplete_cycle = n % p != 0;
    return result;
}

}  // namespace ostrel
