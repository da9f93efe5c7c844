// Mixed-radix passes and the element-wise steps around them, over any lane type: the complex
// transforms of ComplexPlan, which serve the frame lengths that are not powers of two and every
// long transform (whose halves may well be powers of two). Compiled once per instruction set
// (pass_table*.cpp).
//
// The passes form a self-sorting (Stockham) transform: each reads one buffer and writes another
// in an order that leaves the last pass's output in natural order, so no permutation is needed.
// Pass with radix p, span L (product of the earlier radices) and stride m = n / (L p): for every
// k < L and j < m, the p inputs j + m (r + p k), each times the twiddle e^(-+2 pi i r k / (L p)),
// go through a p-point DFT whose output s is stored at j + m (k + L s).
#pragma once

#include <cstdint>

#include "fft/lanes.hpp"
#include "fft/pass_table.hpp"
#include "fft/real_spectrum.hpp"

#ifndef OSTREL_KERNEL_TARGET
#error "compiled only through pass_table*.cpp"
#endif

namespace ostrel::fft::OSTREL_KERNEL_NAMESPACE {

// Radices above this use the loop form of the odd butterfly.
constexpr int largest_unrolled_radix = 13;

template <class L>
struct OddRoots {
    // cos(2 pi t / p) and -+sin(2 pi t / p) for t < p, as vectors.
    typename L::V c[largest_unrolled_radix], s[largest_unrolled_radix];
};

template <class L>
OSTREL_KERNEL_INLINE void dft2(typename L::V *tr, typename L::V *ti) {
    const typename L::V r = tr[0], i = ti[0];
    tr[0] = L::add(r, tr[1]);
    ti[0] = L::add(i, ti[1]);
    tr[1] = L::sub(r, tr[1]);
    ti[1] = L::sub(i, ti[1]);
}

template <class L, bool Inverse>
OSTREL_KERNEL_INLINE void dft4(typename L::V *tr, typename L::V *ti) {
    using V = typename L::V;
    const V ar = L::add(tr[0], tr[2]), ai = L::add(ti[0], ti[2]);
    const V br = L::sub(tr[0], tr[2]), bi = L::sub(ti[0], ti[2]);
    const V cr = L::add(tr[1], tr[3]), ci = L::add(ti[1], ti[3]);
    const V dr = L::sub(tr[1], tr[3]), di = L::sub(ti[1], ti[3]);
    tr[0] = L::add(ar, cr);
    ti[0] = L::add(ai, ci);
    tr[2] = L::sub(ar, cr);
    ti[2] = L::sub(ai, ci);
    // y1 = b -+ i d, y3 = b +- i d (forward: the root is -i).
    if constexpr (Inverse) {
        tr[1] = L::sub(br, di);
        ti[1] = L::add(bi, dr);
        tr[3] = L::add(br, di);
        ti[3] = L::sub(bi, dr);
    } else {
        tr[1] = L::add(br, di);
        ti[1] = L::sub(bi, dr);
        tr[3] = L::sub(br, di);
        ti[3] = L::add(bi, dr);
    }
}

// Odd radix P: with a_r = t_r + t_(P-r) and b_r = t_r - t_(P-r) for r = 1 .. (P-1)/2,
// y_0 = t_0 + sum a_r, and for s = 1 .. (P-1)/2: m = t_0 + sum a_r cos(2 pi rs/P),
// v = sum b_r (-+sin(2 pi rs/P)), y_s = m + i v, y_(P-s) = m - i v.
template <class L, int P>
OSTREL_KERNEL_INLINE void dft_odd(typename L::V *tr, typename L::V *ti, const OddRoots<L> &roots) {
    using V = typename L::V;
    constexpr int H = (P - 1) / 2;
    V ar[H], ai[H], br[H], bi[H];
#pragma GCC unroll 8
    for (int r = 1; r <= H; ++r) {
        ar[r - 1] = L::add(tr[r], tr[P - r]);
        ai[r - 1] = L::add(ti[r], ti[P - r]);
        br[r - 1] = L::sub(tr[r], tr[P - r]);
        bi[r - 1] = L::sub(ti[r], ti[P - r]);
    }
    V y0r = tr[0], y0i = ti[0];
#pragma GCC unroll 8
    for (int r = 0; r < H; ++r) {
        y0r = L::add(y0r, ar[r]);
        y0i = L::add(y0i, ai[r]);
    }
#pragma GCC unroll 8
    for (int s = 1; s <= H; ++s) {
        V mr = tr[0], mi = ti[0], vr = L::zero(), vi = L::zero();
#pragma GCC unroll 8
        for (int r = 1; r <= H; ++r) {
            const int t = (r * s) % P;
            mr = L::add(mr, L::mul(ar[r - 1], roots.c[t]));
            mi = L::add(mi, L::mul(ai[r - 1], roots.c[t]));
            vr = L::add(vr, L::mul(br[r - 1], roots.s[t]));
            vi = L::add(vi, L::mul(bi[r - 1], roots.s[t]));
        }
        tr[s] = L::sub(mr, vi);
        ti[s] = L::add(mi, vr);
        tr[P - s] = L::add(mr, vi);
        ti[P - s] = L::sub(mi, vr);
    }
    tr[0] = y0r;
    ti[0] = y0i;
}

// The same for a radix known only at run time, with its roots read from the pass's tables.
template <class L>
OSTREL_KERNEL_INLINE void dft_odd_loop(int p, typename L::V *tr, typename L::V *ti, const double *cos_table,
                                       const double *sin_table) {
    using V = typename L::V;
    const int h = (p - 1) / 2;
    constexpr int most = largest_mixed_radix / 2;
    V ar[most], ai[most], br[most], bi[most];
    for (int r = 1; r <= h; ++r) {
        ar[r - 1] = L::add(tr[r], tr[p - r]);
        ai[r - 1] = L::add(ti[r], ti[p - r]);
        br[r - 1] = L::sub(tr[r], tr[p - r]);
        bi[r - 1] = L::sub(ti[r], ti[p - r]);
    }
    V y0r = tr[0], y0i = ti[0];
    for (int r = 0; r < h; ++r) {
        y0r = L::add(y0r, ar[r]);
        y0i = L::add(y0i, ai[r]);
    }
    for (int s = 1; s <= h; ++s) {
        V mr = tr[0], mi = ti[0], vr = L::zero(), vi = L::zero();
        int t = 0;
        for (int r = 1; r <= h; ++r) {
            t += s;
            if (t >= p) t -= p;
            const V c = L::broadcast(cos_table[t]), sn = L::broadcast(sin_table[t]);
            mr = L::add(mr, L::mul(ar[r - 1], c));
            mi = L::add(mi, L::mul(ai[r - 1], c));
            vr = L::add(vr, L::mul(br[r - 1], sn));
            vi = L::add(vi, L::mul(bi[r - 1], sn));
        }
        tr[s] = L::sub(mr, vi);
        ti[s] = L::add(mi, vr);
        tr[p - s] = L::add(mr, vi);
        ti[p - s] = L::sub(mi, vr);
    }
    tr[0] = y0r;
    ti[0] = y0i;
}

// t *= w (complex), four separate products.
template <class L>
OSTREL_KERNEL_INLINE void rotate(typename L::V &tr, typename L::V &ti, double wr, double wi) {
    const typename L::V cr = L::broadcast(wr), ci = L::broadcast(wi);
    const typename L::V r = L::sub(L::mul(tr, cr), L::mul(ti, ci));
    ti = L::add(L::mul(tr, ci), L::mul(ti, cr));
    tr = r;
}

template <class L, int P, bool Inverse>
OSTREL_KERNEL_TARGET void mixed_radix_pass_of(const MixedRadixPass &pass, const double *in_re, const double *in_im,
                                              double *out_re, double *out_im) {
    using V = typename L::V;
    constexpr int W = L::width;
    constexpr int R = P > 0 ? P : largest_mixed_radix;
    const int p = P > 0 ? P : pass.radix;
    const std::int64_t span = pass.span, m = pass.stride;
    OddRoots<L> roots;
    if constexpr (P % 2 == 1) {
        for (int t = 0; t < P; ++t) {
            roots.c[t] = L::broadcast(pass.root_cos[t]);
            roots.s[t] = L::broadcast(pass.root_sin[t]);
        }
    }
    for (std::int64_t k = 0; k < span; ++k) {
        // Twiddles for k >= 1 only: those of k = 0 are all 1.
        const std::int64_t twiddle_row = k > 0 ? (k - 1) * (p - 1) : 0;
        const double *wr = pass.twiddle_re + twiddle_row, *wi = pass.twiddle_im + twiddle_row;
        for (std::int64_t j = 0; j < m; ++j) {
            V tr[R], ti[R];
            const std::int64_t first_in = j + m * p * k;
            for (int r = 0; r < p; ++r) {
                tr[r] = L::load(in_re + (first_in + m * r) * W);
                ti[r] = L::load(in_im + (first_in + m * r) * W);
            }
            if (k > 0)
                for (int r = 1; r < p; ++r) rotate<L>(tr[r], ti[r], wr[r - 1], wi[r - 1]);
            if constexpr (P == 2)
                dft2<L>(tr, ti);
            else if constexpr (P == 4)
                dft4<L, Inverse>(tr, ti);
            else if constexpr (P > 0)
                dft_odd<L, P>(tr, ti, roots);
            else
                dft_odd_loop<L>(p, tr, ti, pass.root_cos, pass.root_sin);
            const std::int64_t first_out = j + m * k;
            for (int s = 0; s < p; ++s) {
                L::store(out_re + (first_out + m * span * s) * W, tr[s]);
                L::store(out_im + (first_out + m * span * s) * W, ti[s]);
            }
        }
    }
}

template <class L, bool Inverse>
OSTREL_KERNEL_TARGET void mixed_radix_pass_in(const MixedRadixPass &pass, const double *in_re, const double *in_im,
                                              double *out_re, double *out_im) {
    switch (pass.radix) {
        case 2:
            return mixed_radix_pass_of<L, 2, Inverse>(pass, in_re, in_im, out_re, out_im);
        case 3:
            return mixed_radix_pass_of<L, 3, Inverse>(pass, in_re, in_im, out_re, out_im);
        case 4:
            return mixed_radix_pass_of<L, 4, Inverse>(pass, in_re, in_im, out_re, out_im);
        case 5:
            return mixed_radix_pass_of<L, 5, Inverse>(pass, in_re, in_im, out_re, out_im);
        case 7:
            return mixed_radix_pass_of<L, 7, Inverse>(pass, in_re, in_im, out_re, out_im);
        case 11:
            return mixed_radix_pass_of<L, 11, Inverse>(pass, in_re, in_im, out_re, out_im);
        case 13:
            return mixed_radix_pass_of<L, 13, Inverse>(pass, in_re, in_im, out_re, out_im);
        default:
            return mixed_radix_pass_of<L, 0, Inverse>(pass, in_re, in_im, out_re, out_im);
    }
}

template <class L>
OSTREL_KERNEL_TARGET void mixed_radix_pass(const MixedRadixPass &pass, const double *in_re, const double *in_im,
                                           double *out_re, double *out_im) {
    if (pass.inverse) return mixed_radix_pass_in<L, true>(pass, in_re, in_im, out_re, out_im);
    return mixed_radix_pass_in<L, false>(pass, in_re, in_im, out_re, out_im);
}

// out[j] = in[j] * table[j] for j < inputs, zero up to count.
template <class L>
OSTREL_KERNEL_TARGET void multiply(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                                   double *out_im) {
    using V = typename L::V;
    constexpr int W = L::width;
    for (std::int64_t j = 0; j < step.inputs; ++j) {
        const V cr = L::broadcast(step.table_re[j]), ci = L::broadcast(step.table_im[j]);
        const V xr = L::load(in_re + j * W);
        if (step.real_input) {
            L::store(out_re + j * W, L::mul(xr, cr));
            L::store(out_im + j * W, L::mul(xr, ci));
        } else {
            const V xi = L::load(in_im + j * W);
            L::store(out_re + j * W, L::sub(L::mul(xr, cr), L::mul(xi, ci)));
            L::store(out_im + j * W, L::add(L::mul(xr, ci), L::mul(xi, cr)));
        }
    }
    for (std::int64_t j = step.inputs; j < step.count; ++j) {
        L::store(out_re + j * W, L::zero());
        L::store(out_im + j * W, L::zero());
    }
}

// out[j] = conj(in[j] * table[j]).
template <class L>
OSTREL_KERNEL_TARGET void multiply_conjugate(const PointwiseStep &step, const double *in_re, const double *in_im,
                                             double *out_re, double *out_im) {
    using V = typename L::V;
    constexpr int W = L::width;
    const V zero = L::zero();
    for (std::int64_t j = 0; j < step.count; ++j) {
        const V cr = L::broadcast(step.table_re[j]), ci = L::broadcast(step.table_im[j]);
        const V xr = L::load(in_re + j * W), xi = L::load(in_im + j * W);
        L::store(out_re + j * W, L::sub(L::mul(xr, cr), L::mul(xi, ci)));
        L::store(out_im + j * W, L::sub(zero, L::add(L::mul(xr, ci), L::mul(xi, cr))));
    }
}

// out[j] = table[j] * conj(in[j]).
template <class L>
OSTREL_KERNEL_TARGET void conjugate_multiply(const PointwiseStep &step, const double *in_re, const double *in_im,
                                             double *out_re, double *out_im) {
    using V = typename L::V;
    constexpr int W = L::width;
    for (std::int64_t j = 0; j < step.count; ++j) {
        const V cr = L::broadcast(step.table_re[j]), ci = L::broadcast(step.table_im[j]);
        const V xr = L::load(in_re + j * W), xi = L::load(in_im + j * W);
        L::store(out_re + j * W, L::add(L::mul(xr, cr), L::mul(xi, ci)));
        L::store(out_im + j * W, L::sub(L::mul(xr, ci), L::mul(xi, cr)));
    }
}

// The n/2 + 1 bins of real series of even length n = 2h from their pairs' transforms Z
// (real_spectrum.hpp), with table[k] = e^(-2 pi i k / n); Z_h = Z_0.
template <class L>
OSTREL_KERNEL_TARGET void split_real_spectrum(const PointwiseStep &step, const double *in_re, const double *in_im,
                                              double *out_re, double *out_im) {
    using V = typename L::V;
    constexpr int W = L::width;
    const std::int64_t h = step.inputs;
    {
        V x0, xh;
        split_ends<L>(L::load(in_re), L::load(in_im), x0, xh);
        L::store(out_re, x0);
        L::store(out_im, L::zero());
        L::store(out_re + h * W, xh);
        L::store(out_im + h * W, L::zero());
    }
    for (std::int64_t k = 1; k < h; ++k) {
        V xr, xi;
        split_bin<L>(L::load(in_re + k * W), L::load(in_im + k * W), L::load(in_re + (h - k) * W),
                     L::load(in_im + (h - k) * W), L::broadcast(step.table_re[k]), L::broadcast(step.table_im[k]), xr,
                     xi);
        L::store(out_re + k * W, xr);
        L::store(out_im + k * W, xi);
    }
}

// The inverse of the split: from bins X_0 .. X_h of real series (the imaginary parts of X_0 and
// X_h already zero), the pairs' transforms Z_k for k < h, with table[k] = e^(+2 pi i k / n);
// their inverse of length h, with its factor 1/h, holds the series' packed pairs.
template <class L>
OSTREL_KERNEL_TARGET void merge_real_spectrum(const PointwiseStep &step, const double *in_re, const double *in_im,
                                              double *out_re, double *out_im) {
    using V = typename L::V;
    constexpr int W = L::width;
    const std::int64_t h = step.count;
    for (std::int64_t k = 0; k < h; ++k) {
        V zr, zi;
        merge_pair<L>(L::load(in_re + k * W), L::load(in_im + k * W), L::load(in_re + (h - k) * W),
                      L::load(in_im + (h - k) * W), L::broadcast(step.table_re[k]), L::broadcast(step.table_im[k]), zr,
                      zi);
        L::store(out_re + k * W, zr);
        L::store(out_im + k * W, zi);
    }
}

}  // namespace ostrel::fft::OSTREL_KERNEL_NAMESPACE
