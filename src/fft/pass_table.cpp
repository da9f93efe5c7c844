// The FFT passes one lane at a time: what every processor runs when no wider table is allowed or
// offered, and the twin the wider tables are checked against.
#include "fft/pass_table.hpp"

#define OSTREL_KERNEL_TARGET
#define OSTREL_KERNEL_NAMESPACE plain_passes
#include "fft/pass_set.hpp"

namespace ostrel::fft {

const PassTable &plain_pass_table() {
    static const PassTable table = plain_passes::make_pass_table<PlainLanes>();
    return table;
}

}  // namespace ostrel::fft
