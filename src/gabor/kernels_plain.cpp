// The frame kernels one frame at a time: what every processor runs when no wider table is
// allowed or offered, and the twin the wider tables are checked against.
#include "gabor/kernel_table.hpp"

#define OSTREL_KERNEL_TARGET
#define OSTREL_KERNEL_NAMESPACE plain_kernels
#include "gabor/kernel_set.hpp"

namespace ostrel::gabor {

const KernelTable &plain_kernel_table() {
    static const KernelTable table = plain_kernels::make_kernel_table<PlainLanes>();
    return table;
}

const KernelTable &widest_kernel_table(SimdPaths paths) {
    if (paths == SimdPaths::allowed) {
        if (const KernelTable *table = avx512_kernel_table()) return *table;
        if (const KernelTable *table = avx2_kernel_table()) return *table;
    }
    return plain_kernel_table();
}

}  // namespace ostrel::gabor
