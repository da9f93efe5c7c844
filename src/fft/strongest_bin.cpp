#include "fft/strongest_bin.hpp"

#include <cmath>

#include "common/memory.hpp"
#include "fft/dft_power.hpp"

namespace ostrel::fft {

StrongestBin::StrongestBin(std::int64_t n, SimdPaths paths, Interrupter &interrupter) : n_(n), paths_(paths) {
    if (n_ < direct_below) return;
    fft_ = std::make_unique<RealFft>(n_, RealFft::Use::forward, paths_, interrupter);
    if (n_ % 2 == 1) {  // even lengths form their bins one by one from the pairs' transform
        re_.resize(static_cast<std::size_t>(fft_->bins()));
        im_.resize(static_cast<std::size_t>(fft_->bins()));
    }
}

std::int64_t StrongestBin::bytes(std::int64_t n) {
    if (n < direct_below) return checked_mul(n, 2 * sizeof(double));
    return checked_add(RealFft::bytes(n, RealFft::Use::forward), checked_mul(n / 2 + 1, 2 * sizeof(double)));
}

std::int64_t StrongestBin::of(const double *x, Interrupter &interrupter) {
    for (std::int64_t t = 0; t < n_; ++t)
        if (!std::isfinite(x[t])) return 0;
    if (!fft_) return strongest_dft_bin(Span<const double>(x, n_), paths_, interrupter);
    double best = -1.0;
    std::int64_t best_bin = 0;
    auto consider = [&](std::int64_t k, double re, double im) {
        const double power = std::fma(re, re, im * im);
        if (power > best) {  // strict: the lower bin keeps a tie, and NaN never compares greater
            best = power;
            best_bin = k;
        }
    };
    if (n_ % 2 == 0) {
        // The bins formed from the pairs' transform as they are compared, none of them stored.
        const RealFft::Pairs z = fft_->forward_pairs(x, n_, interrupter);
        for (std::int64_t k = 1; k <= n_ / 2; ++k) {
            double re, im;
            fft_->bin_from_pairs(z.re, z.im, k, re, im);
            consider(k, re, im);
        }
        interrupter.progress(8 * n_);
        return best_bin;
    }
    fft_->forward(x, n_, re_.data(), im_.data(), interrupter);
    for (std::int64_t k = 1; k <= n_ / 2; ++k) consider(k, re_[k], im_[k]);
    return best_bin;
}

}  // namespace ostrel::fft
