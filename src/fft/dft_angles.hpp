// The angles of the direct DFTs. Every direct sum in the module forms its angles the same way,
// bin times 2*pi first and then divided by the length, so that equal bins give equal angles
// (and equal sines and cosines) wherever they are computed.
#pragma once

#include <cstdint>

namespace ostrel::fft {

inline constexpr double two_pi = 6.283185307179586;

inline double bin_angular_step(std::int64_t bin, std::int64_t n) {
    return (static_cast<double>(bin) * two_pi) / static_cast<double>(n);
}

}  // namespace ostrel::fft
