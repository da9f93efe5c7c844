// The comparisons of the strongest bin (strongest_bin.hpp): the first bin k of 1 .. n/2 whose
// power fma(re, re, im * im) is strictly the largest (NaN never wins), over the bins of an odd
// length's transform or formed from an even length's pairs as they are compared, none of them
// stored. The loops are written once here; the plain table (strongest_bin.cpp) compiles them for
// the baseline, where the fused multiply-add is the library's call, and the AVX2 table
// (strongest_bin_avx2.cpp) for the instruction, which costs far less than the call (as much as
// the transform's last passes did). The fused multiply-add rounds once either way, so the two
// tables find the same bin.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/simd.hpp"
#include "fft/real_fft.hpp"

namespace ostrel::fft {

namespace strongest_loops {

inline std::int64_t of_pairs(const RealFft &fft, const RealFft::Pairs &z) {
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

inline std::int64_t of_bins(const double *re, const double *im, std::int64_t top) {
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

}  // namespace strongest_loops

struct StrongestBinKernels {
    // The strongest bin formed from the pairs' transform of an even length.
    std::int64_t (*of_pairs)(const RealFft &fft, const RealFft::Pairs &z) = nullptr;
    // The strongest of the bins 1 .. top already formed.
    std::int64_t (*of_bins)(const double *re, const double *im, std::int64_t top) = nullptr;
};
const StrongestBinKernels &plain_strongest_bin_kernels();
const StrongestBinKernels *avx2_strongest_bin_kernels();

// The widest kernels `paths` allows and the processor offers.
inline const StrongestBinKernels &strongest_bin_kernels(SimdPaths paths) {
    return widest_table(paths, plain_strongest_bin_kernels(), {avx2_strongest_bin_kernels()});
}

}  // namespace ostrel::fft
