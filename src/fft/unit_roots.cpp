#include "fft/unit_roots.hpp"

#include <cmath>

#include "common/memory.hpp"
#include "fft/dft_angles.hpp"

namespace ostrel::fft {

std::int64_t UnitRoots::bytes(std::int64_t n) { return checked_mul(n / 2 + 1, 2 * sizeof(double)); }

UnitRoots::UnitRoots(std::int64_t n, Interrupter &interrupter) : n_(n) {
    const std::int64_t half = n / 2;
    cos_.resize(static_cast<std::size_t>(half + 1));
    sin_.resize(static_cast<std::size_t>(half + 1));
    const std::int64_t quarter = n % 4 == 0 ? n / 4 : half;
    const std::int64_t eighth = n % 8 == 0 ? n / 8 : quarter;
    for (std::int64_t k = 0; k <= eighth; ++k) {
        ::sincos((two_pi * static_cast<double>(k)) / static_cast<double>(n), &sin_[k], &cos_[k]);
        if ((k & 1023) == 1023) interrupter.progress(16 * 1024);
    }
    // 2 pi k / n = pi/2 - 2 pi (n/4 - k) / n: cosine and sine change places.
    for (std::int64_t k = eighth + 1; k <= quarter; ++k) {
        cos_[k] = sin_[quarter - k];
        sin_[k] = cos_[quarter - k];
    }
    // 2 pi k / n = pi/2 + 2 pi (k - n/4) / n.
    for (std::int64_t k = quarter + 1; k <= half; ++k) {
        cos_[k] = -sin_[k - quarter];
        sin_[k] = cos_[k - quarter];
    }
    interrupter.progress(2 * half);
}

}  // namespace ostrel::fft
