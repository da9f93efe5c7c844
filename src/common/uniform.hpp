// The one way the module's random consumers (the "fast" SSA solver's start vectors and VMD's
// random start frequencies) turn MT19937 output into a uniform value.
#pragma once

#include <random>

namespace ostrel {

// Two engine words a then b as (a + b * 2^32) * 2^-64. The sum is rounded, and can round up to
// 2^64, so the value lies in [0, 1] rather than [0, 1): callers that need 1 excluded say so.
inline double uniform_from_two_words(std::mt19937 &engine) {
    const double low = static_cast<double>(engine());
    const double high = static_cast<double>(engine());
    return (low + high * 4294967296.0) * 0x1p-64;
}

}  // namespace ostrel
