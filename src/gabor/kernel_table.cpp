#include "gabor/kernel_table.hpp"

namespace ostrel::gabor {

const KernelTable &widest_kernel_table(SimdPaths paths) {
    if (paths == SimdPaths::allowed) {
        if (const KernelTable *table = avx512_kernel_table()) return *table;
        if (const KernelTable *table = avx2_kernel_table()) return *table;
    }
    return plain_kernel_table();
}

}  // namespace ostrel::gabor
