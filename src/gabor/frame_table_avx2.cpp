// The Gabor frame kernels four frames at a time, for processors with AVX2.
#include "gabor/frame_table.hpp"

#ifdef OSTREL_HAVE_X86_SIMD
#define OSTREL_KERNEL_TARGET OSTREL_TARGET_AVX2
#define OSTREL_KERNEL_NAMESPACE avx2_frames
#include "gabor/frame_set.hpp"
#endif

namespace ostrel::gabor {

OSTREL_WIDER_TABLE(FrameTable, avx2_frame_table, cpu_has_avx2_fma,
                   avx2_frames::make_frame_table<fft::Avx2Lanes>(*fft::avx2_pass_table()))

}  // namespace ostrel::gabor
