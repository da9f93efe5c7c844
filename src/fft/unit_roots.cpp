#include "fft/unit_roots.hpp"

#include <cmath>

#include "common/memory.hpp"
#include "fft/dft_angles.hpp"

namespace ostrel::fft {
namespace {

// cos and sin of 2 pi k / n for 0 <= k <= n/2, into c and s: an eighth (or a quarter) of them from
// sine-cosine pairs when n allows it, the rest reflected exactly.
void half_circle(std::int64_t n, double *c, double *s, Interrupter &interrupter) {
    const std::int64_t half = n / 2;
    const std::int64_t quarter = n % 4 == 0 ? n / 4 : half;
    const std::int64_t eighth = n % 8 == 0 ? n / 8 : quarter;
    for (std::int64_t k = 0; k <= eighth; ++k) {
        ::sincos((two_pi * static_cast<double>(k)) / static_cast<double>(n), &s[k], &c[k]);
        if ((k & 1023) == 1023) interrupter.progress(16 * 1024);
    }
    // 2 pi k / n = pi/2 - 2 pi (n/4 - k) / n: cosine and sine change places.
    for (std::int64_t k = eighth + 1; k <= quarter; ++k) {
        c[k] = s[quarter - k];
        s[k] = c[quarter - k];
    }
    // 2 pi k / n = pi/2 + 2 pi (k - n/4) / n.
    for (std::int64_t k = quarter + 1; k <= half; ++k) {
        c[k] = -s[k - quarter];
        s[k] = c[k - quarter];
    }
    interrupter.progress(2 * half);
}

// cos and sin of 2 pi a / b for 0 <= a <= b/2, from the sine-cosine pair of an angle of at most
// pi/4 reached by an exact reflection: pi/2 - x, pi/2 + x or pi - x, with x formed from integers.
void octant_root(std::int64_t a, std::int64_t b, double &c, double &s) {
    auto pair = [](std::int64_t num, std::int64_t den, double &cx, double &sx) {
        ::sincos((two_pi * static_cast<double>(num)) / static_cast<double>(den), &sx, &cx);
    };
    double cx, sx;
    if (8 * a <= b) {
        pair(a, b, c, s);
    } else if (4 * a <= b) {
        pair(b - 4 * a, 4 * b, cx, sx);
        c = sx;
        s = cx;
    } else if (8 * a <= 3 * b) {
        pair(4 * a - b, 4 * b, cx, sx);
        c = -sx;
        s = cx;
    } else {
        pair(b - 2 * a, 2 * b, cx, sx);
        c = -cx;
        s = sx;
    }
}

// The fine roots' count of a long period n: the power of two nearest above sqrt(n).
int fine_shift(std::int64_t n) {
    int shift = 1;
    while ((std::int64_t{1} << (2 * shift)) < n) ++shift;
    return shift;
}

}  // namespace

std::int64_t UnitRoots::bytes(std::int64_t n) {
    if (n <= direct_up_to) return checked_mul(n / 2 + 1, 2 * sizeof(double));
    const std::int64_t step = std::int64_t{1} << fine_shift(n);
    const std::int64_t coarse = n / step + 1;
    return checked_mul(checked_add(coarse, step), 2 * sizeof(double));
}

UnitRoots::UnitRoots(std::int64_t n, Interrupter &interrupter) : n_(n) {
    if (n <= direct_up_to) {
        cos_.resize(static_cast<std::size_t>(n / 2 + 1));
        sin_.resize(static_cast<std::size_t>(n / 2 + 1));
        half_circle(n, cos_.data(), sin_.data(), interrupter);
        return;
    }
    shift_ = fine_shift(n);
    step_ = std::int64_t{1} << shift_;
    const std::int64_t coarse = (n - 1) / step_ + 1;  // j * step < n
    cos_.resize(static_cast<std::size_t>(coarse));
    sin_.resize(cos_.size());
    fine_cos_.resize(static_cast<std::size_t>(step_));
    fine_sin_.resize(fine_cos_.size());
    // Every entry is a root 2 pi q / n with q < n: the lower half circle mirrors the upper one.
    auto exact = [n](std::int64_t q, double &c, double &s) {
        const bool lower = 2 * q > n;
        octant_root(lower ? n - q : q, n, c, s);
        if (lower) s = -s;
    };
    for (std::int64_t f = 0; f < step_; ++f) exact(f, fine_cos_[f], fine_sin_[f]);
    for (std::int64_t j = 0; j < coarse; ++j) exact(j * step_, cos_[j], sin_[j]);
    interrupter.progress(16 * (coarse + step_));
}

}  // namespace ostrel::fft
