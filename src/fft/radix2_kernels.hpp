// Radix-2 passes for power-of-two frame lengths, over any lane type. Compiled once per instruction set
// (pass_table*.cpp defines OSTREL_KERNEL_TARGET and OSTREL_KERNEL_NAMESPACE before including it).
//
// A pass fuses up to three stages of the decimation-in-time transform: it loads the 2, 4 or 8
// points that those stages combine with each other, runs the stages' butterflies on them in
// registers and stores them once. Every butterfly is the stage-by-stage transform's own,
// v = q * w with four separate products, then u + v and u - v, on the same twiddles, so the
// results are bit for bit those of the stage-by-stage transform (without the NaN recovery of
// complex products, which the callers handle by redoing frames whose outputs are not finite).
#pragma once

#include <cstdint>

#include "fft/lanes.hpp"
#include "fft/pass_table.hpp"

#ifndef OSTREL_KERNEL_TARGET
#error "compiled only through pass_table*.cpp"
#endif

namespace ostrel::fft::OSTREL_KERNEL_NAMESPACE {

enum class Prune { none, half_spectrum, real_output };

template <class L>
OSTREL_KERNEL_INLINE void butterfly(typename L::V &ur, typename L::V &ui, typename L::V &qr, typename L::V &qi,
                                    typename L::V wr, typename L::V wi) {
    const typename L::V vr = L::sub(L::mul(qr, wr), L::mul(qi, wi));
    const typename L::V vi = L::add(L::mul(qr, wi), L::mul(qi, wr));
    qr = L::sub(ur, vr);
    qi = L::sub(ui, vi);
    ur = L::add(ur, vr);
    ui = L::add(ui, vi);
}

// Stage s of a group of R points p_q = b + k + q * half: butterflies (q, q + 2^s) for q with bit s
// clear, with the twiddle of the stage of half-length half * 2^s at k + (q mod 2^s) * half.
template <class L, int R, int s, Prune P>
OSTREL_KERNEL_INLINE void radix2_stage(typename L::V *xr, typename L::V *xi, const Radix2Pass &pass, std::int64_t k) {
    constexpr int d = 1 << s;
    const std::int64_t stage_half = pass.half << s;
    const double *wr = pass.twiddle_re + (stage_half - 1) + k;
    const double *wi = pass.twiddle_im + (stage_half - 1) + k;
#pragma GCC unroll 8
    for (int q = 0; q < R; ++q) {
        if (q & d) continue;
        const std::int64_t t = (q & (d - 1)) * pass.half;
        const typename L::V cr = L::broadcast(wr[t]), ci = L::broadcast(wi[t]);
        if constexpr (P == Prune::real_output) {
            // Only the real parts of the outputs are read.
            const typename L::V vr = L::sub(L::mul(xr[q + d], cr), L::mul(xi[q + d], ci));
            xr[q + d] = L::sub(xr[q], vr);
            xr[q] = L::add(xr[q], vr);
        } else if constexpr (P == Prune::half_spectrum) {
            // Last stage of the transform: u + v lands below n/2, u - v at or above it, where
            // only element n/2 itself (k = 0, q = 0) is read.
            const typename L::V vr = L::sub(L::mul(xr[q + d], cr), L::mul(xi[q + d], ci));
            const typename L::V vi = L::add(L::mul(xr[q + d], ci), L::mul(xi[q + d], cr));
            if (k == 0 && q == 0) {
                xr[q + d] = L::sub(xr[q], vr);
                xi[q + d] = L::sub(xi[q], vi);
            }
            xr[q] = L::add(xr[q], vr);
            xi[q] = L::add(xi[q], vi);
        } else {
            butterfly<L>(xr[q], xi[q], xr[q + d], xi[q + d], cr, ci);
        }
    }
}

// The first two stages of a frame whose imaginary parts are all +0, with those zeros put into the
// butterflies' formulas. Stage 0's twiddle and the first of stage 1 are exactly 1 + 0i (every
// stage's twiddles start there): q * (1 + 0i) = (q_re - 0 * 0, q_re * 0 + 0 * 1) = (q_re, +0) for
// finite q_re, so those butterflies are a sum and a difference of real parts. Stage 1's other
// twiddle (c, s) gives v = (q_re * c - 0 * s, q_re * s + 0 * c).
template <class L, int R>
OSTREL_KERNEL_INLINE void real_input_stages(typename L::V *xr, typename L::V *xi, typename L::V c, typename L::V s,
                                            typename L::V zero_s, typename L::V zero_c) {
#pragma GCC unroll 8
    for (int q = 0; q < R; q += 2) {
        const typename L::V u = xr[q];
        xr[q] = L::add(u, xr[q + 1]);
        xr[q + 1] = L::sub(u, xr[q + 1]);
    }
    const typename L::V zero = L::zero();
    if constexpr (R == 2) {
        xi[0] = xi[1] = zero;
    } else {
#pragma GCC unroll 8
        for (int q = 0; q < R; q += 4) {
            const typename L::V u0 = xr[q];
            xr[q] = L::add(u0, xr[q + 2]);
            xr[q + 2] = L::sub(u0, xr[q + 2]);
            xi[q] = xi[q + 2] = zero;
            const typename L::V vr = L::sub(L::mul(xr[q + 3], c), zero_s);
            const typename L::V vi = L::add(L::mul(xr[q + 3], s), zero_c);
            const typename L::V u1 = xr[q + 1];
            xr[q + 1] = L::add(u1, vr);
            xi[q + 1] = L::add(zero, vi);
            xr[q + 3] = L::sub(u1, vr);
            xi[q + 3] = L::sub(zero, vi);
        }
    }
}

template <class L, int S, bool RealInput, Prune P>
OSTREL_KERNEL_TARGET void radix2_pass_of(const Radix2Pass &pass, double *re, double *im) {
    using V = typename L::V;
    constexpr int W = L::width;
    constexpr int R = 1 << S;
    const std::int64_t h = pass.half, n = pass.n;
    V c = L::zero(), s = L::zero(), zero_s = L::zero(), zero_c = L::zero();
    if constexpr (RealInput && S >= 2) {
        c = L::broadcast(pass.twiddle_re[2]);
        s = L::broadcast(pass.twiddle_im[2]);
        zero_s = L::broadcast(0.0 * pass.twiddle_im[2]);
        zero_c = L::broadcast(0.0 * pass.twiddle_re[2]);
    }
    for (std::int64_t b = 0; b < n; b += R * h) {
        for (std::int64_t k = 0; k < h; ++k) {
            V xr[R], xi[R];
            double *pr = re + (b + k) * W, *pi = im + (b + k) * W;
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q) xr[q] = L::load(pr + q * h * W);
            if constexpr (RealInput) {
                real_input_stages<L, R>(xr, xi, c, s, zero_s, zero_c);
                if constexpr (S == 3) radix2_stage<L, R, 2, P>(xr, xi, pass, k);
            } else {
#pragma GCC unroll 8
                for (int q = 0; q < R; ++q) xi[q] = L::load(pi + q * h * W);
                if constexpr (S == 1) {
                    radix2_stage<L, R, 0, P>(xr, xi, pass, k);
                } else {
                    radix2_stage<L, R, 0, Prune::none>(xr, xi, pass, k);
                    if constexpr (S == 2) {
                        radix2_stage<L, R, 1, P>(xr, xi, pass, k);
                    } else {
                        radix2_stage<L, R, 1, Prune::none>(xr, xi, pass, k);
                        radix2_stage<L, R, 2, P>(xr, xi, pass, k);
                    }
                }
            }
            if constexpr (P == Prune::real_output) {
#pragma GCC unroll 8
                for (int q = 0; q < R; ++q) L::store(pr + q * h * W, xr[q]);
            } else if constexpr (P == Prune::half_spectrum) {
#pragma GCC unroll 8
                for (int q = 0; q < R / 2; ++q) {
                    L::store(pr + q * h * W, xr[q]);
                    L::store(pi + q * h * W, xi[q]);
                }
                if (k == 0) {
                    L::store(pr + (R / 2) * h * W, xr[R / 2]);
                    L::store(pi + (R / 2) * h * W, xi[R / 2]);
                }
            } else {
#pragma GCC unroll 8
                for (int q = 0; q < R; ++q) {
                    L::store(pr + q * h * W, xr[q]);
                    L::store(pi + q * h * W, xi[q]);
                }
            }
        }
    }
}

template <class L, int S>
OSTREL_KERNEL_TARGET void radix2_pass_with_stages(const Radix2Pass &pass, double *re, double *im) {
    // Pruning is applied to a general stage only: a real-input pass that is also the last one
    // (n <= 4) computes its few outputs in full.
    const bool real_input = pass.real_input, prunable = !(real_input && S < 3);
    if (pass.half_spectrum_output && prunable) {
        if (real_input) return radix2_pass_of<L, S, true, Prune::half_spectrum>(pass, re, im);
        return radix2_pass_of<L, S, false, Prune::half_spectrum>(pass, re, im);
    }
    if (pass.real_output && prunable) {
        if (real_input) return radix2_pass_of<L, S, true, Prune::real_output>(pass, re, im);
        return radix2_pass_of<L, S, false, Prune::real_output>(pass, re, im);
    }
    if (real_input) return radix2_pass_of<L, S, true, Prune::none>(pass, re, im);
    return radix2_pass_of<L, S, false, Prune::none>(pass, re, im);
}

template <class L>
OSTREL_KERNEL_TARGET void radix2_pass(const Radix2Pass &pass, double *re, double *im) {
    switch (pass.stages) {
        case 1:
            return radix2_pass_with_stages<L, 1>(pass, re, im);
        case 2:
            return radix2_pass_with_stages<L, 2>(pass, re, im);
        default:
            return radix2_pass_with_stages<L, 3>(pass, re, im);
    }
}

}  // namespace ostrel::fft::OSTREL_KERNEL_NAMESPACE
