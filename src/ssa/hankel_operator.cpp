#include "ssa/hankel_operator.hpp"

#include <algorithm>

#include "common/memory.hpp"

namespace ostrel {

namespace {

// a * conj(b): the transform of the correlation sum_t a[t + i] b[t].
inline void correlate(double ar, double ai, double br, double bi, double &re, double &im) {
    re = ar * br + ai * bi;
    im = ai * br - ar * bi;
}

// a * b: the transform of the convolution.
inline void convolve(double ar, double ai, double br, double bi, double &re, double &im) {
    re = ar * br - ai * bi;
    im = ar * bi + ai * br;
}

// The pairs of the convolution of the series whose pairs are zu and zv, written where fft's
// inverse_pairs reads them (which may be where zu lies).
void convolve_pairs(fft::RealFft &fft, fft::RealFft::Pairs zu, const double *v_re, const double *v_im) {
    const std::int64_t half = fft.length() / 2;
    double *out_re = fft.pairs_input_re(), *out_im = fft.pairs_input_im();
    for (std::int64_t k = 0; 2 * k <= half; ++k) {
        const std::int64_t m = half - k;
        double ur_k, ui_k, ur_m, ui_m, vr_k, vi_k, vr_m, vi_m, pr_k, pi_k, pr_m, pi_m;
        fft.bin_from_pairs(zu.re, zu.im, k, ur_k, ui_k);
        fft.bin_from_pairs(zu.re, zu.im, m, ur_m, ui_m);
        fft.bin_from_pairs(v_re, v_im, k, vr_k, vi_k);
        fft.bin_from_pairs(v_re, v_im, m, vr_m, vi_m);
        convolve(ur_k, ui_k, vr_k, vi_k, pr_k, pi_k);
        convolve(ur_m, ui_m, vr_m, vi_m, pr_m, pi_m);
        fft.pair_from_bins(pr_k, pi_k, pr_m, pi_m, k, out_re[k], out_im[k]);
        if (m < half && m != k) fft.pair_from_bins(pr_m, pi_m, pr_k, pi_k, m, out_re[m], out_im[m]);
    }
}

// The number of pairs (i, j) with i + j = t, as the direct averaging counts them.
inline std::int64_t pair_count(std::int64_t t, std::int64_t window, std::int64_t cols) {
    return std::min<std::int64_t>(t, window - 1) - std::max<std::int64_t>(0, t - cols + 1) + 1;
}

// Below this many pairs an end sample is summed directly: 32 * 33 multiply-adds per end.
constexpr std::int64_t direct_pairs = 32;
// The samples with fewer than min(L, K) / end_divisor pairs come from the end blocks; the others
// carry at most end_divisor times the error of the middle of the full convolution.
constexpr std::int64_t end_divisor = 8;

}  // namespace

std::int64_t HankelOperator::direct_end_samples(std::int64_t n, std::int64_t window) {
    const std::int64_t shorter = std::min(window, n - window + 1);
    return std::min(direct_pairs, shorter);
}

std::int64_t HankelOperator::end_samples(std::int64_t n, std::int64_t window) {
    const std::int64_t shorter = std::min(window, n - window + 1);
    return std::max(direct_end_samples(n, window), shorter / end_divisor);
}

std::int64_t HankelOperator::transform_length(std::int64_t n) { return fft::RealFft::fast_length(n); }

std::int64_t HankelOperator::bytes(std::int64_t n, std::int64_t channels, Use use) {
    const std::int64_t length = transform_length(n);
    const std::int64_t bins = length / 2 + 1;
    const std::int64_t spectra = use == Use::averaging ? 0 : checked_mul(checked_mul(2, channels), bins);
    const std::int64_t scratch = checked_add(checked_mul(4, bins), length);
    const std::int64_t values = checked_add(spectra, scratch);
    std::int64_t total = checked_add(fft::RealFft::bytes(length, fft::RealFft::Use::forward_and_inverse),
                                     checked_mul(values, sizeof(double)));
    // The end blocks' transforms, for the window that needs the most of them (L = K): each block
    // reuses the scratch above, which is longer than its transform.
    const std::int64_t ends = end_samples(n, (n + 1) / 2);
    for (int j = 0; (std::int64_t{1} << j) < ends; ++j)
        if ((std::int64_t{2} << j) > direct_end_samples(n, (n + 1) / 2))
            total =
                checked_add(total, fft::RealFft::bytes(end_block_length(j), fft::RealFft::Use::forward_and_inverse));
    return total;
}

HankelOperator::HankelOperator(const double *y, std::int64_t n, std::int64_t channels, std::int64_t window, Use use,
                               SimdPaths paths, Interrupter &interrupter)
    : n_(n), channels_(channels), window_(window), cols_(n - window + 1) {
    fft_ =
        std::make_unique<fft::RealFft>(transform_length(n), fft::RealFft::Use::forward_and_inverse, paths, interrupter);
    const std::int64_t bins = fft_->bins();
    const std::size_t bin_count = static_cast<std::size_t>(bins);
    vector_re_.resize(bin_count);
    vector_im_.resize(bin_count);
    product_re_.resize(bin_count);
    product_im_.resize(bin_count);
    samples_.resize(static_cast<std::size_t>(fft_->length()));
    const std::int64_t direct = direct_end_samples(n, window), ends = end_samples(n, window);
    for (int j = 0; (std::int64_t{1} << j) < ends; ++j) {
        const std::int64_t first = std::max(std::int64_t{1} << j, direct), last = std::min(std::int64_t{2} << j, ends);
        if (first >= last) continue;
        end_blocks_.push_back({first, last,
                               std::make_unique<fft::RealFft>(
                                   end_block_length(j), fft::RealFft::Use::forward_and_inverse, paths, interrupter)});
    }
    if (use == Use::averaging) return;
    series_re_.resize(static_cast<std::size_t>(channels * bins));
    series_im_.resize(static_cast<std::size_t>(channels * bins));
    for (std::int64_t c = 0; c < channels; ++c) {
        for (std::int64_t t = 0; t < n; ++t) samples_[t] = y[t * channels + c];
        fft_->forward(samples_.data(), n, series_re_.data() + c * bins, series_im_.data() + c * bins, interrupter);
    }
}

// The transform length is even, so every product runs on the packed pairs' transforms: the bins
// k and h - k of each factor are formed from the pairs k and h - k, multiplied, and turned back
// into the pairs k and h - k of the result, in one loop, which reads and writes the pairs of one
// index only and so may work in place.

void HankelOperator::multiply(const double *v, double *u, Interrupter &interrupter) {
    fft::RealFft &fft = *fft_;
    const std::int64_t half = fft.length() / 2, bins = fft.bins();
    fft::RealFft::Pairs z = fft.forward_pairs(v, cols_, interrupter);
    if (channels_ > 1) {  // kept for every channel, while the inverse transforms use the buffers
        std::copy(z.re, z.re + half, vector_re_.data());
        std::copy(z.im, z.im + half, vector_im_.data());
        z = {vector_re_.data(), vector_im_.data()};
    }
    for (std::int64_t c = 0; c < channels_; ++c) {
        const double *s_re = series_re_.data() + c * bins, *s_im = series_im_.data() + c * bins;
        double *out_re = fft.pairs_input_re(), *out_im = fft.pairs_input_im();
        for (std::int64_t k = 0; 2 * k <= half; ++k) {
            const std::int64_t m = half - k;
            double vr_k, vi_k, vr_m, vi_m, pr_k, pi_k, pr_m, pi_m;
            fft.bin_from_pairs(z.re, z.im, k, vr_k, vi_k);
            fft.bin_from_pairs(z.re, z.im, m, vr_m, vi_m);
            correlate(s_re[k], s_im[k], vr_k, vi_k, pr_k, pi_k);
            correlate(s_re[m], s_im[m], vr_m, vi_m, pr_m, pi_m);
            fft.pair_from_bins(pr_k, pi_k, pr_m, pi_m, k, out_re[k], out_im[k]);
            if (m < half && m != k) fft.pair_from_bins(pr_m, pi_m, pr_k, pi_k, m, out_re[m], out_im[m]);
        }
        interrupter.progress(8 * half);
        fft.inverse_pairs(u + c * window_, window_, interrupter);
    }
}

void HankelOperator::multiply_transposed(const double *u, double *v, Interrupter &interrupter) {
    fft::RealFft &fft = *fft_;
    const std::int64_t half = fft.length() / 2, bins = fft.bins();
    double *sum_re = product_re_.data(), *sum_im = product_im_.data();
    // The channels' correlations summed bin by bin, channel 0 first.
    for (std::int64_t c = 0; c < channels_; ++c) {
        const double *s_re = series_re_.data() + c * bins, *s_im = series_im_.data() + c * bins;
        const fft::RealFft::Pairs z = fft.forward_pairs(u + c * window_, window_, interrupter);
        for (std::int64_t k = 0; k < bins; ++k) {
            double ur, ui, pr, pi;
            fft.bin_from_pairs(z.re, z.im, k, ur, ui);
            correlate(s_re[k], s_im[k], ur, ui, pr, pi);
            if (c == 0) {
                sum_re[k] = pr;
                sum_im[k] = pi;
            } else {
                sum_re[k] = sum_re[k] + pr;
                sum_im[k] = sum_im[k] + pi;
            }
        }
        interrupter.progress(8 * half);
    }
    double *out_re = fft.pairs_input_re(), *out_im = fft.pairs_input_im();
    for (std::int64_t k = 0; k < half; ++k)
        fft.pair_from_bins(sum_re[k], sum_im[k], sum_re[half - k], sum_im[half - k], k, out_re[k], out_im[k]);
    fft.inverse_pairs(v, cols_, interrupter);
}

void HankelOperator::average_diagonals(const double *u, const double *v, double sigma, double *out,
                                       Interrupter &interrupter) {
    fft::RealFft &fft = *fft_;
    const std::int64_t half = fft.length() / 2;
    // The pairs of v, kept while each channel's u_c is transformed.
    const fft::RealFft::Pairs zv = fft.forward_pairs(v, cols_, interrupter);
    std::copy(zv.re, zv.re + half, vector_re_.data());
    std::copy(zv.im, zv.im + half, vector_im_.data());
    for (std::int64_t c = 0; c < channels_; ++c) {
        const fft::RealFft::Pairs z = fft.forward_pairs(u + c * window_, window_, interrupter);
        convolve_pairs(fft, z, vector_re_.data(), vector_im_.data());
        fft.inverse_pairs(samples_.data(), n_, interrupter);
        for (std::int64_t t = 0; t < n_; ++t)
            out[t * channels_ + c] = (sigma * samples_[t]) / static_cast<double>(pair_count(t, window_, cols_));
        interrupter.progress(12 * n_);
    }
    // The ends, where few pairs meet, replace what the full convolution gave there.
    average_end_blocks(u, v, sigma, out, interrupter);
    average_ends_directly(u, v, sigma, out);
}

void HankelOperator::average_ends_directly(const double *u, const double *v, double sigma, double *out) const {
    const std::int64_t direct = direct_end_samples(n_, window_);
    for (std::int64_t c = 0; c < channels_; ++c) {
        const double *uc = u + c * window_;
        for (std::int64_t s = 0; s < direct; ++s) {
            // Sample s from the start and sample s from the end, the products summed i ascending as
            // the direct averaging sums them.
            for (const std::int64_t t : {s, n_ - 1 - s}) {
                const std::int64_t first = std::max<std::int64_t>(0, t - cols_ + 1);
                const std::int64_t last = std::min<std::int64_t>(t, window_ - 1);
                double sum = 0.0;
                for (std::int64_t i = first; i <= last; ++i) sum += (uc[i] * sigma) * v[t - i];
                out[t * channels_ + c] = sum / static_cast<double>(last - first + 1);
            }
        }
    }
}

// Block [first, last) at the start is the convolution of u_c[0 .. P-1] with v[0 .. P-1], P = last,
// whose samples t < P hold every pair that meets there; at the end it is the convolution of the
// last P values of each, whose sample m holds t = N + 1 - 2P + m. The transform's length 3 * 2^j
// is at least 1.5 P, so no wrapped sample (2P - 1 values long) reaches the samples kept.
void HankelOperator::average_end_blocks(const double *u, const double *v, double sigma, double *out,
                                        Interrupter &interrupter) {
    for (EndBlock &block : end_blocks_) {
        fft::RealFft &fft = *block.fft;
        const std::int64_t half = fft.length() / 2, length = block.last;
        for (const bool at_start : {true, false}) {
            const fft::RealFft::Pairs zv = fft.forward_pairs(at_start ? v : v + cols_ - length, length, interrupter);
            std::copy(zv.re, zv.re + half, vector_re_.data());
            std::copy(zv.im, zv.im + half, vector_im_.data());
            for (std::int64_t c = 0; c < channels_; ++c) {
                const double *uc = u + c * window_ + (at_start ? 0 : window_ - length);
                const fft::RealFft::Pairs z = fft.forward_pairs(uc, length, interrupter);
                convolve_pairs(fft, z, vector_re_.data(), vector_im_.data());
                fft.inverse_pairs(samples_.data(), 2 * length - 1 - block.first, interrupter);
                for (std::int64_t s = block.first; s < block.last; ++s) {
                    const std::int64_t t = at_start ? s : n_ - 1 - s;
                    const double sum = samples_[at_start ? s : 2 * length - 2 - s];
                    out[t * channels_ + c] = (sigma * sum) / static_cast<double>(pair_count(t, window_, cols_));
                }
                interrupter.progress(12 * fft.length());
            }
        }
    }
}

}  // namespace ostrel
