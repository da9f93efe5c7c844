#include "fft/complex_fft.hpp"

#include <utility>

#include "common/buffer.hpp"
#include "fft/plans.hpp"

namespace ostrel::fft {

namespace {

void radix2_in_place(std::vector<Complex> &a, Direction direction, Interrupter &interrupter) {
    const std::int64_t n = static_cast<std::int64_t>(a.size());
    if (n > 1) {
        const std::vector<std::int64_t> order = bit_reversed_order(n);
        for (std::int64_t i = 1; i < n; ++i)
            if (i < order[i]) std::swap(a[i], a[order[i]]);  // each pair once
        for (std::int64_t len = 2; len <= n; len <<= 1) {
            const Complex w_len = stage_twiddle_step(len, direction);
            const std::int64_t half = len / 2;
            // The twiddle restarts at 1 in every block and advances by repeated multiplication,
            // so every block sees the same rounded sequence.
            for (std::int64_t b = 0; b < n; b += len) {
                Complex w(1.0, 0.0);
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
    if (direction == Direction::inverse) {
        const double s = 1.0 / static_cast<double>(n);  // one reciprocal, then products
        for (Complex &z : a) z = Complex(z.real() * s, z.imag() * s);
    }
}

// Every other length through its plan (mixed radix or Bluestein), one frame wide. The one-vector
// form is the reference the frame tables are checked against, so it runs the plain passes.
std::vector<Complex> planned_transform(const std::vector<Complex> &x, Direction direction, Interrupter &interrupter) {
    const std::int64_t n = static_cast<std::int64_t>(x.size());
    const ComplexPlan plan(n, direction, SimdPaths::plain, interrupter);
    const std::int64_t elements = plan.work_elements();
    Buffer<double> re(static_cast<std::size_t>(2 * elements)), im(static_cast<std::size_t>(2 * elements));
    for (std::int64_t j = 0; j < n; ++j) {
        re[j] = x[j].real();
        im[j] = x[j].imag();
    }
    const bool in_b = plan.run_single(re.data(), im.data(), re.data() + elements, im.data() + elements, interrupter);
    const double *out_re = re.data() + (in_b ? elements : 0), *out_im = im.data() + (in_b ? elements : 0);
    const double s = direction == Direction::inverse ? 1.0 / static_cast<double>(n) : 1.0;
    std::vector<Complex> out(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) out[k] = Complex(out_re[k] * s, out_im[k] * s);
    return out;
}

}  // namespace

std::vector<Complex> complex_fft(std::vector<Complex> data, Direction direction, Interrupter &interrupter) {
    if (data.empty()) return data;
    if (is_power_of_two(static_cast<std::int64_t>(data.size()))) {
        radix2_in_place(data, direction, interrupter);
        return data;
    }
    return planned_transform(data, direction, interrupter);
}

std::vector<Complex> complex_fft(std::vector<Complex> data, Direction direction) {
    Interrupter none;
    return complex_fft(std::move(data), direction, none);
}

}  // namespace ostrel::fft
