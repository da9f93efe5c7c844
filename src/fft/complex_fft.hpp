// The module's own complex DFT for any length, O(n log n): an iterative radix-2 transform for
// powers of two, a mixed-radix or Bluestein transform (plans.hpp) for every other length.
// Forward is unscaled, inverse carries 1/n.
//
// `complex_fft` is the one-vector form; for powers of two it is written step by step as the
// transform is defined. The Gabor functions transform thousands of frames of one length through
// gabor/frame_fft.hpp, which does the same arithmetic with its plan's tables computed once,
// several frames at a time; and one long real series goes through RealFft (real_fft.hpp).
#pragma once

#include <vector>

#include "common/interrupt.hpp"
#include "fft/complex.hpp"

namespace ostrel::fft {

// Transforms `data`. Powers of two are transformed in place and the same storage is returned;
// other lengths return a new vector (scaled by the reciprocal 1/n for the inverse).
std::vector<Complex> complex_fft(std::vector<Complex> data, Direction direction, Interrupter &interrupter);
std::vector<Complex> complex_fft(std::vector<Complex> data, Direction direction);

}  // namespace ostrel::fft
