// The Gabor frame kernels eight frames at a time, for processors with AVX-512.
//
// GCC 12 reports the deliberately undefined pass-through operands inside its own AVX-512
// intrinsics (_mm512_cvtpd_ps and kin) as maybe uninitialised once they are inlined here; the
// warning is about the compiler's headers, not this code, and only this unit uses them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "gabor/frame_table.hpp"

#ifdef OSTREL_HAVE_X86_SIMD
#define OSTREL_KERNEL_TARGET OSTREL_TARGET_AVX512
#define OSTREL_KERNEL_NAMESPACE avx512_frames
#include "gabor/frame_set.hpp"
#endif

namespace ostrel::gabor {

OSTREL_WIDER_TABLE(FrameTable, avx512_frame_table, cpu_has_avx512,
                   avx512_frames::make_frame_table<fft::Avx512Lanes>(*fft::avx512_pass_table()))

}  // namespace ostrel::gabor
