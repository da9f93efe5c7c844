// The nearest-centroid search of the cluster decomposition over any lane type, several bins of a
// frame side by side: each lane runs the plain search of its bin, centroid by centroid in
// ascending order, with the same float32 differences and float64 sums. Compiled once per
// instruction set (frame_table*.cpp).
#pragma once

#include <cstdint>
#include <limits>

#include "fft/lanes.hpp"
#include "gabor/frame_table.hpp"

#ifndef OSTREL_KERNEL_TARGET
#error "compiled only through frame_table*.cpp"
#endif

namespace ostrel::gabor::OSTREL_KERNEL_NAMESPACE {

template <class L>
OSTREL_KERNEL_TARGET void nearest_centroids(const CentroidSearch &search, std::int32_t *labels) {
    using V = typename L::V;
    constexpr int W = L::width;
    const double infinity = std::numeric_limits<double>::infinity();
    std::int64_t f = 0;
    for (; f + W <= search.bins; f += W) {
        V best = L::broadcast(infinity), best_index = L::zero();
        for (std::int64_t c = 0; c < search.clusters; ++c) {
            const V d1 = L::widen_difference(search.frequency + f, search.centroid_frequency[c]);
            const V d2 = L::widen_difference(search.amplitude + f, search.centroid_amplitude[c]);
            const V distance = L::add(L::add(L::broadcast(search.time_term[c]), L::mul(d1, d1)), L::mul(d2, d2));
            // Strictly smaller wins: ties keep the lower index and NaN never wins.
            best_index = L::select_where_less(distance, best, L::broadcast(static_cast<double>(c)), best_index);
            best = L::select_where_less(distance, best, distance, best);
        }
        alignas(64) double index[W];
        L::store(index, best_index);
        for (int l = 0; l < W; ++l) labels[f + l] = static_cast<std::int32_t>(index[l]);
    }
    for (; f < search.bins; ++f) {
        std::int64_t best_index = 0;
        double best = infinity;
        for (std::int64_t c = 0; c < search.clusters; ++c) {
            const double d1 = static_cast<double>(search.frequency[f] - search.centroid_frequency[c]);
            const double d2 = static_cast<double>(search.amplitude[f] - search.centroid_amplitude[c]);
            const double distance = (search.time_term[c] + d1 * d1) + d2 * d2;
            if (distance < best) {
                best = distance;
                best_index = c;
            }
        }
        labels[f] = static_cast<std::int32_t>(best_index);
    }
}

}  // namespace ostrel::gabor::OSTREL_KERNEL_NAMESPACE
