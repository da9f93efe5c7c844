// Direct (not fast) DFT bin powers, for the period search and for a component's dominant
// frequency: every bin is its own sum over the samples in order, as the plain loop forms it. The
// plain path takes its sines and cosines from the C library's sincos, so its powers, and so its
// choice between equal powers (the lower bin wins), are the same wherever that library gives the
// same values (its results are not specified to the last bit). The four-lane path forms each sum
// the same way but takes its sines and cosines from the module's own four-lane routine
// (sincos_avx2.hpp, the C library only for angles beyond its range), within about one ulp of the
// exact values and not always equal to the library's: where two bins' powers lie that close, the
// strongest bin may differ between processors with and without AVX2.
#pragma once

#include <cstdint>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"

namespace ostrel::fft {

// Power re^2 + im^2 of bin j for j = first_bin .. first_bin + count - 1, where
// re = sum x[k] cos(w k), im = -sum x[k] sin(w k), w = (j * 2pi) / N, both accumulated over k in
// order with fused multiply-adds. `simd` allows the four-lane path when the CPU has it; it
// does the same arithmetic per bin, with sine and cosine accurate to about one ulp (see above).
std::vector<double> dft_bin_powers(Span<const double> x, std::int64_t first_bin, std::int64_t count, SimdPaths simd,
                                   Interrupter &interrupter);

// The first bin among 1..N/2 with the strictly largest power (NaN never wins); 0 when none won.
// `simd` as for dft_bin_powers.
std::int64_t strongest_dft_bin(Span<const double> x, SimdPaths simd, Interrupter &interrupter);

// The family's kernels per instruction set: power[b] for bins first_bin + b, b < count.
struct DftPowerKernels {
    void (*bin_powers)(Span<const double> x, std::int64_t first_bin, std::int64_t count, double *power,
                       Interrupter &interrupter) = nullptr;
};
const DftPowerKernels &plain_dft_power_kernels();  // dft_power.cpp
const DftPowerKernels *avx2_dft_power_kernels();   // dft_power_avx2.cpp, four bins at once

// The widest kernels `simd` allows and the processor offers.
inline const DftPowerKernels &dft_power_kernels(SimdPaths simd) {
    return widest_table(simd, plain_dft_power_kernels(), {avx2_dft_power_kernels()});
}

}  // namespace ostrel::fft
