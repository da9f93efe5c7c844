// Moving frames in and out of the interleaved transform buffers, over any lane type: windowed
// analysis frames from the series, half spectra to and from complex64 rows, and synthesised
// samples out to one row per frame. Whole blocks of `width` elements of `width` frames are moved
// as vectors and transposed in registers. Compiled once per instruction set (kernels_*.cpp).
#pragma once

#include <cstdint>

#include "gabor/kernel_table.hpp"
#include "gabor/lanes.hpp"

#ifndef OSTREL_KERNEL_TARGET
#error "compiled only through kernels_*.cpp"
#endif

namespace ostrel::gabor::OSTREL_KERNEL_NAMESPACE {

// Writes sample j of every lane (a vector) where the layout keeps it.
template <class L>
OSTREL_KERNEL_TARGET inline __attribute__((always_inline)) void put_sample(const AnalysisLoad &load, double *re,
                                                                           double *im, std::int64_t j,
                                                                           typename L::V v) {
    constexpr int W = L::width;
    switch (load.layout) {
    case FrameLayout::bit_reversed:
        L::store(re + load.bit_reversed[j] * W, v);
        break;
    case FrameLayout::natural:
        L::store(re + j * W, v);
        L::store(im + j * W, L::zero());
        break;
    case FrameLayout::packed_pairs:
        L::store((j & 1 ? im : re) + (j >> 1) * W, v);
        break;
    }
}

// Frame samples x[start + j] * window[j] for j < win_len (a sample past the series' end counts as
// 0.0 and is windowed like the others), zeros up to the transform length. The imaginary parts of
// a bit-reversed frame are left alone: the radix-2 analysis never reads them.
template <class L>
OSTREL_KERNEL_TARGET void load_analysis_frames(const AnalysisLoad &load, double *re, double *im) {
    using V = typename L::V;
    constexpr int W = L::width;
    const std::int64_t win_len = load.win_len;
    // Lanes without a frame repeat lane 0's, whose results are never read.
    const double *first[W];
    bool inside = true;
    for (int l = 0; l < W; ++l) {
        const std::int64_t start = load.starts[l < load.count ? l : 0];
        first[l] = load.series + start;
        inside = inside && start + win_len <= load.series_length;
    }
    std::int64_t j = 0;
    if (inside) {
        for (; j + W <= win_len; j += W) {
            V block[W];
            for (int l = 0; l < W; ++l) block[l] = L::load_unaligned(first[l] + j);
            L::transpose(block);
            for (int t = 0; t < W; ++t) put_sample<L>(load, re, im, j + t, L::mul(block[t], L::broadcast(load.window[j + t])));
        }
    }
    for (; j < win_len; ++j) {
        alignas(64) double values[W];
        for (int l = 0; l < W; ++l) {
            const std::int64_t start = load.starts[l < load.count ? l : 0];
            const double v = start + j < load.series_length ? load.series[start + j] : 0.0;
            values[l] = v * load.window[j];
        }
        put_sample<L>(load, re, im, j, L::load(values));
    }
    const std::int64_t samples = load.layout == FrameLayout::packed_pairs ? 2 * load.n : load.n;
    for (; j < samples; ++j) put_sample<L>(load, re, im, j, L::zero());
}

// Bins 0 .. bins - 1 of each lane to its complex64 row; returns the lanes whose bins are not all
// finite.
template <class L>
OSTREL_KERNEL_TARGET unsigned store_spectra(const SpectrumStore &store, const double *re, const double *im) {
    using V = typename L::V;
    constexpr int W = L::width;
    unsigned bad = 0;
    std::int64_t k = 0;
    for (; k + W <= store.bins; k += W) {
        V r[W], i[W];
        for (int t = 0; t < W; ++t) {
            r[t] = L::load(re + (k + t) * W);
            i[t] = L::load(im + (k + t) * W);
            bad |= L::non_finite(r[t]) | L::non_finite(i[t]);
        }
        L::transpose(r);
        L::transpose(i);
        for (int l = 0; l < store.count; ++l)
            L::store_complex64(reinterpret_cast<float *>(store.rows[l] + k), r[l], i[l]);
    }
    for (; k < store.bins; ++k) {
        const V r = L::load(re + k * W), i = L::load(im + k * W);
        bad |= L::non_finite(r) | L::non_finite(i);
        alignas(64) double rs[W], is[W];
        L::store(rs, r);
        L::store(is, i);
        for (int l = 0; l < store.count; ++l)
            store.rows[l][k] = std::complex<float>(static_cast<float>(rs[l]), static_cast<float>(is[l]));
    }
    return bad & ((1u << store.count) - 1u);
}

// Bin k of every lane (a vector pair) where the layout keeps it, with its mirror image.
template <class L>
OSTREL_KERNEL_TARGET inline __attribute__((always_inline)) void put_bin(const SpectrumLoad &load, double *re,
                                                                        double *im, std::int64_t k,
                                                                        typename L::V r, typename L::V i) {
    constexpr int W = L::width;
    const std::int64_t n = load.n;
    switch (load.layout) {
    case FrameLayout::bit_reversed:
    case FrameLayout::natural: {
        const std::int64_t *slot = load.bit_reversed;
        const bool reversed = load.layout == FrameLayout::bit_reversed;
        const std::int64_t at = reversed ? slot[k] : k;
        L::store(re + at * W, r);
        L::store(im + at * W, i);
        // Negative frequencies are the conjugates; the Nyquist bin of an even length is its own
        // partner and stays as supplied.
        if (k >= 1 && 2 * k < n) {
            const std::int64_t mirror = reversed ? slot[n - k] : n - k;
            L::store(re + mirror * W, r);
            L::store(im + mirror * W, L::negate(i));
        }
        break;
    }
    case FrameLayout::packed_pairs:
        L::store(re + k * W, r);
        // Only the real part of a synthesis is kept, to which these two imaginary parts cannot
        // contribute.
        L::store(im + k * W, k == 0 || 2 * k == n ? L::zero() : i);
        break;
    }
}

template <class L>
OSTREL_KERNEL_TARGET void load_spectra(const SpectrumLoad &load, double *re, double *im) {
    using V = typename L::V;
    constexpr int W = L::width;
    const std::complex<float> *rows[W];
    for (int l = 0; l < W; ++l) rows[l] = load.rows[l < load.count ? l : 0];
    std::int64_t k = 0;
    for (; k + W <= load.bins; k += W) {
        V r[W], i[W];
        for (int l = 0; l < W; ++l) L::load_complex64(reinterpret_cast<const float *>(rows[l] + k), r[l], i[l]);
        L::transpose(r);
        L::transpose(i);
        for (int t = 0; t < W; ++t) put_bin<L>(load, re, im, k + t, r[t], i[t]);
    }
    for (; k < load.bins; ++k) {
        alignas(64) double rs[W], is[W];
        for (int l = 0; l < W; ++l) {
            rs[l] = static_cast<double>(rows[l][k].real());
            is[l] = static_cast<double>(rows[l][k].imag());
        }
        put_bin<L>(load, re, im, k, L::load(rs), L::load(is));
    }
}

// The first `samples` real samples of each lane, times `scale`, to its row; returns the lanes
// whose samples are not all finite.
template <class L>
OSTREL_KERNEL_TARGET unsigned store_real_outputs(const RealOutputs &outputs, const double *re, const double *im) {
    using V = typename L::V;
    constexpr int W = L::width;
    const V scale = L::broadcast(outputs.scale);
    const bool packed = outputs.layout == FrameLayout::packed_pairs;
    unsigned bad = 0;
    std::int64_t j = 0;
    for (; j < outputs.samples; j += W) {
        V v[W];
        const int block = outputs.samples - j < W ? static_cast<int>(outputs.samples - j) : W;
        for (int t = 0; t < W; ++t) {
            const std::int64_t at = j + (t < block ? t : 0);
            const double *part = packed ? ((at & 1) ? im : re) + (at >> 1) * W : re + at * W;
            v[t] = L::mul(L::load(part), scale);
            if (t < block) bad |= L::non_finite(v[t]);
        }
        L::transpose(v);
        if (block == W) {
            for (int l = 0; l < outputs.count; ++l) L::store_unaligned(outputs.rows[l] + j, v[l]);
        } else {
            for (int l = 0; l < outputs.count; ++l) {
                alignas(64) double values[W];
                L::store(values, v[l]);
                for (int t = 0; t < block; ++t) outputs.rows[l][j + t] = values[t];
            }
        }
    }
    return bad & ((1u << outputs.count) - 1u);
}

}  // namespace ostrel::gabor::OSTREL_KERNEL_NAMESPACE
