#include "classical/std_decompose.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/memory.hpp"
#include "fft/strongest_bin.hpp"

namespace ostrel {

std::string normalise_std_variant(const std::string &variant) {
    std::string upper = variant;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper != "STD" && upper != "STDR")
        throw std::invalid_argument("STD native kernel variant must be 'STD' or 'STDR'.");
    return upper;
}

std::int32_t estimate_period(Span<const double> x, std::int32_t max_period_search, SimdPaths simd,
                             Interrupter &interrupter) {
    const std::int64_t n = x.size;
    // Bin powers within rounding of each other may be ordered differently by the direct sum and
    // the FFT, and by the direct sum's four-lane and plain paths, so on such series the period
    // found can depend on the length and on whether the processor has AVX2.
    fft::StrongestBin strongest(n, simd, interrupter);
    const std::int64_t best_bin = strongest.of(x.data, interrupter);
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

// Mean, dispersion and shape of one cycle [s, e), written straight into the outputs.
void describe_cycle(Span<const double> x, std::int64_t s, std::int64_t e, double eps, const StdOutputs &out) {
    const std::int64_t len = e - s;
    double sum = 0.0;
    for (std::int64_t t = s; t < e; ++t) sum += x[t];
    const double mean = sum / static_cast<double>(len);
    double squares = 0.0;
    for (std::int64_t t = s; t < e; ++t) {
        const double c = x[t] - mean;
        squares += c * c;
    }
    const double d = std::sqrt(squares);
    // `d > eps` is false for a NaN d as well, so a cycle holding a NaN counts as flat.
    if (d > eps) {
        for (std::int64_t t = s; t < e; ++t) {
            const double shape = (x[t] - mean) / d;
            out.trend[t] = mean;
            out.dispersion[t] = d;
            out.seasonal_shape[t] = shape;
            out.season[t] = shape * d;
        }
    } else {
        for (std::int64_t t = s; t < e; ++t) {
            out.trend[t] = mean;
            out.dispersion[t] = 0.0;
            out.seasonal_shape[t] = 0.0;
            out.season[t] = 0.0;
        }
    }
}

// Replaces every cycle's shape by the shape averaged position by position over all cycles.
std::vector<double> apply_average_shape(std::int64_t n, std::int64_t p, const StdOutputs &out) {
    std::vector<double> average(static_cast<std::size_t>(p), 0.0);
    for (std::int64_t s = 0; s < n; s += p)
        for (std::int64_t t = s; t < std::min(s + p, n); ++t) average[t - s] += out.seasonal_shape[t];
    // Every cycle but the last is complete, so position i was seen by all cycles or all but one.
    const std::int64_t cycles = (n + p - 1) / p;
    const std::int64_t last_length = n - (cycles - 1) * p;
    for (std::int64_t i = 0; i < p; ++i) {
        const std::int64_t count = i < last_length ? cycles : cycles - 1;
        if (count > 0) average[i] /= static_cast<double>(count);
    }
    for (std::int64_t s = 0; s < n; s += p)
        for (std::int64_t t = s; t < std::min(s + p, n); ++t) {
            out.seasonal_shape[t] = average[t - s];
            out.season[t] = out.dispersion[t] * average[t - s];
        }
    return average;
}

}  // namespace

KernelPlan std_planned_bytes(std::int64_t n, std::optional<std::int32_t> period, const std::string &variant,
                             std::int32_t max_period_search) {
    const std::int64_t bin_powers = period || n < 4 ? 0 : fft::StrongestBin::bytes(n) / sizeof(double);
    // One value per position of a cycle, kept and returned as an array; an estimated period is at
    // most max(2, max_period_search), and no cycle is longer than the series.
    const std::int64_t longest_period = period ? *period : std::max<std::int64_t>(2, max_period_search);
    const std::int64_t average_shape =
        variant == "STDR" ? std::clamp<std::int64_t>(longest_period, 1, std::max<std::int64_t>(n, 1)) : 0;
    return {checked_mul(checked_add(bin_powers, average_shape), static_cast<std::int64_t>(sizeof(double))),
            average_shape};
}

StdSummary std_decompose(Span<const double> x, const OptionalReader<std::int32_t> &read_period,
                         const std::string &requested_variant, std::int32_t max_period_search, double eps,
                         const StdAllocator &allocate, const CallerHoldings &caller, SimdPaths simd,
                         Interrupter &interrupter) {
    const std::int64_t n = x.size;
    const std::string variant = normalise_std_variant(requested_variant);
    const std::optional<std::int32_t> period = read_period();
    require_working_set(std_planned_bytes(n, period, variant, max_period_search), caller);
    const StdOutputs out = allocate(n);
    StdSummary summary;
    summary.method = variant + "_NATIVE";
    if (n == 0) return summary;  // period 0, no cycles, no average shape

    std::int64_t requested;
    if (period)
        requested = *period;
    else if (n < 4)
        requested = n;
    else
        requested = estimate_period(x, max_period_search, simd, interrupter);
    const std::int64_t p = std::max<std::int64_t>(1, std::min<std::int64_t>(requested, n));

    for (std::int64_t s = 0; s < n; s += p) describe_cycle(x, s, std::min(s + p, n), eps, out);
    if (variant == "STDR") summary.average_seasonal_shape = apply_average_shape(n, p, out);
    for (std::int64_t t = 0; t < n; ++t) out.residual[t] = (x[t] - out.trend[t]) - out.season[t];

    summary.period = static_cast<std::int32_t>(p);
    summary.n_cycles = (n + p - 1) / p;
    summary.incomplete_cycle = n % p != 0;
    return summary;
}

}  // namespace ostrel
