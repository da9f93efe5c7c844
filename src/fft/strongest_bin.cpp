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

namespace {

// The first bin k of 1 .. n/2 whose power fma(re, re, im * im) is strictly the largest (NaN never
// wins), the bins formed from the pairs' transform as they are compared, none of them stored.
// The fused multiply-add rounds once whether the processor does it or the library: the AVX2
// twin below differs from this one only in taking the instruction instead of the library call,
// which cost as much as the transform's last passes.
inline std::int64_t strongest_of_pairs(const RealFft &fft, const RealFft::Pairs &z) {
    double best = -1.0;
    std::int64_t best_bin = 0;
    const std::int64_t top = fft.length() / 2;
    for (std::int64_t k = 1; k <= top; ++k) {
        double re, im;
        fft.bin_from_pairs(z.re, z.im, k, re, im);
        const double power = std::fma(re, re, im * im);
        if (power > best) {  // strict: the lower bin keeps a tie, and NaN never compares greater
            best = power;
            best_bin = k;
        }
    }
    return best_bin;
}

// The same over bins already formed.
inline std::int64_t strongest_of_bins(const double *re, const double *im, std::int64_t top) {
    double best = -1.0;
    std::int64_t best_bin = 0;
    for (std::int64_t k = 1; k <= top; ++k) {
        const double power = std::fma(re[k], re[k], im[k] * im[k]);
        if (power > best) {
            best = power;
            best_bin = k;
        }
    }
    return best_bin;
}

#ifdef OSTREL_HAVE_X86_SIMD
OSTREL_TARGET_AVX2 std::int64_t strongest_of_pairs_fma(const RealFft &fft, const RealFft::Pairs &z) {
    return strongest_of_pairs(fft, z);
}
OSTREL_TARGET_AVX2 std::int64_t strongest_of_bins_fma(const double *re, const double *im, std::int64_t top) {
    return strongest_of_bins(re, im, top);
}
#endif

}  // namespace

std::int64_t StrongestBin::of(const double *x, Interrupter &interrupter) {
    for (std::int64_t t = 0; t < n_; ++t)
        if (!std::isfinite(x[t])) return 0;
    if (!fft_) return strongest_dft_bin(Span<const double>(x, n_), paths_, interrupter);
#ifdef OSTREL_HAVE_X86_SIMD
    const bool fused = paths_ == SimdPaths::allowed && cpu_has_avx2_fma();
#else
    const bool fused = false;
#endif
    if (n_ % 2 == 0) {
        const RealFft::Pairs z = fft_->forward_pairs(x, n_, interrupter);
        std::int64_t found = 0;
#ifdef OSTREL_HAVE_X86_SIMD
        if (fused) found = strongest_of_pairs_fma(*fft_, z);
#endif
        if (!fused) found = strongest_of_pairs(*fft_, z);
        interrupter.progress(8 * n_);
        return found;
    }
    fft_->forward(x, n_, re_.data(), im_.data(), interrupter);
#ifdef OSTREL_HAVE_X86_SIMD
    if (fused) return strongest_of_bins_fma(re_.data(), im_.data(), n_ / 2);
#endif
    return strongest_of_bins(re_.data(), im_.data(), n_ / 2);
}

}  // namespace ostrel::fft
