// The trajectory matrix of one series, or the block trajectory matrix of several channels, as an
// operator that is never materialised. Element (c*L + i, j) is y_c[i + j], so a product with the
// matrix or its transpose is a correlation of each channel with a vector, and the diagonal
// averaging of sigma * u * v^T is a convolution of u with v: each an elementwise product of real
// FFTs of one length F >= N, which is where the correlations cannot wrap around. The channels'
// transforms are taken once, when the operator is built.
//
// Results agree with the dense products and the direct averaging to rounding relative to the
// largest value involved (not to each entry's own size: an entry far below the largest carries
// the transform's absolute error).
//
// A convolution by FFT carries an absolute error of about eps * log2 F * |u| * |v| at every sample,
// and the averaging divides it by the number of pairs, which falls to 1 at both ends. So the
// samples near the ends, where fewer than min(L, K) / 8 pairs meet, are taken from convolutions of
// the vectors' prefixes (or suffixes): the samples t in [2^j, 2^(j+1)) from the first 2^(j+1)
// values of u and v, whose norms are those of the few values that meet there, and the first and
// last 32 samples are summed directly. A sample where c pairs meet then carries about eps * log2 F
// * sigma * |u_I| * |v_J| / c, with u_I and v_J stretches of at most 2c values, or the whole
// vectors where c >= min(L, K) / 8: for vectors of spread-out energy, within a factor of 8 of the
// middle's error. The prefixes' transforms add at most 3/4 of the full one's work per component.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"
#include "fft/real_fft.hpp"

namespace ostrel {

class HankelOperator {
public:
    // What the operator is built for: only the diagonal averaging (no channel transforms), or the
    // products as well.
    enum class Use { averaging, products_and_averaging };

    // `y` is N x channels, row-major (time by channel); 2 <= window < N. Only read while building.
    HankelOperator(const double *y, std::int64_t n, std::int64_t channels, std::int64_t window, Use use,
                   SimdPaths paths, Interrupter &interrupter);

    // Bytes an operator of these sizes holds.
    static std::int64_t bytes(std::int64_t n, std::int64_t channels, Use use);
    // The transform length for series of n samples.
    static std::int64_t transform_length(std::int64_t n);

    // u = A v: v has the N - L + 1 values of a row, u gets the channels * L of a column.
    void multiply(const double *v, double *u, Interrupter &interrupter);
    // v = A^T u: u has channels * L values, v gets N - L + 1. The channels' correlations are summed in the
    // frequency domain, channel 0 first.
    void multiply_transposed(const double *u, double *v, Interrupter &interrupter);
    // The diagonal averages of sigma * u_c * v^T for every channel c (u_c: values c*L .. c*L+L-1 of
    // u), into out[t * channels + c]: (sigma * (u_c conv v)[t]) / (number of pairs i + j = t).
    void average_diagonals(const double *u, const double *v, double sigma, double *out, Interrupter &interrupter);

private:
    // The samples t in [first, last) from either end of every channel, from the convolution of
    // the vectors' first (or last) `last` values, by `fft`.
    struct EndBlock {
        std::int64_t first, last;
        std::unique_ptr<fft::RealFft> fft;
    };
    // How many samples at each end are summed directly, and how many are taken from the blocks.
    static std::int64_t direct_end_samples(std::int64_t n, std::int64_t window);
    static std::int64_t end_samples(std::int64_t n, std::int64_t window);
    // The transform length of the block that ends below 2^(j+1).
    static std::int64_t end_block_length(int j) { return std::int64_t{3} << j; }

    void average_ends_directly(const double *u, const double *v, double sigma, double *out) const;
    void average_end_blocks(const double *u, const double *v, double sigma, double *out, Interrupter &interrupter);

    std::int64_t n_, channels_, window_, cols_;
    std::unique_ptr<fft::RealFft> fft_;
    std::vector<EndBlock> end_blocks_;
    // Bins of each channel's transform, channel after channel (products only).
    Buffer<double> series_re_, series_im_;
    // Bins of the vector being multiplied, of their products, and the samples coming back.
    Buffer<double> vector_re_, vector_im_, product_re_, product_im_, samples_;
};

}  // namespace ostrel
