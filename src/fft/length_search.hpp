// How the module's FFT chooses lengths, with one cost model for every choice: whether a length is
// transformed by mixed-radix passes or by Bluestein's convolution, the convolution's length, and
// the cheapest length at least as long as a given one that a long transform (the singular
// spectrum products) may pad to.
#pragma once

#include <cstdint>
#include <vector>

namespace ostrel::fft {

// The length from which a transform's two buffers (16 bytes an element each) no longer fit in
// one core's 1 MiB second-level cache, and its passes stream them from further out.
inline constexpr std::int64_t streamed_from = std::int64_t{1} << 15;

// The length from which a single long transform runs blocked (blocked_fft.hpp). Below it the
// self-sorting passes of one plan were as fast or faster on this project's machines (measured
// for a forward and an inverse real transform of 10^6 samples: 4.3 ms as passes, 5.2 ms blocked;
// of 4 * 10^6: 37 ms as passes, 25 ms blocked).
inline constexpr std::int64_t blocked_from = std::int64_t{1} << 20;

// The radices of a self-sorting transform of length n, in the order of its passes: fours, then a
// two, then odd primes ascending (trial division finds them in that order). `ok` is false when a
// prime factor is too large for a pass (largest_mixed_radix).
std::vector<int> pass_radices(std::int64_t n, bool &ok);

// Rough cost of one pass of radix p per element (arithmetic, twiddles and memory traffic), which
// ComplexPlan also uses to report its progress.
double pass_cost(int p);

// The estimated cost of a mixed-radix transform of length n (all its prime factors small): its
// passes' arithmetic in the cache, and beyond it their sweeps over memory.
double transform_cost(std::int64_t n);

// The cheapest length in [least, most] whose prime factors are 2, 3, 5 and 7 and which is a
// multiple of `multiple` (a power of two), by transform_cost; of equal costs, the first in the
// order of the search (by powers of 2, then 3, 5, 7) wins.
std::int64_t cheapest_length(std::int64_t least, std::int64_t most, std::int64_t multiple);

// How a transform of length n runs: by mixed-radix passes over n itself (0), or by Bluestein's
// algorithm over the returned convolution length, at least n + outputs - 1 when only the first
// `outputs` outputs are wanted (the lags of the convolution that reach them).
std::int64_t convolution_length(std::int64_t n, std::int64_t outputs);

}  // namespace ostrel::fft
