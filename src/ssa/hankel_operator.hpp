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
#pragma once

#include <cstdint>
#include <memory>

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

    std::int64_t rows() const { return channels_ * window_; }
    std::int64_t cols() const { return cols_; }

    // u = A v: v has cols() values, u gets rows().
    void multiply(const double *v, double *u, Interrupter &interrupter);
    // v = A^T u: u has rows() values, v gets cols(). The channels' correlations are summed in the
    // frequency domain, channel 0 first.
    void multiply_transposed(const double *u, double *v, Interrupter &interrupter);
    // The diagonal averages of sigma * u_c * v^T for every channel c (u_c: values c*L .. c*L+L-1 of
    // u), into out[t * channels + c]: (sigma * (u_c conv v)[t]) / (number of pairs i + j = t).
    void average_diagonals(const double *u, const double *v, double sigma, double *out, Interrupter &interrupter);

private:
    std::int64_t n_, channels_, window_, cols_;
    std::unique_ptr<fft::RealFft> fft_;
    // Bins of each channel's transform, channel after channel (products only).
    Buffer<double> series_re_, series_im_;
    // Bins of the vector being multiplied, of their products, and the samples coming back.
    Buffer<double> vector_re_, vector_im_, product_re_, product_im_, samples_;
};

}  // namespace ostrel
