// The DFT of one long real series, in O(n log n) for every length: what the period search, the
// dominant frequency of a component and the singular spectrum products are built on. An even
// length n runs as a complex transform of its n/2 packed pairs of samples, an odd one as a
// complex transform of length n; either runs with consecutive elements in the vector lanes
// (ComplexPlan::run_single). Results agree with the exact DFT to rounding, with the same bits
// under every SimdPaths.
#pragma once

#include <cstdint>
#include <memory>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"
#include "gabor/fft_plan.hpp"

namespace ostrel::gabor {

// The half spectrum of a real series, bins 0 .. n/2, real and imaginary parts apart.
struct HalfSpectrum {
    Buffer<double> re, im;
};

class RealFft {
public:
    enum class Use { forward, forward_and_inverse };

    RealFft(std::int64_t n, Use use, SimdPaths paths, Interrupter &interrupter);
    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

    // Bytes a RealFft of length n holds (tables and work buffers), known before it is built.
    static std::int64_t bytes(std::int64_t n, Use use);
    // The cheapest even length >= least that this transform runs fast (factors 2, 3, 5, 7).
    static std::int64_t fast_length(std::int64_t least);

    std::int64_t length() const { return n_; }
    std::int64_t bins() const { return n_ / 2 + 1; }

    // Bins 0 .. n/2 of the unscaled DFT of x[0 .. count-1] followed by n - count zeros
    // (count <= n), into out_re and out_im (n/2 + 1 values each).
    void forward(const double *x, std::int64_t count, double *out_re, double *out_im, Interrupter &interrupter);
    // Samples 0 .. count-1 (count <= n) of the inverse DFT, with its factor 1/n, of the real
    // series whose bins 0 .. n/2 are given (the imaginary parts of bin 0, and of bin n/2 when n is
    // even, are taken as zero, as for any real series).
    void inverse(const double *in_re, const double *in_im, double *x, std::int64_t count, Interrupter &interrupter);

private:
    bool packed() const { return n_ % 2 == 0; }

    std::int64_t n_;
    std::int64_t elements_;  // length of the complex transform
    SimdPaths paths_;
    // The n-th roots: the plans' twiddles, and e^(-2 pi i k / n), which joins the packed pairs'
    // spectrum into bins.
    UnitRoots roots_;
    std::unique_ptr<ComplexPlan> forward_plan_, inverse_plan_;
    Buffer<double> a_re_, a_im_, b_re_, b_im_;
};

}  // namespace ostrel::gabor
