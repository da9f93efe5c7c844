// The module's own complex DFT for any length, O(n log n): an iterative radix-2 transform for
// powers of two, a mixed-radix or Bluestein transform (fft_plan.hpp) for every other length.
// Forward is unscaled, inverse carries 1/n.
//
// `complex_fft` is the one-vector form; for powers of two it is written step by step as the
// transform is defined. The Gabor kernels transform thousands of frames of one length and use
// FrameAnalysis and FrameSynthesis (frame_fft.hpp), which do the same arithmetic with their
// tables computed once, several frames at a time.
#pragma once

#include <vector>

#include "common/interrupt.hpp"
#include "gabor/fft_primitives.hpp"

namespace ostrel::gabor {

// Transforms `data`. Powers of two are transformed in place and the same storage is returned;
// other lengths return a new vector (scaled by the reciprocal 1/n for the inverse).
std::vector<Complex> complex_fft(std::vector<Complex> data, Direction direction, Interrupter &interrupter);
std::vector<Complex> complex_fft(std::vector<Complex> data, Direction direction);

}  // namespace ostrel::gabor
