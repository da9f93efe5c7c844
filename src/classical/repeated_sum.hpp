// The left-to-right sum of a short list of values repeated over and over, as a seasonal profile
// laid out along a series is, without one dependent addition per sample.
#pragma once

#include <cstdint>

namespace ostrel {

// values[0] + values[1] + ... summed left to right over `count` terms, term i being
// values[i mod period]: bit for bit what the plain loop of `count` additions gives, starting from
// 0.0. Stretches whose running sum provably stays in one binade are added in closed form.
double repeated_sum(const double *values, std::int64_t period, std::int64_t count);

}  // namespace ostrel
