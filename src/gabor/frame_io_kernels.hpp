// Moving frames in and out of the interleaved transform buffers, over any lane type: windowed
// analysis frames from the series, half spectra to and from complex64 rows, synthesised samples
// out to one row per frame, and the overlap-add. Whole blocks of `width` elements of `width`
// frames are moved as vectors and transposed in registers. Compiled once per instruction set
// (frame_table*.cpp).
#pragma once

#include <cstdint>

#include "fft/lanes.hpp"
#include "gabor/frame_table.hpp"

#ifndef OSTREL_KERNEL_TARGET
#error "compiled only through frame_table*.cpp"
#endif

namespace ostrel::gabor::OSTREL_KERNEL_NAMESPACE {

// Writes sample j of every lane (a vector) where the layout keeps it.
template <class L, FrameLayout Layout>
OSTREL_KERNEL_INLINE void put_sample(const AnalysisLoad &load, double *re, double *im, std::int64_t j,
                                     typename L::V v) {
    constexpr int W = L::width;
    if constexpr (Layout == FrameLayout::bit_reversed) {
        // The radix-2 analysis never reads the imaginary parts of its input.
        L::store(re + load.bit_reversed[j] * W, v);
    } else if constexpr (Layout == FrameLayout::natural) {
        L::store(re + j * W, v);
        L::store(im + j * W, L::zero());
    } else {
        L::store((j & 1 ? im : re) + (j >> 1) * W, v);
    }
}

// Frame samples x[start + j] * window[j] for j < win_len (a sample past the series' end counts as
// 0.0 and is windowed like the others), zeros up to the transform length.
template <class L, FrameLayout Layout>
OSTREL_KERNEL_TARGET void load_analysis_frames_in(const AnalysisLoad &load, double *re, double *im) {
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
            for (int t = 0; t < W; ++t)
                put_sample<L, Layout>(load, re, im, j + t, L::mul(block[t], L::broadcast(load.window[j + t])));
        }
    }
    for (; j < win_len; ++j) {
        alignas(64) double values[W];
        for (int l = 0; l < W; ++l) {
            const std::int64_t start = load.starts[l < load.count ? l : 0];
            const double v = start + j < load.series_length ? load.series[start + j] : 0.0;
            values[l] = v * load.window[j];
        }
        put_sample<L, Layout>(load, re, im, j, L::load(values));
    }
    const std::int64_t samples = Layout == FrameLayout::packed_pairs ? 2 * load.n : load.n;
    for (; j < samples; ++j) put_sample<L, Layout>(load, re, im, j, L::zero());
}

template <class L>
OSTREL_KERNEL_TARGET void load_analysis_frames(const AnalysisLoad &load, double *re, double *im) {
    switch (load.layout) {
        case FrameLayout::bit_reversed:
            return load_analysis_frames_in<L, FrameLayout::bit_reversed>(load, re, im);
        case FrameLayout::natural:
            return load_analysis_frames_in<L, FrameLayout::natural>(load, re, im);
        case FrameLayout::packed_pairs:
            return load_analysis_frames_in<L, FrameLayout::packed_pairs>(load, re, im);
    }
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
        L::store_complex64_block(r, i, store.rows, store.count, k);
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
template <class L, FrameLayout Layout>
OSTREL_KERNEL_INLINE void put_bin(const SpectrumLoad &load, double *re, double *im, std::int64_t k, typename L::V r,
                                  typename L::V i) {
    constexpr int W = L::width;
    const std::int64_t n = load.n;
    if constexpr (Layout == FrameLayout::packed_pairs) {
        L::store(re + k * W, r);
        // Only the real part of a synthesis is kept, to which these two imaginary parts cannot
        // contribute.
        L::store(im + k * W, k == 0 || 2 * k == n ? L::zero() : i);
    } else {
        const bool reversed = Layout == FrameLayout::bit_reversed;
        const std::int64_t at = reversed ? load.bit_reversed[k] : k;
        L::store(re + at * W, r);
        L::store(im + at * W, i);
        // Negative frequencies are the conjugates; the Nyquist bin of an even length is its own
        // partner and stays as supplied.
        if (k >= 1 && 2 * k < n) {
            const std::int64_t mirror = reversed ? load.bit_reversed[n - k] : n - k;
            L::store(re + mirror * W, r);
            L::store(im + mirror * W, L::negate(i));
        }
    }
}

template <class L, FrameLayout Layout>
OSTREL_KERNEL_TARGET void load_spectra_in(const SpectrumLoad &load, double *re, double *im) {
    using V = typename L::V;
    constexpr int W = L::width;
    const std::complex<float> *rows[W];
    for (int l = 0; l < W; ++l) rows[l] = load.rows[l < load.count ? l : 0];
    std::int64_t k = 0;
    for (; k + W <= load.bins; k += W) {
        V r[W], i[W];
        L::load_complex64_block(rows, k, r, i);
        for (int t = 0; t < W; ++t) put_bin<L, Layout>(load, re, im, k + t, r[t], i[t]);
    }
    for (; k < load.bins; ++k) {
        alignas(64) double rs[W], is[W];
        for (int l = 0; l < W; ++l) {
            rs[l] = static_cast<double>(rows[l][k].real());
            is[l] = static_cast<double>(rows[l][k].imag());
        }
        put_bin<L, Layout>(load, re, im, k, L::load(rs), L::load(is));
    }
}

template <class L>
OSTREL_KERNEL_TARGET void load_spectra(const SpectrumLoad &load, double *re, double *im) {
    switch (load.layout) {
        case FrameLayout::bit_reversed:
            return load_spectra_in<L, FrameLayout::bit_reversed>(load, re, im);
        case FrameLayout::natural:
            return load_spectra_in<L, FrameLayout::natural>(load, re, im);
        case FrameLayout::packed_pairs:
            return load_spectra_in<L, FrameLayout::packed_pairs>(load, re, im);
    }
}

// The first `samples` real samples of each lane, times `scale`, to its row; returns the lanes
// whose samples are not all finite.
template <class L, FrameLayout Layout>
OSTREL_KERNEL_TARGET unsigned store_real_outputs_in(const RealOutputs &outputs, const double *re, const double *im) {
    using V = typename L::V;
    constexpr int W = L::width;
    const V scale = L::broadcast(outputs.scale);
    unsigned bad = 0;
    for (std::int64_t j = 0; j < outputs.samples; j += W) {
        V v[W];
        const int block = outputs.samples - j < W ? static_cast<int>(outputs.samples - j) : W;
        for (int t = 0; t < W; ++t) {
            const std::int64_t at = j + (t < block ? t : 0);
            const double *part =
                Layout == FrameLayout::packed_pairs ? ((at & 1) ? im : re) + (at >> 1) * W : re + at * W;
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

template <class L>
OSTREL_KERNEL_TARGET unsigned store_real_outputs(const RealOutputs &outputs, const double *re, const double *im) {
    if (outputs.layout == FrameLayout::packed_pairs)
        return store_real_outputs_in<L, FrameLayout::packed_pairs>(outputs, re, im);
    return store_real_outputs_in<L, FrameLayout::natural>(outputs, re, im);
}

template <class L>
OSTREL_KERNEL_TARGET void overlap_add(const OverlapAdd &frames) {
    constexpr int W = L::width;
    for (int l = 0; l < frames.count; ++l) {
        const double *row = frames.rows[l], *window = frames.window;
        double *sum = frames.sum + frames.starts[l];
        const std::int64_t span = frames.ends[l];
        std::int64_t j = frames.begins[l];
        for (; j + W <= span; j += W)
            L::store_unaligned(sum + j, L::add(L::load_unaligned(sum + j),
                                               L::mul(L::load_unaligned(row + j), L::load_unaligned(window + j))));
        for (; j < span; ++j) sum[j] += row[j] * window[j];
    }
}

template <class L>
OSTREL_KERNEL_TARGET void normalise(const double *sum, const double *energy, double threshold, double *out,
                                    std::int64_t length) {
    constexpr int W = L::width;
    const typename L::V limit = L::broadcast(threshold);
    std::int64_t t = 0;
    for (; t + W <= length; t += W) {
        const typename L::V e = L::load_unaligned(energy + t);
        L::store_unaligned(out + t, L::keep_where_greater(L::div(L::load_unaligned(sum + t), e), e, limit));
    }
    for (; t < length; ++t) out[t] = energy[t] > threshold ? sum[t] / energy[t] : 0.0;
}

}  // namespace ostrel::gabor::OSTREL_KERNEL_NAMESPACE
