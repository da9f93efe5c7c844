/*
 * Scalar loops for a dot product and for subtracting or gathering a weighted sum of stored
 * vectors, handed out through one table of function pointers. They keep no state between calls.
 * Both combinations treat each element t independently over a half-open range, so a long vector
 * can be split into disjoint ranges without changing the result.
 */
#include "ssa/basis_passes.hpp"

namespace ostrel {
namespace {

double dot_plain(const double *a, const double *b, std::int64_t n) {
    double s[16] = {};
    std::int64_t t = 0;
    for (; t + 16 <= n; t += 16)
        for (int l = 0; l < 16; ++l) s[l] += a[t + l] * b[t + l];
    double lanes[4];
    for (int l = 0; l < 4; ++l) lanes[l] = (s[l] + s[4 + l]) + (s[8 + l] + s[12 + l]);
    double total = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    // With n = 35 the blocks cover t = 0 to 31, and elements 32 to 34 are added here one by one.
    for (; t < n; ++t) total += a[t] * b[t];
    return total;
}

void subtract_combination_plain(double *w, const double *vectors, std::int64_t stride, const double *weights,
                                std::int64_t count, std::int64_t begin, std::int64_t end) {
    for (std::int64_t t = begin; t < end; ++t) {
        double acc = w[t];
        for (std::int64_t i = 0; i < count; ++i) acc -= weights[i] * vectors[i * stride + t];
        w[t] = acc;
    }
}

void gather_combination_plain(double *out, const double *vectors, std::int64_t stride, const double *weights,
                              std::int64_t count, std::int64_t begin, std::int64_t end) {
    for (std::int64_t t = begin; t < end; ++t) {
        double acc = 0.0;
        for (std::int64_t i = 0; i < count; ++i) acc += weights[i] * vectors[i * stride + t];
        out[t - begin] = acc;
    }
}

}  // namespace

const BasisPassKernels &plain_basis_passes() {
    static constexpr BasisPassKernels table{&dot_plain, &subtract_combination_plain, &gather_combination_plain};
    return table;
}

}  // namespace ostrel
