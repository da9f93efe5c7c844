// The two moves of the blocked transform (blocked_fft.hpp) that run in vector lanes: a group's
// columns, transformed, times their twiddles and transposed into the rows' layout; and a block of
// rows, transformed, stored into the natural order. Compiled once per instruction set
// (pass_table*.cpp); each lane does the plain arithmetic.
#pragma once

#include <cstdint>

#include "fft/lanes.hpp"
#include "fft/pass_table.hpp"

#ifndef OSTREL_KERNEL_TARGET
#error "compiled only through pass_table*.cpp"
#endif

namespace ostrel::fft::OSTREL_KERNEL_NAMESPACE {

template <class L>
OSTREL_KERNEL_TARGET void gather_columns(const ColumnGather &step, double *re, double *im) {
    constexpr int W = L::width;
    const double *from_re = step.in_re + step.first, *from_im = step.in_im + step.first;
    for (std::int64_t j = 0; j < step.count; ++j) {
        // The rows ahead are far apart (whole pages when the stride is long): asked for early.
        __builtin_prefetch(from_re + (j + 8) * step.in_stride);
        __builtin_prefetch(from_im + (j + 8) * step.in_stride);
        L::store(re + j * W, L::load_unaligned(from_re + j * step.in_stride));
        L::store(im + j * W, L::load_unaligned(from_im + j * step.in_stride));
    }
}

// The same from the packed pairs of real samples: element m = x[2m] + i x[2m+1], every row's
// 2 * width samples read whole (the caller takes rows reaching past the samples one by one).
template <class L>
OSTREL_KERNEL_TARGET void gather_pairs(const ColumnGather &step, double *re, double *im) {
    constexpr int W = L::width;
    const double *from = step.in_re + 2 * step.first;
    for (std::int64_t j = 0; j < step.count; ++j) {
        __builtin_prefetch(from + (j + 8) * 2 * step.in_stride);
        __builtin_prefetch(from + (j + 8) * 2 * step.in_stride + 8);
        typename L::V even, odd;
        L::load_deinterleaved(from + j * 2 * step.in_stride, even, odd);
        L::store(re + j * W, even);
        L::store(im + j * W, odd);
    }
}

template <class L>
OSTREL_KERNEL_TARGET void twiddle_transpose(const TwiddleTranspose &step, const double *re, const double *im) {
    using V = typename L::V;
    constexpr int W = L::width;
    const std::int64_t block_stride = step.block_stride;
    for (std::int64_t kb = 0; kb < step.full_rows / W; ++kb) {
        V xr[W], xi[W];
        for (int i = 0; i < W; ++i) {
            const std::int64_t k1 = kb * W + i;
            const V ar = L::load(re + k1 * W), ai = L::load(im + k1 * W);
            const V cr = L::broadcast(step.coarse_re[k1]), ci = L::broadcast(step.coarse_im[k1]);
            const V fr = L::load_unaligned(step.fine_re + k1 * step.fine_stride);
            const V fi = L::load_unaligned(step.fine_im + k1 * step.fine_stride);
            const V wr = L::sub(L::mul(cr, fr), L::mul(ci, fi)), wi = L::add(L::mul(cr, fi), L::mul(ci, fr));
            xr[i] = L::sub(L::mul(ar, wr), L::mul(ai, wi));
            xi[i] = L::add(L::mul(ar, wi), L::mul(ai, wr));
        }
        L::transpose(xr);
        L::transpose(xi);
        double *to_re = step.out_re + kb * block_stride + step.first_column * W;
        double *to_im = step.out_im + kb * block_stride + step.first_column * W;
        for (int l = 0; l < W; ++l) {
            L::store(to_re + l * W, xr[l]);
            L::store(to_im + l * W, xi[l]);
        }
    }
}

template <class L>
OSTREL_KERNEL_TARGET void store_rows(const RowStore &step, const double *re, const double *im) {
    constexpr int W = L::width;
    for (std::int64_t k2 = 0; k2 < step.count; ++k2) {
        L::store_unaligned(step.out_re + k2 * step.out_stride + step.first_row, L::load(re + k2 * W));
        L::store_unaligned(step.out_im + k2 * step.out_stride + step.first_row, L::load(im + k2 * W));
    }
}

// The same into the packed pairs of real samples, each times scale: x[2m], x[2m+1] from element
// m = first_row + l + k2 * out_stride (out_re holds x).
template <class L>
OSTREL_KERNEL_TARGET void store_pairs(const RowStore &step, double scale, const double *re, const double *im) {
    constexpr int W = L::width;
    const typename L::V s = L::broadcast(scale);
    for (std::int64_t k2 = 0; k2 < step.count; ++k2)
        L::store_interleaved(step.out_re + 2 * (k2 * step.out_stride + step.first_row), L::mul(L::load(re + k2 * W), s),
                             L::mul(L::load(im + k2 * W), s));
}

}  // namespace ostrel::fft::OSTREL_KERNEL_NAMESPACE
