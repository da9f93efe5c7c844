// Whether a block of values holds an infinity or a NaN.
#pragma once

#include <cstdint>
#include <cstring>

namespace ostrel {

// True when every value is finite. Works on the bit patterns (an all-ones exponent marks an
// infinity or a NaN) so that the loop vectorises without reassociating any floating-point sum.
inline bool all_finite(const double *values, std::int64_t count) {
    constexpr std::uint64_t exponent = 0x7ff0000000000000ULL;
    std::uint64_t non_finite = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        non_finite |= static_cast<std::uint64_t>((bits & exponent) == exponent);
    }
    return non_finite == 0;
}

}  // namespace ostrel
