// The FFT passes four lanes at a time, for processors with AVX2.
#include "fft/pass_table.hpp"

#ifdef OSTREL_HAVE_X86_SIMD
#define OSTREL_KERNEL_TARGET OSTREL_TARGET_AVX2
#define OSTREL_KERNEL_NAMESPACE avx2_passes
#include "fft/pass_set.hpp"
#endif

namespace ostrel::fft {

OSTREL_WIDER_TABLE(PassTable, avx2_pass_table, cpu_has_avx2_fma, avx2_passes::make_pass_table<Avx2Lanes>())

}  // namespace ostrel::fft
