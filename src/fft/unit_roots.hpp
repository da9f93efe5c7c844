// The n-th roots of unity of one transform, e^(-+2 pi i q / n): every twiddle and root table of the
// module's FFT is read from here, so that they are all constructed one way.
//
// Periods up to direct_up_to keep one table of the half circle: the rest follows by conjugation,
// and when n is a multiple of 4 (or 8) a quarter (or an eighth) of the table is computed and the
// others are reflections of it, exact swaps and negations, so that no sine is taken of an angle
// above pi/4. Longer periods keep two short tables of such roots, the coarse roots of q = j * step
// and the fine roots of q < step (step a power of two near sqrt(n)), and form root q as the
// product of coarse root q / step and fine root q % step: one rounding more (within about 1.5
// ulp of the exact root, against half an ulp), for tables of 2 sqrt(n) entries in place of n / 2,
// built with 2 sqrt(n) / 8 sine-cosine pairs in place of n / 8. A long transform is planned for
// every call of the period search, where those n / 8 pairs cost as much as the transform itself.
#pragma once

#include <cstdint>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"

namespace ostrel::fft {

class UnitRoots {
public:
    // The longest period whose roots are one table.
    static constexpr std::int64_t direct_up_to = std::int64_t{1} << 16;

    UnitRoots(std::int64_t n, Interrupter &interrupter);
    UnitRoots(const UnitRoots &) = delete;
    UnitRoots &operator=(const UnitRoots &) = delete;

    static std::int64_t bytes(std::int64_t n);

    std::int64_t period() const { return n_; }
    // e^(sign 2 pi i k / n) for 0 <= k < n.
    void root(std::int64_t k, double sign, double &re, double &im) const {
        if (shift_ > 0) {
            const std::int64_t j = k >> shift_, f = k & (step_ - 1);
            const double ar = cos_[j], ai = sin_[j], br = fine_cos_[f], bi = fine_sin_[f];
            re = ar * br - ai * bi;
            im = sign * (ar * bi + ai * br);
            return;
        }
        double s_sign = sign;
        if (2 * k > n_) {  // the lower half circle mirrors the upper one
            k = n_ - k;
            s_sign = -sign;
        }
        re = cos_[k];
        im = s_sign * sin_[k];
    }

private:
    std::int64_t n_;
    // Long periods: the fine roots' count, a power of two 2^shift_ (shift_ = 0 for one table).
    int shift_ = 0;
    std::int64_t step_ = 1;
    // One table: cos and sin of 2 pi k / n for 0 <= k <= n/2. Two: the coarse roots of k * step
    // for k * step < n, and the fine roots of k < step in fine_cos_, fine_sin_.
    Buffer<double> cos_, sin_, fine_cos_, fine_sin_;
};

}  // namespace ostrel::fft
