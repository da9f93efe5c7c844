// The FFT passes of one instruction set, as a table of functions: the radix-2 passes, the
// mixed-radix passes and the element-wise steps around them (Bluestein's chirps, the real
// spectrum's split and merge). The kernels are written once over a lane type (lanes.hpp) and
// compiled three times: plain (one lane, pass_table.cpp), AVX2 (four lanes, pass_table_avx2.cpp)
// and AVX-512 (eight lanes, pass_table_avx512.cpp), each in a translation unit of its own so that
// only that unit holds the wider instructions. All three do the same IEEE operations in each
// lane, so a lane comes out with the same bits whichever table transformed it.
//
// Buffers hold their lanes interleaved (element j of lane l at [j * width + l]), real and
// imaginary parts apart. A lane is a frame of the short-time transforms, or a run of consecutive
// elements of one long transform (ComplexPlan::run_single).
#pragma once

#include <cstdint>

#include "common/simd.hpp"

namespace ostrel::fft {

// Radix-2 stages fused into one pass over the data: stages with half-lengths half, 2 half, ...
// (up to three), performing exactly the butterflies of the stage-by-stage transform.
struct Radix2Pass {
    std::int64_t n = 0;
    std::int64_t half = 1;
    int stages = 1;
    // First pass of an analysis: the imaginary parts of the input are +0 and are not read, and
    // the products with them are left out. Where the values stay finite this is the same
    // arithmetic; where they do not, the frame's outputs are not finite and it is redone.
    bool real_input = false;
    // Last pass of an analysis: only outputs 0 .. n/2 are computed.
    bool half_spectrum_output = false;
    // Last pass of a synthesis: only the real parts of the outputs are computed.
    bool real_output = false;
    // The twiddles of the stage with half-length h at [h - 1, 2h - 1).
    const double *twiddle_re = nullptr;
    const double *twiddle_im = nullptr;
};

// The largest radix of a mixed-radix pass; lengths with a larger prime factor are transformed by
// Bluestein's algorithm. Up to here a pass of an odd prime radix p, about 2p operations per
// element, costs no more than the convolution (measured: 73 points take half the time of
// Bluestein's 768-point convolution; 127 points about the same).
inline constexpr int largest_mixed_radix = 127;

// One pass of a self-sorting mixed-radix transform: with span = the product of the earlier
// radices and stride = n / (span * radix), input element j + stride * (r + radix * k) times
// twiddle (k, r) goes through a radix-point DFT into output element j + stride * (k + span * s).
struct MixedRadixPass {
    int radix = 2;
    bool inverse = false;
    std::int64_t span = 1;
    std::int64_t stride = 1;
    // e^(-+2 pi i r k / (span * radix)) at [(k - 1) * (radix - 1) + r - 1], for k >= 1, r >= 1.
    const double *twiddle_re = nullptr;
    const double *twiddle_im = nullptr;
    // Odd radices: cos(2 pi t / radix) and -+sin(2 pi t / radix) for t = 0 .. radix - 1.
    const double *root_cos = nullptr;
    const double *root_sin = nullptr;
};

// Element-wise steps around the transforms (Bluestein's chirps, the even-length real transforms).
struct PointwiseStep {
    std::int64_t count = 0;   // elements written
    std::int64_t inputs = 0;  // elements read (the rest of the output is zero-filled)
    const double *table_re = nullptr;
    const double *table_im = nullptr;
    bool real_input = false;  // imaginary parts of the input are zero and not read
};

// A group of columns of the blocked transform, transformed (element k1 of lane l at
// [k1 * width + l]), multiplied by its twiddles and written transposed into the rows' layout:
// element (k1, n2) at [(k1 / width) * block_stride + n2 * width + k1 % width]. The twiddle of row
// k1 and lane l is coarse[k1] * fine[k1 * fine_stride + l], the first the group's own root and
// the second the lane's offset from it. Only the first full_rows rows (a multiple of the width)
// are moved.
struct TwiddleTranspose {
    std::int64_t full_rows = 0;
    std::int64_t block_stride = 0;  // elements from one block of rows to the next
    std::int64_t first_column = 0;  // the group's lane 0
    const double *coarse_re = nullptr;
    const double *coarse_im = nullptr;
    const double *fine_re = nullptr;
    const double *fine_im = nullptr;
    std::int64_t fine_stride = 0;
    double *out_re = nullptr;
    double *out_im = nullptr;
};

// A group of columns of the blocked transform into its work buffer: element j of lane l is
// in[j * in_stride + first + l] for j < count.
struct ColumnGather {
    std::int64_t count = 0;
    std::int64_t in_stride = 0;
    std::int64_t first = 0;
    const double *in_re = nullptr;
    const double *in_im = nullptr;
};

// A block of rows of the blocked transform, transformed (element k2 of lane l at [k2 * width +
// l]), stored at out[k2 * out_stride + first_row + l] for k2 < count.
struct RowStore {
    std::int64_t count = 0;
    std::int64_t out_stride = 0;
    std::int64_t first_row = 0;
    double *out_re = nullptr;
    double *out_im = nullptr;
};

// The most lanes a pass table runs side by side.
inline constexpr int max_lanes = 8;

struct PassTable {
    int width = 1;
    void (*radix2_pass)(const Radix2Pass &pass, double *re, double *im) = nullptr;
    void (*mixed_radix_pass)(const MixedRadixPass &pass, const double *in_re, const double *in_im, double *out_re,
                             double *out_im) = nullptr;
    // out = in * table (complex), inputs beyond step.inputs taken as zero.
    void (*multiply)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                     double *out_im) = nullptr;
    // out = conj(in * table).
    void (*multiply_conjugate)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                               double *out_im) = nullptr;
    // out = table * conj(in).
    void (*conjugate_multiply)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                               double *out_im) = nullptr;
    // The n/2 + 1 bins of a real series of even length n from the transform of its packed pairs
    // (table: e^(-2 pi i k / n), k < n/2), and the packed pairs' spectrum whose inverse gives
    // the series back from its bins (table: e^(+2 pi i k / n)); real_spectrum.hpp.
    void (*split_real_spectrum)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                                double *out_im) = nullptr;
    void (*merge_real_spectrum)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                                double *out_im) = nullptr;
    // The blocked transform's moves between its two steps and out of the second.
    void (*gather_columns)(const ColumnGather &step, double *re, double *im) = nullptr;
    // The columns from the packed pairs of real samples (in_re holds the samples).
    void (*gather_pairs)(const ColumnGather &step, double *re, double *im) = nullptr;
    void (*twiddle_transpose)(const TwiddleTranspose &step, const double *re, const double *im) = nullptr;
    void (*store_rows)(const RowStore &step, const double *re, const double *im) = nullptr;
    // The rows into the packed pairs of real samples, times scale (out_re holds the samples).
    void (*store_pairs)(const RowStore &step, double scale, const double *re, const double *im) = nullptr;
};

// The table of one lane (always there), and the four- and eight-lane tables when the build has
// them and the processor offers them (nullptr otherwise). A choice between widths goes through
// widest_pass_table; the one-lane table is named directly only where the data has one lane by
// its layout (Bluestein's element-wise steps of a single transform, the plain frame table's
// passes).
const PassTable &plain_pass_table();
const PassTable *avx2_pass_table();
const PassTable *avx512_pass_table();

// The widest table that `paths` allows, the processor offers and that `fits` (common/simd.hpp).
template <class Fits = AnyTable>
const PassTable &widest_pass_table(SimdPaths paths, Fits fits = {}) {
    return widest_table(paths, plain_pass_table(), {avx512_pass_table(), avx2_pass_table()}, fits);
}

}  // namespace ostrel::fft
