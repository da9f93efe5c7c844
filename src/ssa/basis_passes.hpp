// The passes over a Lanczos basis that dominate the exact solver's arithmetic on long series: dot
// products of basis vectors with a vector, and linear combinations of basis vectors subtracted
// from a vector or gathered into a new one. The plain loops (basis_passes.cpp) are what every
// processor runs and the twin the others are checked against; the four-lane AVX2 form
// (basis_passes_avx2.cpp) runs exactly the same operations in the same order, lane for lane, so
// the two give the same bits.
#pragma once

#include <cstdint>

#include "common/simd.hpp"

namespace ostrel {

struct BasisPassKernels {
    // The sum of a[t] * b[t]: sixteen interleaved partial sums (element t into sum t mod 16 of the
    // first n - n mod 16 elements) combined as ((s0 + s4) + (s8 + s12)) for each of the four
    // lanes, the lanes as (l0 + l1) + (l2 + l3), then the remaining elements added in order.
    double (*dot)(const double *a, const double *b, std::int64_t n) = nullptr;
    // w[t] -= weights[i] * vectors[i * stride + t] for i = 0 .. count - 1 in order, for
    // begin <= t < end: one rounding per product and per difference, as count separate passes
    // would, with w read and written once.
    void (*subtract_combination)(double *w, const double *vectors, std::int64_t stride, const double *weights,
                                 std::int64_t count, std::int64_t begin, std::int64_t end) = nullptr;
    // out[t - begin] = sum over i in order of weights[i] * vectors[i * stride + t], starting from 0,
    // for begin <= t < end.
    void (*gather_combination)(double *out, const double *vectors, std::int64_t stride, const double *weights,
                               std::int64_t count, std::int64_t begin, std::int64_t end) = nullptr;
};
const BasisPassKernels &plain_basis_passes();
const BasisPassKernels *avx2_basis_passes();

// The widest passes `simd` allows and the processor offers.
inline const BasisPassKernels &basis_passes(SimdPaths simd) {
    return widest_table(simd, plain_basis_passes(), {avx2_basis_passes()});
}

}  // namespace ostrel
