// The strongest bin's comparisons with the fused multiply-add instruction, for processors with
// AVX2 and FMA.
#include "fft/strongest_bin_kernels.hpp"

namespace ostrel::fft {

#ifdef OSTREL_HAVE_X86_SIMD
namespace {

OSTREL_TARGET_AVX2 std::int64_t of_pairs_fma(const RealFft &fft, const RealFft::Pairs &z) {
    return strongest_loops::of_pairs(fft, z);
}

OSTREL_TARGET_AVX2 std::int64_t of_bins_fma(const double *re, const double *im, std::int64_t top) {
    return strongest_loops::of_bins(re, im, top);
}

}  // namespace
#endif

OSTREL_WIDER_TABLE(StrongestBinKernels, avx2_strongest_bin_kernels, cpu_has_avx2_fma,
                   StrongestBinKernels{&of_pairs_fma, &of_bins_fma})

}  // namespace ostrel::fft
