/*
 * Settles once, in the constructor, whether a length uses the direct sum or a real FFT, and each
 * search then follows that choice. Work buffers are reused between calls, so one object serves one
 * search at a time.
 */
#include "fft/strongest_bin.hpp"

#include <cmath>

#include "common/memory.hpp"
#include "fft/dft_power.hpp"
#include "fft/strongest_bin_kernels.hpp"

namespace ostrel::fft {

StrongestBin::StrongestBin(std::int64_t n, SimdPaths paths, Interrupter &interrupter) : n_(n), paths_(paths) {
    // The null fft_ left here is what sends of() to the direct sum.
    if (n_ < direct_below) return;
    fft_ = std::make_unique<RealFft>(n_, RealFft::Use::forward, paths_, interrupter);
    if (n_ % 2 == 1) {  // even lengths form their bins one by one from the pairs' transform
        re_.resize(static_cast<std::size_t>(fft_->bins()));
        im_.resize(static_cast<std::size_t>(fft_->bins()));
    }
}

std::int64_t StrongestBin::bytes(std::int64_t n) {
    if (n < direct_below) return checked_mul(n, 2 * sizeof(double));
    // An upper bound for even n, which never sizes re_ and im_.
    return checked_add(RealFft::bytes(n, RealFft::Use::forward), checked_mul(n / 2 + 1, 2 * sizeof(double)));
}

const StrongestBinKernels &plain_strongest_bin_kernels() {
    static constexpr StrongestBinKernels table{&strongest_loops::of_pairs, &strongest_loops::of_bins};
    return table;
}

std::int64_t StrongestBin::of(const double *x, Interrupter &interrupter) {
    // Must precede both paths: the comparison loops skip NaN powers but would let an infinite one
    // win.
    for (std::int64_t t = 0; t < n_; ++t)
        if (!std::isfinite(x[t])) return 0;
    if (!fft_) return strongest_dft_bin(Span<const double>(x, n_), paths_, interrupter);
    const StrongestBinKernels &kernels = strongest_bin_kernels(paths_);
    if (n_ % 2 == 0) {
        const RealFft::Pairs z = fft_->forward_pairs(x, n_, interrupter);
        const std::int64_t found = kernels.of_pairs(*fft_, z);
        interrupter.progress(8 * n_);
        return found;
    }
    fft_->forward(x, n_, re_.data(), im_.data(), interrupter);
    // Odd n rounds down: 41 samples give bins 1 to 20.
    return kernels.of_bins(re_.data(), im_.data(), n_ / 2);
}

}  // namespace ostrel::fft
