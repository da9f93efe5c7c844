// What each entry point holds beside its kernel while the kernel runs, counted by one helper: the
// copy of the caller's input that the rule for reading the caller's buffer may take (counted
// whether or not it is taken) and the result arrays the entry point fills or builds. The kernel
// adds these to its own plan in the one memory check it makes. No Python here: the memory-plan
// probe of the C++ checks adds the very same figures to the kernels' plans.
#pragma once

#include <cstdint>

#include "common/memory.hpp"

namespace ostrel::binding {

// Float64 values, complex64 spectrum cells and the Python float objects of a result's lists.
inline constexpr std::int64_t float_bytes = 8, complex64_bytes = 8, python_float_bytes = 32;

// Sums what an entry point holds, with overflow checks: arrays held for the whole call, and the
// bytes held per part of the kernel's plan.
class Holdings {
public:
    Holdings &arrays(std::int64_t count, std::int64_t values, std::int64_t value_bytes) {
        held_.bytes = checked_add(held_.bytes, checked_mul(count, checked_mul(values, value_bytes)));
        return *this;
    }
    Holdings &per_part(std::int64_t bytes) {
        held_.bytes_per_part = checked_add(held_.bytes_per_part, bytes);
        return *this;
    }
    operator CallerHoldings() const { return held_; }

private:
    CallerHoldings held_;
};

// The series copy, then trend, season and residual.
inline CallerHoldings ma_baseline_holdings(std::int64_t n) { return Holdings().arrays(1 + 3, n, float_bytes); }

// The series copy, the five per-sample results, and each value of "STDR"'s average shape.
inline CallerHoldings std_holdings(std::int64_t n) {
    return Holdings().arrays(1 + 5, n, float_bytes).per_part(float_bytes);
}

// The copy of the samples (n of each of `channels` channels), trend, season and residual, and for
// several channels every component's (n, channels) block in "modes".
inline CallerHoldings ssa_holdings(std::int64_t n, std::int64_t channels, bool returns_modes) {
    const std::int64_t samples = checked_mul(n, channels);
    return Holdings()
        .arrays(1 + 3, samples, float_bytes)
        .per_part(returns_modes ? checked_mul(samples, float_bytes) : 0);
}

// The series copy; per mode of `mode_length` samples, its two result arrays ("modes" and the copy
// in "components"), its centre frequency in "omega" and as a Python float in the meta's list.
inline CallerHoldings vmd_holdings(std::int64_t n, std::int64_t mode_length) {
    return Holdings()
        .arrays(1, n, float_bytes)
        .per_part(checked_add(checked_mul(checked_mul(2, mode_length), float_bytes), float_bytes + python_float_bytes));
}

// The series copy and each cell of the spectrum.
inline CallerHoldings stft_holdings(std::int64_t n) {
    return Holdings().arrays(1, n, float_bytes).per_part(complex64_bytes);
}

// The copy of the spectrum's `cells` values and each returned sample.
inline CallerHoldings istft_holdings(std::int64_t cells) {
    return Holdings().arrays(1, cells, complex64_bytes).per_part(float_bytes);
}

// The series copy, trend, season and residual, and each component's n samples.
inline CallerHoldings cluster_holdings(std::int64_t n) {
    return Holdings().arrays(1 + 3, n, float_bytes).per_part(checked_mul(n, float_bytes));
}

}  // namespace ostrel::binding
