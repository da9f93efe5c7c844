#include "ssa/trajectory.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ssa/dense_passes.hpp"

namespace ostrel {

void fill_block_trajectory(const double *y, std::int64_t n, std::int64_t m, std::int64_t window, double *out,
                           Interrupter &interrupter) {
    const std::int64_t k = n - window + 1;
    for (std::int64_t c = 0; c < m; ++c) {
        for (std::int64_t i = 0; i < window; ++i) {
            double *row = out + (c * window + i) * k;
            if (m == 1) {
                std::copy(y + i, y + i + k, row);
            } else {
                const double *source = y + i * m + c;
                for (std::int64_t j = 0; j < k; ++j) row[j] = source[j * m];
            }
            interrupter.progress(k);
        }
    }
}

Samples reconstruct_component(const double *u, std::int64_t rows, const double *v, std::int64_t cols, double sigma,
                              std::int64_t n, SimdPaths simd, Interrupter &interrupter) {
    Samples acc(static_cast<std::size_t>(n), 0.0);
    // Row i adds its products to the stretch acc[i .. i+K-1]: one pass over v per row keeps every
    // position's sum in the order i ascending, and the inner loop is a plain vectorisable axpy.
    dense_passes(simd).accumulate_rows(u, rows, v, cols, sigma, acc.data(), n, interrupter);
    // The number of pairs (i, j) with i + j = t, the same small integer a counting pass would
    // reach; a position no pair reaches keeps 0.0.
    for (std::int64_t t = 0; t < n; ++t) {
        const std::int64_t first = std::max<std::int64_t>(0, t - cols + 1);
        const std::int64_t last = std::min<std::int64_t>(t, rows - 1);
        if (last >= first) acc[t] = acc[t] / static_cast<double>(last - first + 1);
    }
    return acc;
}

Samples subtract_vectors(Span<const double> a, Span<const double> b) {
    if (a.size != b.size) throw std::invalid_argument("subtract_vectors: size mismatch.");
    Samples c(static_cast<std::size_t>(a.size));
    for (std::int64_t t = 0; t < a.size; ++t) c[t] = a[t] - b[t];
    return c;
}

}  // namespace ostrel
