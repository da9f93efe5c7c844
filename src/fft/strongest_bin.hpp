// The strongest bin of a real series' DFT, for the period search and a component's dominant
// frequency: the first bin among 1 .. n/2 whose power re^2 + im^2 is strictly the largest (the
// lower bin keeps a tie). Short series take the direct sum (fft/dft_power.hpp), which is cheaper
// there; longer ones take the bins of one real FFT, O(n log n), whose powers agree with the direct
// sum's to rounding (and are closer to the exact DFT's, since the direct sum's angle w*t is
// rounded more the larger t grows). Where two bins' powers lie within rounding of each other the
// two ways may therefore pick different bins. A series holding a NaN or an infinity has no
// strongest bin (0): the direct sum makes every power NaN for a NaN anywhere or an infinity at
// t = 0, and an infinity elsewhere leaves nothing meaningful to compare either.
#pragma once

#include <cstdint>
#include <memory>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"
#include "fft/real_fft.hpp"

namespace ostrel::fft {

class StrongestBin {
public:
    // Below this length the direct sum of n/2 bins costs less than planning and running a
    // transform. Measured with the four-lane direct sum: 1.0 us against 1.5 us at 32 samples,
    // 2.3 us against 1.6 us at 48, 16 us against 1.8 us at 128.
    static constexpr std::int64_t direct_below = 40;

    // For series of length n; `paths` allows the SIMD paths of either way.
    StrongestBin(std::int64_t n, SimdPaths paths, Interrupter &interrupter);

    // Bytes held while finding the strongest bins of series of length n.
    static std::int64_t bytes(std::int64_t n);

    // The strongest bin of x[0 .. n-1], 1 .. n/2, or 0 when none (n < 2 or non-finite samples).
    std::int64_t of(const double *x, Interrupter &interrupter);

private:
    std::int64_t n_;
    SimdPaths paths_;
    std::unique_ptr<RealFft> fft_;
    Buffer<double> re_, im_;
};

}  // namespace ostrel::fft
