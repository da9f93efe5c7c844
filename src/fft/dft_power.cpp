/*
 * Sums DFT bins directly, so the work grows as samples times bins. The strongest-bin search
 * requests powers through the kernel table chosen for the processor, then scans them once. The
 * plain kernel here reports progress after each bin.
 */
#include "fft/dft_power.hpp"

#include <cmath>

#include "fft/dft_angles.hpp"

namespace ostrel::fft {
namespace {

void powers_plain(Span<const double> x, std::int64_t first_bin, std::int64_t count, double *power,
                  Interrupter &interrupter) {
    const std::int64_t n = x.size;
    for (std::int64_t b = 0; b < count; ++b) {
        const double omega = bin_angular_step(first_bin + b, n);
        double re = 0.0, im = 0.0;
        for (std::int64_t k = 0; k < n; ++k) {
            double s, c;
            ::sincos(omega * static_cast<double>(k), &s, &c);
            re = std::fma(x[k], c, re);
            im = std::fma(-x[k], s, im);
        }
        power[b] = std::fma(re, re, im * im);
        interrupter.progress(16 * n);
    }
}

}  // namespace

const DftPowerKernels &plain_dft_power_kernels() {
    static constexpr DftPowerKernels table{&powers_plain};
    return table;
}

std::vector<double> dft_bin_powers(Span<const double> x, std::int64_t first_bin, std::int64_t count, SimdPaths simd,
                                   Interrupter &interrupter) {
    std::vector<double> power(static_cast<std::size_t>(count));
    dft_power_kernels(simd).bin_powers(x, first_bin, count, power.data(), interrupter);
    return power;
}

std::int64_t strongest_dft_bin(Span<const double> x, SimdPaths simd, Interrupter &interrupter) {
    const std::int64_t n = x.size;
    // Bin 0, the plain sum of the samples, is left out, so index b holds bin b + 1: n = 5 gives
    // bins 1 and 2, n = 1 gives none.
    const std::vector<double> power = dft_bin_powers(x, 1, n / 2, simd, interrupter);
    // Powers are never negative, so starting at -1 lets an all-zero series of two or more samples
    // pick bin 1.
    double best = -1.0;
    std::int64_t best_bin = 0;
    for (std::int64_t b = 0; b < n / 2; ++b)
        if (power[b] > best) {  // strict: the lower bin keeps a tie, and NaN never compares greater
            best = power[b];
            best_bin = b + 1;
        }
    return best_bin;
}

}  // namespace ostrel::fft
