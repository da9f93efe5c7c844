// The Gabor kernels four frames at a time, for processors with AVX2.
#include "gabor/kernel_table.hpp"

#ifdef OSTREL_HAVE_X86_SIMD
#define OSTREL_KERNEL_TARGET OSTREL_TARGET_AVX2
#define OSTREL_KERNEL_NAMESPACE avx2_kernels
#include "gabor/kernel_set.hpp"
#endif

namespace ostrel::gabor {

const KernelTable *avx2_kernel_table() {
#ifdef OSTREL_HAVE_X86_SIMD
    if (!cpu_has_avx2_fma()) return nullptr;
    static const KernelTable table = avx2_kernels::make_kernel_table<Avx2Lanes>();
    return &table;
#else
    return nullptr;
#endif
}

}  // namespace ostrel::gabor
