// The kernel table of one lane type. Included by kernel_table*.cpp after OSTREL_KERNEL_TARGET and
// OSTREL_KERNEL_NAMESPACE are defined, so that each instruction set gets its own copy.
#pragma once

#include "gabor/centroid_kernels.hpp"
#include "gabor/frame_io_kernels.hpp"
#include "gabor/mixed_radix_kernels.hpp"
#include "gabor/radix2_kernels.hpp"

namespace ostrel::gabor::OSTREL_KERNEL_NAMESPACE {

template <class L>
KernelTable make_kernel_table() {
    KernelTable table;
    table.width = L::width;
    table.radix2_pass = &radix2_pass<L>;
    table.mixed_radix_pass = &mixed_radix_pass<L>;
    table.multiply = &multiply<L>;
    table.multiply_conjugate = &multiply_conjugate<L>;
    table.conjugate_multiply = &conjugate_multiply<L>;
    table.split_real_spectrum = &split_real_spectrum<L>;
    table.merge_real_spectrum = &merge_real_spectrum<L>;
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
