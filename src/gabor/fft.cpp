/*
 * Computes the complex DFT of one vector, unscaled forward and scaled by 1/n for the inverse. The
 * overload with an interrupter returns an empty vector at once, sends power-of-two lengths through
 * an in-place radix-2 transform and other lengths through a direct sum of n * n terms; the second
 * overload supplies a default interrupter. Work is reported once per radix-2 stage or once per
 * output bin.
 */
#include "gabor/fft.hpp"

#include <utility>

namespace ostrel::gabor {

__attribute__((noinline)) Complex recovered_product(Complex a, Complex b) { return a * b; }

namespace {

void radix2_in_place(std::vector<Complex> &a, bool inverse, Interrupter &interrupter) {
    const std::int64_t n = static_cast<std::int64_t>(a.size());
    if (n > 1) {
        std::int64_t r = 0;
        // Bit-reversal permutation: r follows i with its bits reversed, by adding one from the top
        // bit downwards. For n = 8, i = 1, 2, 3 gives r = 4, 2, 6. Swapping only when i < r
        // exchanges each pair once; a second swap would undo the first.
        for (std::int64_t i = 1; i < n; ++i) {
            std::int64_t bit = n >> 1;
            for (; r & bit; bit >>= 1) r ^= bit;
            r |= bit;
            if (i < r) std::swap(a[i], a[r]);
        }
        for (std::int64_t len = 2; len <= n; len <<= 1) {
            const Complex w_len = stage_twiddle_step(len, inverse);
            const std::int64_t half = len / 2;
            // The twiddle restarts at 1 in every block and advances by repeated multiplication,
            // so every block sees the same rounded sequence.
            for (std::int64_t b = 0; b < n; b += len) {
                Complex w(1.0, 0.0);
                // Both inputs are read into u and v before either slot is written, so the
                // butterfly needs no second buffer.
                for (std::int64_t k = 0; k < half; ++k) {
                    const Complex u = a[b + k];
                    const Complex v = complex_product(a[b + k + half], w);
                    a[b + k] = u + v;
                    a[b + k + half] = u - v;
                    w = complex_product(w, w_len);
                }
            }
            interrupter.progress(4 * n);
        }
    }
    if (inverse) {
        const double s = 1.0 / static_cast<double>(n);  // one reciprocal, then products
        for (Complex &z : a) z = Complex(z.real() * s, z.imag() * s);
    }
}

std::vector<Complex> direct(const std::vector<Complex> &x, bool inverse, Interrupter &interrupter) {
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const double nd = static_cast<double>(n);
    const double signed_two_pi = inverse ? two_pi : -two_pi;
    std::vector<Complex> out(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        double re = 0.0, im = 0.0;
        for (std::int64_t j = 0; j < n; ++j) {
            // The index product is formed in double, so it cannot overflow an integer; the angle
            // is not reduced modulo n before sincos.
            const double theta = ((signed_two_pi * static_cast<double>(i)) * static_cast<double>(j)) / nd;
            double s, c;
            ::sincos(theta, &s, &c);
            const Complex term = complex_product(x[j], Complex(c, s));
            re += term.real();
            im += term.imag();
        }
        // A division by n here, unlike the reciprocal of the radix-2 path.
        out[i] = inverse ? Complex(re / nd, im / nd) : Complex(re, im);
        interrupter.progress(16 * n);
    }
    return out;
}

}  // namespace

Complex stage_twiddle_step(std::int64_t len, bool inverse) {
    double theta = two_pi / static_cast<double>(len);
    if (!inverse) theta = -theta;
    double s, c;
    ::sincos(theta, &s, &c);
    return Complex(c, s);
}

std::vector<Complex> complex_fft(std::vector<Complex> data, bool inverse, Interrupter &interrupter) {
    if (data.empty()) return data;
    if (is_power_of_two(static_cast<std::int64_t>(data.size()))) {
        radix2_in_place(data, inverse, interrupter);
        return data;
    }
    return direct(data, inverse, interrupter);
}

std::vector<Complex> complex_fft(std::vector<Complex> data, bool inverse) {
    Interrupter none;
    return complex_fft(std::move(data), inverse, none);
}

}  // namespace ostrel::gabor
