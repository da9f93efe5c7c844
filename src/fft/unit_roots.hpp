// The n-th roots of unity of one transform, e^(-+2 pi i q / n), from one table that holds only
// the half circle: the rest follows by conjugation, and when n is a multiple of 4 (or 8) a
// quarter (or an eighth) of the table is computed and the others are reflections of it, exact
// swaps and negations. A long transform's plan reads all its twiddles here, which costs n/8
// sine-cosine pairs instead of one per twiddle.
#pragma once

#include <cstdint>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"

namespace ostrel::fft {

class UnitRoots {
public:
    UnitRoots(std::int64_t n, Interrupter &interrupter);
    UnitRoots(const UnitRoots &) = delete;
    UnitRoots &operator=(const UnitRoots &) = delete;

    static std::int64_t bytes(std::int64_t n);

    std::int64_t period() const { return n_; }
    // e^(sign 2 pi i k / n) for 0 <= k < n.
    void root(std::int64_t k, double sign, double &re, double &im) const {
        double s_sign = sign;
        if (2 * k > n_) {  // the lower half circle mirrors the upper one
            k = n_ - k;
            s_sign = -sign;
        }
        re = cos_[k];
        im = s_sign * sin_[k];
    }

    // cos and sin of 2 pi k / n for 0 <= k <= n/2, for loops that stay on the upper half circle.
    const double *cos_table() const { return cos_.data(); }
    const double *sin_table() const { return sin_.data(); }

private:
    std::int64_t n_;
    // cos and sin of 2 pi k / n for 0 <= k <= n/2.
    Buffer<double> cos_, sin_;
};

}  // namespace ostrel::fft
