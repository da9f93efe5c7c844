#include "ssa/hankel_operator.hpp"

#include <algorithm>

#include "common/memory.hpp"

namespace ostrel {

namespace {

// out = a * conj(b), bin by bin: the transform of the correlation sum_t a[t + i] b[t].
void correlate_bins(const double *a_re, const double *a_im, const double *b_re, const double *b_im, double *out_re,
                    double *out_im, std::int64_t bins) {
    for (std::int64_t k = 0; k < bins; ++k) {
        out_re[k] = a_re[k] * b_re[k] + a_im[k] * b_im[k];
        out_im[k] = a_im[k] * b_re[k] - a_re[k] * b_im[k];
    }
}

// out += a * conj(b).
void add_correlated_bins(const double *a_re, const double *a_im, const double *b_re, const double *b_im, double *out_re,
                         double *out_im, std::int64_t bins) {
    for (std::int64_t k = 0; k < bins; ++k) {
        out_re[k] = out_re[k] + (a_re[k] * b_re[k] + a_im[k] * b_im[k]);
        out_im[k] = out_im[k] + (a_im[k] * b_re[k] - a_re[k] * b_im[k]);
    }
}

// out = a * b: the transform of the convolution.
void convolve_bins(const double *a_re, const double *a_im, const double *b_re, const double *b_im, double *out_re,
                   double *out_im, std::int64_t bins) {
    for (std::int64_t k = 0; k < bins; ++k) {
        const double ar = a_re[k], ai = a_im[k];  // out may be a
        out_re[k] = ar * b_re[k] - ai * b_im[k];
        out_im[k] = ar * b_im[k] + ai * b_re[k];
    }
}

}  // namespace

std::int64_t HankelOperator::transform_length(std::int64_t n) { return gabor::RealFft::fast_length(n); }

std::int64_t HankelOperator::bytes(std::int64_t n, std::int64_t channels, Use use) {
    const std::int64_t length = transform_length(n);
    const std::int64_t bins = length / 2 + 1;
    const std::int64_t spectra = use == Use::averaging ? 0 : checked_mul(checked_mul(2, channels), bins);
    const std::int64_t scratch = checked_add(checked_mul(4, bins), length);
    const std::int64_t values = checked_add(spectra, scratch);
    return checked_add(gabor::RealFft::bytes(length, gabor::RealFft::Use::forward_and_inverse),
                       checked_mul(values, sizeof(double)));
}

HankelOperator::HankelOperator(const double *y, std::int64_t n, std::int64_t channels, std::int64_t window, Use use,
                               SimdPaths paths, Interrupter &interrupter)
    : n_(n), channels_(channels), window_(window), cols_(n - window + 1) {
    fft_ = std::make_unique<gabor::RealFft>(transform_length(n), gabor::RealFft::Use::forward_and_inverse, paths,
                                            interrupter);
    const std::int64_t bins = fft_->bins();
    const std::size_t bin_count = static_cast<std::size_t>(bins);
    vector_re_.resize(bin_count);
    vector_im_.resize(bin_count);
    product_re_.resize(bin_count);
    product_im_.resize(bin_count);
    samples_.resize(static_cast<std::size_t>(fft_->length()));
    if (use == Use::averaging) return;
    series_re_.resize(static_cast<std::size_t>(channels * bins));
    series_im_.resize(static_cast<std::size_t>(channels * bins));
    for (std::int64_t c = 0; c < channels; ++c) {
        for (std::int64_t t = 0; t < n; ++t) samples_[t] = y[t * channels + c];
        fft_->forward(samples_.data(), n, series_re_.data() + c * bins, series_im_.data() + c * bins, interrupter);
    }
}

void HankelOperator::multiply(const double *v, double *u, Interrupter &interrupter) {
    const std::int64_t bins = fft_->bins();
    fft_->forward(v, cols_, vector_re_.data(), vector_im_.data(), interrupter);
    for (std::int64_t c = 0; c < channels_; ++c) {
        correlate_bins(series_re_.data() + c * bins, series_im_.data() + c * bins, vector_re_.data(), vector_im_.data(),
                       product_re_.data(), product_im_.data(), bins);
        fft_->inverse(product_re_.data(), product_im_.data(), u + c * window_, window_, interrupter);
    }
}

void HankelOperator::multiply_transposed(const double *u, double *v, Interrupter &interrupter) {
    const std::int64_t bins = fft_->bins();
    for (std::int64_t c = 0; c < channels_; ++c) {
        fft_->forward(u + c * window_, window_, vector_re_.data(), vector_im_.data(), interrupter);
        if (c == 0)
            correlate_bins(series_re_.data(), series_im_.data(), vector_re_.data(), vector_im_.data(),
                           product_re_.data(), product_im_.data(), bins);
        else
            add_correlated_bins(series_re_.data() + c * bins, series_im_.data() + c * bins, vector_re_.data(),
                                vector_im_.data(), product_re_.data(), product_im_.data(), bins);
    }
    fft_->inverse(product_re_.data(), product_im_.data(), v, cols_, interrupter);
}

void HankelOperator::average_diagonals(const double *u, const double *v, double sigma, double *out,
                                       Interrupter &interrupter) {
    const std::int64_t bins = fft_->bins();
    // The transform of v is kept in vector_*, u_c's goes through product_* and is overwritten by
    // the product of the two.
    fft_->forward(v, cols_, vector_re_.data(), vector_im_.data(), interrupter);
    for (std::int64_t c = 0; c < channels_; ++c) {
        fft_->forward(u + c * window_, window_, product_re_.data(), product_im_.data(), interrupter);
        convolve_bins(product_re_.data(), product_im_.data(), vector_re_.data(), vector_im_.data(), product_re_.data(),
                      product_im_.data(), bins);
        fft_->inverse(product_re_.data(), product_im_.data(), samples_.data(), n_, interrupter);
        for (std::int64_t t = 0; t < n_; ++t) {
            // The number of pairs (i, j) with i + j = t, as the direct averaging counts them.
            const std::int64_t first = std::max<std::int64_t>(0, t - cols_ + 1);
            const std::int64_t last = std::min<std::int64_t>(t, window_ - 1);
            out[t * channels_ + c] = (sigma * samples_[t]) / static_cast<double>(last - first + 1);
        }
        interrupter.progress(4 * n_);
    }
}

}  // namespace ostrel
