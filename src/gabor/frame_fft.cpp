#include "gabor/frame_fft.hpp"

#include <algorithm>
#include <cmath>

#include "common/memory.hpp"
#include "common/sincos_avx2.hpp"

namespace ostrel::gabor {
namespace {

// Sine-cosine tables of the direct path up to this size; beyond it every term computes its own.
constexpr std::int64_t direct_table_limit_bytes = std::int64_t{64} << 20;

bool table_fits(std::int64_t inputs, std::int64_t outputs) {
    if (inputs == 0 || outputs == 0) return true;
    return outputs <= direct_table_limit_bytes / 16 / inputs;
}

#ifdef OSTREL_HAVE_X86_SIMD

// Lanes whose value is infinite or NaN: x - x is NaN exactly for those.
OSTREL_TARGET_AVX2 inline __m256d non_finite(__m256d x) {
    return _mm256_cmp_pd(_mm256_sub_pd(x, x), _mm256_setzero_pd(), _CMP_NEQ_UQ);
}

OSTREL_TARGET_AVX2 inline void butterfly4(double *re, double *im, std::int64_t p, std::int64_t q, __m256d cr,
                                          __m256d ci) {
    double *pr = re + p * 4, *pi = im + p * 4, *qr = re + q * 4, *qi = im + q * 4;
    const __m256d xr = _mm256_load_pd(qr), xi = _mm256_load_pd(qi);
    const __m256d vr = _mm256_sub_pd(_mm256_mul_pd(xr, cr), _mm256_mul_pd(xi, ci));
    const __m256d vi = _mm256_add_pd(_mm256_mul_pd(xr, ci), _mm256_mul_pd(xi, cr));
    const __m256d ur = _mm256_load_pd(pr), ui = _mm256_load_pd(pi);
    _mm256_store_pd(pr, _mm256_add_pd(ur, vr));
    _mm256_store_pd(pi, _mm256_add_pd(ui, vi));
    _mm256_store_pd(qr, _mm256_sub_pd(ur, vr));
    _mm256_store_pd(qi, _mm256_sub_pd(ui, vi));
}

OSTREL_TARGET_AVX2 unsigned radix2_lanes(std::int64_t n, const double *tw_re, const double *tw_im, bool inverse,
                                         double *re, double *im) {
    for (std::int64_t half = 1; half < n; half <<= 1) {
        const double *wr = tw_re + (half - 1), *wi = tw_im + (half - 1);
        const std::int64_t len = 2 * half;
        if (half < 4) {
            // Short stages: the butterflies of a stage are independent, so visiting them twiddle
            // by twiddle instead of block by block changes no result.
            for (std::int64_t k = 0; k < half; ++k) {
                const __m256d cr = _mm256_set1_pd(wr[k]), ci = _mm256_set1_pd(wi[k]);
                for (std::int64_t b = 0; b < n; b += len) butterfly4(re, im, b + k, b + k + half, cr, ci);
            }
        } else {
            for (std::int64_t b = 0; b < n; b += len)
                for (std::int64_t k = 0; k < half; ++k)
                    butterfly4(re, im, b + k, b + k + half, _mm256_broadcast_sd(wr + k), _mm256_broadcast_sd(wi + k));
        }
    }
    __m256d bad = _mm256_setzero_pd();
    if (inverse) {
        const __m256d s = _mm256_set1_pd(1.0 / static_cast<double>(n));
        for (std::int64_t k = 0; k < n; ++k) {
            const __m256d r = _mm256_mul_pd(_mm256_load_pd(re + k * 4), s);
            const __m256d i = _mm256_mul_pd(_mm256_load_pd(im + k * 4), s);
            _mm256_store_pd(re + k * 4, r);
            _mm256_store_pd(im + k * 4, i);
            bad = _mm256_or_pd(bad, _mm256_or_pd(non_finite(r), non_finite(i)));
        }
    } else {
        for (std::int64_t k = 0; k < n; ++k)
            bad = _mm256_or_pd(bad, _mm256_or_pd(non_finite(_mm256_load_pd(re + k * 4)),
                                                 non_finite(_mm256_load_pd(im + k * 4))));
    }
    return static_cast<unsigned>(_mm256_movemask_pd(bad));
}

// R output rows at once (independent sums, so the adds of one row need not wait on each other),
// each row summed over j in ascending order exactly as the plain loop does.
template <int R, bool RealOnly>
OSTREL_TARGET_AVX2 __m256d direct_rows(std::int64_t row, std::int64_t inputs, double nd, bool inverse,
                                       const double *cos_table, const double *sin_table, const double *in_re,
                                       const double *in_im, double *out_re, double *out_im) {
    __m256d sr[R], si[R];
    for (int r = 0; r < R; ++r) sr[r] = si[r] = _mm256_setzero_pd();
    const double *cs[R], *ss[R];
    for (int r = 0; r < R; ++r) {
        cs[r] = cos_table + (row + r) * inputs;
        ss[r] = sin_table + (row + r) * inputs;
    }
    for (std::int64_t j = 0; j < inputs; ++j) {
        const __m256d xr = _mm256_load_pd(in_re + j * 4), xi = _mm256_load_pd(in_im + j * 4);
        for (int r = 0; r < R; ++r) {
            const __m256d c = _mm256_broadcast_sd(cs[r] + j), s = _mm256_broadcast_sd(ss[r] + j);
            sr[r] = _mm256_add_pd(sr[r], _mm256_sub_pd(_mm256_mul_pd(xr, c), _mm256_mul_pd(xi, s)));
            if (!RealOnly) si[r] = _mm256_add_pd(si[r], _mm256_add_pd(_mm256_mul_pd(xr, s), _mm256_mul_pd(xi, c)));
        }
    }
    __m256d bad = _mm256_setzero_pd();
    const __m256d nv = _mm256_set1_pd(nd);
    for (int r = 0; r < R; ++r) {
        if (inverse) {
            sr[r] = _mm256_div_pd(sr[r], nv);
            if (!RealOnly) si[r] = _mm256_div_pd(si[r], nv);
        }
        _mm256_store_pd(out_re + (row + r) * 4, sr[r]);
        bad = _mm256_or_pd(bad, non_finite(sr[r]));
        if (!RealOnly) {
            _mm256_store_pd(out_im + (row + r) * 4, si[r]);
            bad = _mm256_or_pd(bad, non_finite(si[r]));
        }
    }
    return bad;
}

template <bool RealOnly>
OSTREL_TARGET_AVX2 unsigned direct_lanes(std::int64_t n, std::int64_t inputs, std::int64_t outputs, bool inverse,
                                         const double *cos_table, const double *sin_table, const double *in_re,
                                         const double *in_im, double *out_re, double *out_im) {
    const double nd = static_cast<double>(n);
    __m256d bad = _mm256_setzero_pd();
    std::int64_t row = 0;
    for (; row + 4 <= outputs; row += 4)
        bad = _mm256_or_pd(bad, direct_rows<4, RealOnly>(row, inputs, nd, inverse, cos_table, sin_table, in_re, in_im,
                                                         out_re, out_im));
    for (; row < outputs; ++row)
        bad = _mm256_or_pd(bad, direct_rows<1, RealOnly>(row, inputs, nd, inverse, cos_table, sin_table, in_re, in_im,
                                                         out_re, out_im));
    return static_cast<unsigned>(_mm256_movemask_pd(bad));
}

#endif

}  // namespace

FrameFft::FrameFft(std::int64_t n, Direction direction, const FrameUse &use)
    : n_(n),
      direction_(direction),
      radix2_(is_power_of_two(n)),
      inputs_(std::clamp<std::int64_t>(use.inputs_used, 0, n)),
      outputs_(std::clamp<std::int64_t>(use.outputs_needed, 0, n)),
      real_only_(use.real_part_only) {
    if (radix2_) {
        bit_reverse_ = bit_reversed_order(n);
        twiddle_re_.assign(static_cast<std::size_t>(std::max<std::int64_t>(n - 1, 0)), 0.0);
        twiddle_im_.assign(twiddle_re_.size(), 0.0);
        std::int64_t stages = 0;
        for (std::int64_t len = 2; len <= n; len <<= 1) {
            ++stages;
            const Complex w_len = stage_twiddle_step(len, direction);
            const std::int64_t half = len / 2;
            Complex w(1.0, 0.0);
            for (std::int64_t k = 0; k < half; ++k) {
                twiddle_re_[half - 1 + k] = w.real();
                twiddle_im_[half - 1 + k] = w.imag();
                w = complex_product(w, w_len);
            }
        }
        work_ = 4 * n * std::max<std::int64_t>(stages, 1);
    } else {
        tabled_ = table_fits(inputs_, outputs_);
        if (tabled_) {
            const std::size_t cells = static_cast<std::size_t>(inputs_ * outputs_);
            table_cos_.resize(cells);
            table_sin_.resize(cells);
            for (std::int64_t i = 0; i < outputs_; ++i)
                for (std::int64_t j = 0; j < inputs_; ++j)
                    ::sincos(direct_angle(i, j, n, direction), &table_sin_[i * inputs_ + j],
                             &table_cos_[i * inputs_ + j]);
        }
        work_ = 4 * inputs_ * outputs_ + n;
    }
}

std::int64_t FrameFft::planned_bytes(std::int64_t n, const FrameUse &use) {
    const std::int64_t inputs = std::clamp<std::int64_t>(use.inputs_used, 0, n);
    const std::int64_t outputs = std::clamp<std::int64_t>(use.outputs_needed, 0, n);
    // Radix-2: the bit-reversal table and the twiddles of every stage (real and imaginary parts).
    // The direct path: its sine and cosine table, when it is tabled.
    std::int64_t plan_tables = 0;
    if (is_power_of_two(n)) {
        const std::int64_t bit_reverse_bytes = checked_mul(n, sizeof(std::int64_t));
        const std::int64_t twiddle_bytes = checked_mul(n, 2 * sizeof(double));
        plan_tables = checked_add(bit_reverse_bytes, twiddle_bytes);
    } else if (table_fits(inputs, outputs)) {
        plan_tables = checked_mul(checked_mul(inputs, outputs), 2 * sizeof(double));
    }
    return checked_add(plan_tables, FrameBatch::planned_bytes(n, use));
}

bool FrameFft::lanes_available() const {
#ifdef OSTREL_HAVE_X86_SIMD
    return cpu_has_avx2_fma() && (radix2_ || tabled_);
#else
    return false;
#endif
}

void FrameFft::transform(double *re, double *im, double *out_re, double *out_im, Interrupter &interrupter) const {
    if (!radix2_) {
        direct_plain(re, im, out_re, out_im, interrupter);
        return;
    }
    const std::int64_t n = n_;
    for (std::int64_t half = 1; half < n; half <<= 1) {
        const double *wr = twiddle_re_.data() + (half - 1), *wi = twiddle_im_.data() + (half - 1);
        for (std::int64_t b = 0; b < n; b += 2 * half)
            for (std::int64_t k = 0; k < half; ++k) {
                const std::int64_t p = b + k, q = p + half;
                const Complex v = complex_product(Complex(re[q], im[q]), Complex(wr[k], wi[k]));
                const double ur = re[p], ui = im[p];
                re[p] = ur + v.real();
                im[p] = ui + v.imag();
                re[q] = ur - v.real();
                im[q] = ui - v.imag();
            }
    }
    if (direction_ == Direction::inverse) {
        const double s = 1.0 / static_cast<double>(n);
        for (std::int64_t k = 0; k < n; ++k) {
            re[k] *= s;
            im[k] *= s;
        }
    }
}

void FrameFft::direct_plain(const double *in_re, const double *in_im, double *out_re, double *out_im,
                            Interrupter &interrupter) const {
    const double nd = static_cast<double>(n_);
    for (std::int64_t i = 0; i < outputs_; ++i) {
        double sr = 0.0, si = 0.0;
        for (std::int64_t j = 0; j < inputs_; ++j) {
            double s, c;
            if (tabled_) {
                c = table_cos_[i * inputs_ + j];
                s = table_sin_[i * inputs_ + j];
            } else {
                ::sincos(direct_angle(i, j, n_, direction_), &s, &c);
            }
            const Complex term = complex_product(Complex(in_re[j], in_im[j]), Complex(c, s));
            sr += term.real();
            si += term.imag();
        }
        if (direction_ == Direction::inverse) {
            sr /= nd;
            si /= nd;
        }
        out_re[i] = sr;
        if (!real_only_) out_im[i] = si;
        // Long rows (untabled lengths above all) must stay interruptible within one frame.
        if (!tabled_) interrupter.progress(16 * inputs_);
    }
}

unsigned FrameFft::transform_lanes(double *re, double *im, double *out_re, double *out_im) const {
#ifdef OSTREL_HAVE_X86_SIMD
    const bool inverse = direction_ == Direction::inverse;
    if (radix2_) return radix2_lanes(n_, twiddle_re_.data(), twiddle_im_.data(), inverse, re, im);
    if (real_only_)
        return direct_lanes<true>(n_, inputs_, outputs_, inverse, table_cos_.data(), table_sin_.data(), re, im,
                                  out_re, out_im);
    return direct_lanes<false>(n_, inputs_, outputs_, inverse, table_cos_.data(), table_sin_.data(), re, im, out_re,
                               out_im);
#else
    (void)re, (void)im, (void)out_re, (void)out_im;
    return 0;
#endif
}

FrameBatch::FrameBatch(const FrameFft &plan, SimdPaths paths)
    : plan_(plan), lanes_(paths == SimdPaths::allowed && plan.lanes_available()) {
    const std::size_t n = static_cast<std::size_t>(plan.size());
    const std::size_t outs = static_cast<std::size_t>(plan.outputs_needed());
    plain_re_.resize(n);
    plain_im_.resize(n);
    if (!plan.radix2()) {
        plain_out_re_.resize(outs);
        plain_out_im_.resize(outs);
    }
    if (lanes_) {
        in_re_.resize(4 * n);
        in_im_.resize(4 * n);
        if (!plan.radix2()) {
            out_re_.resize(4 * outs);
            out_im_.resize(4 * outs);
        }
        result_re_ = plan.radix2() ? in_re_.data() : out_re_.data();
        result_im_ = plan.radix2() ? in_im_.data() : out_im_.data();
        stride_ = 4;
    } else {
        result_re_ = plan.radix2() ? plain_re_.data() : plain_out_re_.data();
        result_im_ = plan.radix2() ? plain_im_.data() : plain_out_im_.data();
        stride_ = 1;
    }
}

std::int64_t FrameBatch::planned_bytes(std::int64_t n, const FrameUse &use) {
    const std::int64_t outputs = std::clamp<std::int64_t>(use.outputs_needed, 0, n);
    // One plain frame and one four-lane group, each with its inputs (real and imaginary parts)
    // and, for the direct path, its outputs; counted as if both were always present.
    constexpr std::int64_t frame_bytes_per_element = 2 * sizeof(double);
    constexpr std::int64_t frames_held = 1 + 4;
    const std::int64_t input_bytes = checked_mul(n, frames_held * frame_bytes_per_element);
    const std::int64_t output_bytes = checked_mul(outputs, frames_held * frame_bytes_per_element);
    return checked_add(input_bytes, output_bytes);
}

void FrameBatch::clear_plain() {
    std::fill(plain_re_.begin(), plain_re_.end(), 0.0);
    std::fill(plain_im_.begin(), plain_im_.end(), 0.0);
}

}  // namespace ostrel::gabor
