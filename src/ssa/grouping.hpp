// Which elementary components form the trend and which the season: by the caller's lists, by
// position, or by each component's dominant frequency; and the sum of a group.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/interrupt.hpp"
#include "common/simd.hpp"

namespace ostrel {

// Frequency (k*fs)/n of the bin k in 1..n/2 with the strictly largest power re^2 + im^2 of the
// direct DFT (the lower bin on ties), or 0.0 unless fs > 0 and n >= 4. The plain loop: one
// C-library sine and cosine per term, sums over t ascending with fused multiply-adds.
double dominant_frequency(const std::vector<double> &x, double fs, Interrupter &interrupter);

// The dominant frequency of several series of one length n. Short series take the direct sums,
// each angle's sine and cosine computed once for all of them, every series with the plain loop's
// arithmetic and summation order (with `simd` and a CPU with AVX2 and FMA the sines and cosines
// come from the four-lane routine, which differs from the C library's only in rounding); longer
// ones take the bin powers of one real FFT each (gabor/strongest_bin.hpp), in O(n log n). A series
// holding a non-finite sample gets 0.0.
std::vector<double> dominant_frequencies(const std::vector<const double *> &series, std::int64_t n, double fs,
                                         SimdPaths simd, Interrupter &interrupter);

// The strongest bin (1..n/2; 0 when no power beat -1.0, e.g. all NaN) of each series and its
// power, by the same loops as dominant_frequencies; exposed for the checks of the fast path.
struct PeakBin {
    std::int64_t bin = 0;
    double power = -1.0;
};
std::vector<PeakBin> peak_bins(const std::vector<const double *> &series, std::int64_t n, SimdPaths simd,
                               Interrupter &interrupter);

// Reads a None-or-number argument when called: absent for None; may throw for an unconvertible
// value. The grouping calls it only on the path that needs the value.
//
// This is the one deliberate call back into Python from inside a kernel: the binding's readers
// convert the caller's object then, not before the call, so an unconvertible value goes unnoticed
// on the paths that never read it, and its conversion (a __float__ of the caller's) may run
// Python code and raise at that point.
using OptionalFloatReader = std::function<std::optional<double>()>;

struct GroupingRequest {
    std::vector<std::int32_t> trend_components, season_components;
    OptionalFloatReader primary_period, trend_freq_threshold;
    double fs = 1.0;
    double season_freq_tol_ratio = 0.25;
};

struct Grouping {
    std::vector<std::int32_t> trend, season;
};

// `frequencies` gives the dominant frequency of each of the n_components components; it is
// called only on the frequency path, after both readers.
Grouping group_components(std::int64_t n_components, const GroupingRequest &request,
                          const std::function<std::vector<double>()> &frequencies);

// Element-wise sum of the listed blocks (each `length` values) in list order; indices outside
// 0..blocks.size()-1 are skipped, repeated ones added again.
std::vector<double> sum_components(const std::vector<std::int32_t> &indices,
                                   const std::vector<std::vector<double>> &blocks, std::int64_t length,
                                   Interrupter &interrupter);

}  // namespace ostrel
