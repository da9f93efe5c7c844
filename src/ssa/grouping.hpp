// Which elementary components form the trend and which the season: by the caller's lists, by
// position, or by each component's dominant frequency; and the sum of a group.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"

namespace ostrel {

// The dominant frequency (k*fs)/n of each of several series of one length n: the bin k in
// 1..n/2 with the strictly largest DFT power (the lower bin on ties), or 0.0 unless fs > 0 and
// n >= 4, and for a series holding a non-finite sample. The powers come from the direct sum for
// short series and from one real FFT each otherwise (fft/strongest_bin.hpp), the transform
// planned once for all of them.
std::vector<double> dominant_frequencies(const std::vector<const double *> &series, std::int64_t n, double fs,
                                         SimdPaths simd, Interrupter &interrupter);

// Reads a None-or-number argument when called: absent for None; may throw for an unconvertible
// value. The grouping calls it only on the path that needs the value.
//
// Besides the services a kernel is handed (NumPy's SVD, which the "exact" solvers call in the
// middle of the call, and its FFT) and the interrupt checks (which run the signal handlers), this
// is the one place a kernel calls back into Python, and the only one that runs the caller's own
// code: the binding's readers convert the caller's object then, not before the call, so an
// unconvertible value goes unnoticed on the paths that never read it, and its conversion (a
// __float__ of the caller's) may run Python code and raise at that point.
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
Samples sum_components(const std::vector<std::int32_t> &indices, const std::vector<Samples> &blocks,
                       std::int64_t length, Interrupter &interrupter);

}  // namespace ostrel
