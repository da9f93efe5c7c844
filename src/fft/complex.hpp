// The arithmetic every transform of the module shares: the complex type and product, the
// direction, and the radix-2 transform's bit-reversal order and stage twiddles. The one-vector
// transform (complex_fft.hpp) and the plans (plans.hpp) build on these; the one-vector transform
// also runs the plans for the lengths that are not powers of two.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace ostrel::fft {

using Complex = std::complex<double>;

// Forward: X[k] = sum_j x[j] e^(-2 pi i jk/n), unscaled. Inverse: e^(+2 pi i jk/n), times 1/n.
enum class Direction { forward, inverse };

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

// The bit-reversal permutation of a power of two n, as the radix-2 transform orders its input:
// element i goes to position bit_reversed[i] (an involution, so that is also where it comes from).
// The counter runs as the transform's definition runs it, one carry at a time from the top bit.
std::vector<std::int64_t> bit_reversed_order(std::int64_t n);

// The factor by which the twiddle of a radix-2 stage of length `len` advances: e^(-+2 pi i / len).
Complex stage_twiddle_step(std::int64_t len, Direction direction);

}  // namespace ostrel::fft
