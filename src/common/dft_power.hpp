// Direct (not fast) DFT bin powers, for the period search and for a component's dominant
// frequency: the bins are evaluated one by one so that their powers, and the tie-breaking between
// equal powers, are those of the plain sum.
#pragma once

#include <cstdint>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"

namespace ostrel {

// Power re^2 + im^2 of bin j for j = first_bin .. first_bin + count - 1, where
// re = sum x[k] cos(w k), im = -sum x[k] sin(w k), w = (j * 2pi) / N, both accumulated over k in
// order with fused multiply-adds. `simd` allows the four-lane path when the CPU has it; it
// does the same arithmetic per bin, with sine and cosine accurate to about one ulp.
std::vector<double> dft_bin_powers(Span<const double> x, std::int64_t first_bin, std::int64_t count,
                                   SimdPaths simd, Interrupter &interrupter);

// The first bin among 1..N/2 with the strictly largest power (NaN never wins); 0 when none won.
// `simd` as for dft_bin_powers.
std::int64_t strongest_dft_bin(Span<const double> x, SimdPaths simd, Interrupter &interrupter);

}  // namespace ostrel
