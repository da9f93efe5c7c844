// The pass table of one lane type. Included by pass_table*.cpp after OSTREL_KERNEL_TARGET and
// OSTREL_KERNEL_NAMESPACE are defined, so that each instruction set gets its own copy.
#pragma once

#include "fft/blocked_kernels.hpp"
#include "fft/mixed_radix_kernels.hpp"
#include "fft/radix2_kernels.hpp"

namespace ostrel::fft::OSTREL_KERNEL_NAMESPACE {

template <class L>
PassTable make_pass_table() {
    PassTable table;
    table.width = L::width;
    table.radix2_pass = &radix2_pass<L>;
    table.mixed_radix_pass = &mixed_radix_pass<L>;
    table.multiply = &multiply<L>;
    table.multiply_conjugate = &multiply_conjugate<L>;
    table.conjugate_multiply = &conjugate_multiply<L>;
    table.split_real_spectrum = &split_real_spectrum<L>;
    table.merge_real_spectrum = &merge_real_spectrum<L>;
    table.gather_columns = &gather_columns<L>;
    table.gather_pairs = &gather_pairs<L>;
    table.store_pairs = &store_pairs<L>;
    table.twiddle_transpose = &twiddle_transpose<L>;
    table.store_rows = &store_rows<L>;
    return table;
}

}  // namespace ostrel::fft::OSTREL_KERNEL_NAMESPACE
