// The Gabor frame kernels four frames at a time, for processors with AVX2.
#include "gabor/frame_table.hpp"

#ifdef OSTREL_HAVE_X86_SIMD
#define OSTREL_KERNEL_TARGET OSTREL_TARGET_AVX2
#define OSTREL_KERNEL_NAMESPACE avx2_frames
#include "gabor/frame_set.hpp"
#endif

namespace ostrel::gabor {

const FrameTable *avx2_frame_table() {
#ifdef OSTREL_HAVE_X86_SIMD
    if (!cpu_has_avx2_fma()) return nullptr;
    static const FrameTable table = avx2_frames::make_frame_table<fft::Avx2Lanes>(*fft::avx2_pass_table());
    return &table;
#else
    return nullptr;
#endif
}

}  // namespace ostrel::gabor
