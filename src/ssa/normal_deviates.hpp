// The seeded source of the "fast" solver's start vectors: standard MT19937 words, uniforms built
// from two words each, and standard normal values by the polar method with a one-value cache.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "common/uniform.hpp"

namespace ostrel {

class NormalDeviateStream {
public:
    explicit NormalDeviateStream(std::uint32_t seed) : engine_(seed) {}

    // Standard normal values come in pairs; the second is kept for the next request. Written
    // out here rather than taken from <random>, whose distributions differ between standard
    // libraries in which of the pair they return first.
    double next() {
        if (has_cached_) {
            has_cached_ = false;
            return cached_;
        }
        double x, y, s;
        do {
            x = 2.0 * uniform_from_two_words(engine_) - 1.0;
            y = 2.0 * uniform_from_two_words(engine_) - 1.0;
            s = x * x + y * y;
        } while (s > 1.0 || s == 0.0);
        const double f = std::sqrt(-2.0 * std::log(s) / s);
        cached_ = y * f;
        has_cached_ = true;
        return x * f;
    }

private:
    std::mt19937 engine_;
    double cached_ = 0.0;
    bool has_cached_ = false;
};

}  // namespace ostrel
