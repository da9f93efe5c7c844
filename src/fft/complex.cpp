/*
 * Builds the swap order and the per-stage twiddle step that the radix-2 transform consumes, plus
 * the fallback product for NaN results.
 */
#include "fft/complex.hpp"

#include "fft/dft_angles.hpp"

namespace ostrel::fft {

__attribute__((noinline)) Complex recovered_product(Complex a, Complex b) { return a * b; }

std::vector<std::int64_t> bit_reversed_order(std::int64_t n) {
    std::vector<std::int64_t> order(static_cast<std::size_t>(n), 0);
    std::int64_t r = 0;
    for (std::int64_t i = 1; i < n; ++i) {
        std::int64_t bit = n >> 1;
        // Adds one from the top bit down: for n = 8, r runs 0, 4, 2, 6, 1.
        for (; r & bit; bit >>= 1) r ^= bit;
        r |= bit;
        order[i] = r;
    }
    return order;
}

Complex stage_twiddle_step(std::int64_t len, Direction direction) {
    double theta = two_pi / static_cast<double>(len);
    if (direction == Direction::forward) theta = -theta;
    double s, c;
    ::sincos(theta, &s, &c);
    return Complex(c, s);
}

}  // namespace ostrel::fft
