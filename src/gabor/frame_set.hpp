// The frame table of one lane type. Included by frame_table*.cpp after OSTREL_KERNEL_TARGET and
// OSTREL_KERNEL_NAMESPACE are defined, so that each instruction set gets its own copy.
#pragma once

#include "gabor/centroid_kernels.hpp"
#include "gabor/frame_io_kernels.hpp"

namespace ostrel::gabor::OSTREL_KERNEL_NAMESPACE {

template <class L>
FrameTable make_frame_table(const fft::PassTable &passes) {
    FrameTable table;
    table.width = L::width;
    table.passes = &passes;
    table.load_analysis_frames = &load_analysis_frames<L>;
    table.store_spectra = &store_spectra<L>;
    table.load_spectra = &load_spectra<L>;
    table.store_real_outputs = &store_real_outputs<L>;
    table.overlap_add = &overlap_add<L>;
    table.normalise = &normalise<L>;
    table.nearest_centroids = &nearest_centroids<L>;
    return table;
}

}  // namespace ostrel::gabor::OSTREL_KERNEL_NAMESPACE
