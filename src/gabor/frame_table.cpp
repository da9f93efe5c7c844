// The Gabor frame kernels one frame at a time: what every processor runs when no wider table is
// allowed or offered, and the twin the wider tables are checked against.
#include "gabor/frame_table.hpp"

#define OSTREL_KERNEL_TARGET
#define OSTREL_KERNEL_NAMESPACE plain_frames
#include "gabor/frame_set.hpp"

namespace ostrel::gabor {

const FrameTable &plain_frame_table() {
    static const FrameTable table = plain_frames::make_frame_table<fft::PlainLanes>(fft::plain_pass_table());
    return table;
}

}  // namespace ostrel::gabor
