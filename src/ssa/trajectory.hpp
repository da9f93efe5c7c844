// Embedding of a series (or of several channels) into its trajectory matrix, and the way back:
// diagonal averaging of a rank-one piece into a series of the input's length.
#pragma once

#include <cstdint>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"

namespace ostrel {

// Writes the block trajectory matrix of an N x M row-major input (time by channel) into `out`:
// M*L rows by K = N - L + 1 columns, row-major, element (c*L + i, j) = y[(i + j)*M + c].
// With M = 1 this is the Hankel trajectory matrix of one series. Caller: 2 <= L < N.
void fill_block_trajectory(const double *y, std::int64_t n, std::int64_t m, std::int64_t window, double *out,
                           Interrupter &interrupter);

// Diagonal averaging of sigma * u * v^T into a series of length n = len(u) + len(v) - 1: the
// products (u[i]*sigma)*v[j] are accumulated at i + j, i ascending and within i, j ascending,
// then each position is divided by the number of pairs that reached it. `simd` allows the
// AVX2 path (fused multiply-adds, the same order), when the CPU has it.
Samples reconstruct_component(const double *u, std::int64_t rows, const double *v, std::int64_t cols, double sigma,
                              std::int64_t n, SimdPaths simd, Interrupter &interrupter);

// c[t] = a[t] - b[t]; raises std::invalid_argument "subtract_vectors: size mismatch." when the
// lengths differ.
Samples subtract_vectors(Span<const double> a, Span<const double> b);

}  // namespace ostrel
