// Small conveniences of the singular spectrum checks, over the kernels' pointer interfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "ssa/trajectory.hpp"

// The L x K trajectory matrix of one series, row-major.
inline std::vector<double> build_trajectory_matrix(const std::vector<double> &y, std::int64_t window) {
    const std::int64_t n = static_cast<std::int64_t>(y.size());
    std::vector<double> x(static_cast<std::size_t>(window * (n - window + 1)));
    ostrel::Interrupter quiet;
    ostrel::fill_block_trajectory(y.data(), n, 1, window, x.data(), quiet);
    return x;
}

// The plain diagonal averaging of sigma * u * v^T into n samples.
template <class Vector>
ostrel::Samples reconstruct_vectors(const Vector &u, const Vector &v, double sigma, std::int64_t n) {
    ostrel::Interrupter quiet;
    return ostrel::reconstruct_component(u.data(), static_cast<std::int64_t>(u.size()), v.data(),
                                         static_cast<std::int64_t>(v.size()), sigma, n, ostrel::SimdPaths::plain,
                                         quiet);
}
