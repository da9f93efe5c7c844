// The FFT passes eight lanes at a time, for processors with AVX-512.
//
// GCC 12 reports the deliberately undefined pass-through operands inside its own AVX-512
// intrinsics (those of the lanes' transposition) as maybe uninitialised once they are inlined
// here; the warning is about the compiler's headers, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "fft/pass_table.hpp"

#ifdef OSTREL_HAVE_X86_SIMD
#define OSTREL_KERNEL_TARGET OSTREL_TARGET_AVX512
#define OSTREL_KERNEL_NAMESPACE avx512_passes
#include "fft/pass_set.hpp"
#endif

namespace ostrel::fft {

OSTREL_WIDER_TABLE(PassTable, avx512_pass_table, cpu_has_avx512, avx512_passes::make_pass_table<Avx512Lanes>())

}  // namespace ostrel::fft
