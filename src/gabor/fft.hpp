// The module's own complex DFT for any length: an iterative radix-2 transform for powers of two
// and a direct O(n^2) sum for every other length. Forward is unscaled, inverse carries 1/n.
//
// `complex_fft` is the one-vector form, written step by step as the transform is defined; the
// Gabor kernels transform thousands of frames of one length and use `FrameFft` (frame_fft.hpp),
// which does the same arithmetic with its per-stage constants computed once.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "common/dft_angles.hpp"
#include "common/interrupt.hpp"

namespace ostrel::gabor {

using Complex = std::complex<double>;

// The platform's complex product, kept out of line: it recovers infinities from the NaN parts
// of a naive product (an infinite times a finite non-zero value stays infinite).
Complex recovered_product(Complex a, Complex b);

// (a + bi)(c + di) = (ac - bd) + (ad + bc)i with the four products rounded separately (the build
// never contracts them into fused multiply-adds). Only when both parts come out NaN can an
// infinite operand be hiding behind them, and only then is the library's recovery consulted:
// calling it for every product would cost two to three times the plain formula.
inline Complex complex_product(Complex a, Complex b) {
    const double re = a.real() * b.real() - a.imag() * b.imag();
    const double im = a.real() * b.imag() + a.imag() * b.real();
    if (__builtin_expect(std::isnan(re) && std::isnan(im), 0)) return recovered_product(a, b);
    return {re, im};
}

inline bool is_power_of_two(std::int64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Transforms `data` (forward when `inverse` is false). Powers of two are transformed in place and
// the same storage is returned; other lengths return a new vector.
// The factor by which the twiddle of a radix-2 stage of length `len` advances: e^(-+2 pi i / len).
Complex stage_twiddle_step(std::int64_t len, bool inverse);

std::vector<Complex> complex_fft(std::vector<Complex> data, bool inverse, Interrupter &interrupter);
std::vector<Complex> complex_fft(std::vector<Complex> data, bool inverse);

}  // namespace ostrel::gabor
