// Seasonal-trend decomposition with dispersion: cycles of one period described by their mean
// (trend), their dispersion and their seasonal shape; variants "STD" and "STDR".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/memory.hpp"
#include "common/optional_reader.hpp"
#include "common/simd.hpp"

namespace ostrel {

// Where the per-sample results go: each of the series' length.
struct StdOutputs {
    Span<double> trend, season, residual, dispersion, seasonal_shape;
};

// Hands out the five results of n samples once the call's working set is known to fit (the binding
// creates the NumPy arrays there).
using StdAllocator = std::function<StdOutputs(std::int64_t n)>;

struct StdSummary {
    std::string method;                                         // "STD_NATIVE" or "STDR_NATIVE"
    std::optional<std::vector<double>> average_seasonal_shape;  // "STDR" on a non-empty series only
    std::int32_t period = 0;
    std::int64_t n_cycles = 0;
    bool incomplete_cycle = false;
};

// Upper-cases `variant` (ASCII letters only) and checks it names "STD" or "STDR"; throws
// std::invalid_argument otherwise. The result is the variant as used in the method tag.
std::string normalise_std_variant(const std::string &variant);

// Period of the strongest non-zero DFT bin of `series` (N >= 4), clamped to
// [2, max_period_search]; the bins 1..N/2 by direct sum for short series, by FFT otherwise.
// `simd` allows the SIMD paths of either way.
std::int32_t estimate_period(Span<const double> series, std::int32_t max_period_search, SimdPaths simd,
                             Interrupter &interrupter);

// What the kernel holds at its peak on n samples (`variant` normalised): the transform of the
// period search when no period is given, and "STDR"'s average shape; the caller's parts are the
// values of that shape, which the caller returns as an array.
KernelPlan std_planned_bytes(std::int64_t n, std::optional<std::int32_t> period, const std::string &variant,
                             std::int32_t max_period_search);

// Checks and reads the variant, then the period (absent when the caller passed None), plans its
// working set with what `caller` holds (std::bad_alloc, MemoryError in Python, before any page is
// touched), asks `allocate` for the results and writes them; `simd` as for estimate_period.
StdSummary std_decompose(Span<const double> series, const OptionalReader<std::int32_t> &read_period,
                         const std::string &variant, std::int32_t max_period_search, double eps,
                         const StdAllocator &allocate, const CallerHoldings &caller, SimdPaths simd,
                         Interrupter &interrupter);

}  // namespace ostrel
