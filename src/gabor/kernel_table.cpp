// The Gabor kernels one frame at a time: what every processor runs when no wider table is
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

}  // namespace ostrel::gabor
