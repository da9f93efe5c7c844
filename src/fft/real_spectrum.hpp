// The real spectrum's packing, written once for every lane type: a real series x of even length
// n = 2h is transformed as the h complex pairs z_m = x_2m + i x_2m+1, and its bins follow from
// the pairs' transform Z (and the pairs' spectrum back from the bins) one pair of indices k and
// h - k at a time. The frame kernels (split_real_spectrum and merge_real_spectrum) run these in
// vector lanes, RealFft one bin at a time (PlainLanes), on the same operations.
//
// Both directions halve their sums, so that the pairs' spectrum a merge returns is the transform
// of the pairs itself: its inverse of length h, with the factor 1/h, gives the series back.
//
// Included by the pass kernels (pass_table*.cpp, each under its own instruction set and namespace)
// and, for one lane, by real_fft.hpp (namespace one_lane, no target).
#pragma once

#include "fft/lanes.hpp"

#ifdef OSTREL_KERNEL_NAMESPACE
#define OSTREL_SPECTRUM_NAMESPACE OSTREL_KERNEL_NAMESPACE
#define OSTREL_SPECTRUM_INLINE OSTREL_KERNEL_INLINE
#else
#define OSTREL_SPECTRUM_NAMESPACE one_lane
#define OSTREL_SPECTRUM_INLINE OSTREL_FORCE_INLINE
#endif

namespace ostrel::fft::OSTREL_SPECTRUM_NAMESPACE {

// Bins 0 and h from Z_0 = (zr, zi): x summed, and x with alternating signs; both are real.
template <class L>
OSTREL_SPECTRUM_INLINE void split_ends(typename L::V zr, typename L::V zi, typename L::V &x0_re, typename L::V &xh_re) {
    x0_re = L::add(zr, zi);
    xh_re = L::sub(zr, zi);
}

// Bin k (0 < k < h) from Z_k = (ar, ai) and Z_(h-k) = (br, bi), with w = e^(-2 pi i k / n):
// X_k = E + w O, E = (Z_k + conj Z_(h-k)) / 2 the even samples' transform, O = (Z_k - conj
// Z_(h-k)) / 2i the odd samples'.
template <class L>
OSTREL_SPECTRUM_INLINE void split_bin(typename L::V ar, typename L::V ai, typename L::V br, typename L::V bi,
                                      typename L::V wr, typename L::V wi, typename L::V &xr, typename L::V &xi) {
    using V = typename L::V;
    const V half = L::broadcast(0.5);
    const V ci = L::sub(L::zero(), bi);  // conj Z_(h-k)
    const V er = L::mul(L::add(ar, br), half), ei = L::mul(L::add(ai, ci), half);
    // (a - c) / 2i = ((a - c)_im, -(a - c)_re) / 2.
    const V orr = L::mul(L::sub(ai, ci), half), oi = L::mul(L::sub(br, ar), half);
    xr = L::add(er, L::sub(L::mul(orr, wr), L::mul(oi, wi)));
    xi = L::add(ei, L::add(L::mul(orr, wi), L::mul(oi, wr)));
}

// Pair k (0 <= k < h) of the pairs' transform from bins X_k = (ar, ai) and X_(h-k) = (br, bi),
// with w = e^(+2 pi i k / n): Z_k = E + i O, E = (X_k + conj X_(h-k)) / 2, O = w (X_k - conj
// X_(h-k)) / 2. The imaginary parts of X_0 and X_h must already be zero.
template <class L>
OSTREL_SPECTRUM_INLINE void merge_pair(typename L::V ar, typename L::V ai, typename L::V br, typename L::V bi,
                                       typename L::V wr, typename L::V wi, typename L::V &zr, typename L::V &zi) {
    using V = typename L::V;
    const V half = L::broadcast(0.5);
    const V ci = L::sub(L::zero(), bi);
    const V er = L::mul(L::add(ar, br), half), ei = L::mul(L::add(ai, ci), half);
    const V dr = L::mul(L::sub(ar, br), half), di = L::mul(L::sub(ai, ci), half);
    const V orr = L::sub(L::mul(dr, wr), L::mul(di, wi)), oi = L::add(L::mul(dr, wi), L::mul(di, wr));
    // i * O = (-O_im, O_re)
    zr = L::sub(er, oi);
    zi = L::add(ei, orr);
}

}  // namespace ostrel::fft::OSTREL_SPECTRUM_NAMESPACE

#undef OSTREL_SPECTRUM_NAMESPACE
#undef OSTREL_SPECTRUM_INLINE
