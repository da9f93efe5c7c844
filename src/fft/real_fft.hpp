// The DFT of one long real series, in O(n log n) for every length: what the period search, the
// dominant frequency of a component and the singular spectrum products are built on. An even
// length n runs as a complex transform of its n/2 packed pairs of samples, an odd one as a
// complex transform of length n; either runs with consecutive elements in the vector lanes
// (ComplexPlan::run_single), or from 2^20 complex elements blocked for the caches
// (blocked_fft.hpp), whose columns are gathered straight from the samples' pairs and whose rows
// are stored straight into the samples. Results agree with the exact DFT to rounding, with the
// same bits under every SimdPaths.
#pragma once

#include <cstdint>
#include <memory>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"
#include "fft/plans.hpp"
#include "fft/real_spectrum.hpp"

namespace ostrel::fft {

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

    // The products of two transforms, for even n without the bins in between: the transform of
    // the packed pairs x[2m] + i x[2m+1] (h = n/2 complex values) is taken, the caller forms the
    // bins it needs from it with bin_from_pairs, combines them and turns each pair of result bins
    // (k, h-k) back into pairs with pair_from_bins, written where inverse_pairs reads them.
    // Half the memory traffic of forward, a product and inverse, and the same arithmetic.
    struct Pairs {
        const double *re, *im;
    };
    // Valid until the next call of forward_pairs, forward or inverse. `x` as for forward.
    Pairs forward_pairs(const double *x, std::int64_t count, Interrupter &interrupter);
    // Where inverse_pairs reads its h pairs. It may be where forward_pairs left its result: a loop
    // that reads pairs k and h-k and then writes the same two can work in place.
    double *pairs_input_re() { return a_re_.data(); }
    double *pairs_input_im() { return a_im_.data(); }
    // Samples 0 .. count-1 of the inverse (with its 1/n) from the pairs at pairs_input_*.
    void inverse_pairs(double *x, std::int64_t count, Interrupter &interrupter);

    // Bin k (0 <= k <= h) of the real series whose pair transform is z (real_spectrum.hpp).
    void bin_from_pairs(const double *z_re, const double *z_im, std::int64_t k, double &re, double &im) const {
        const std::int64_t half = n_ / 2;
        if (k == 0 || k == half) {
            double x0, xh;
            one_lane::split_ends<PlainLanes>(z_re[0], z_im[0], x0, xh);
            re = k == 0 ? x0 : xh;
            im = 0.0;
            return;
        }
        double wr, wi;
        root(k, -1.0, wr, wi);
        one_lane::split_bin<PlainLanes>(z_re[k], z_im[k], z_re[half - k], z_im[half - k], wr, wi, re, im);
    }
    // Pair k (0 <= k < h) of the pair transform of the real series whose bins k and h-k are given
    // (real_spectrum.hpp).
    void pair_from_bins(double re_k, double im_k, double re_m, double im_m, std::int64_t k, double &zr,
                        double &zi) const {
        double wr, wi;
        root(k, 1.0, wr, wi);
        one_lane::merge_pair<PlainLanes>(re_k, im_k, re_m, im_m, wr, wi, zr, zi);
    }

private:
    bool packed() const { return n_ % 2 == 0; }
    // e^(sign 2 pi i k / n) for k <= n/2: from the table of a transform used both ways (the
    // singular spectrum products form bins and pairs for every product), else from the roots.
    void root(std::int64_t k, double sign, double &re, double &im) const {
        if (table_re_) {
            re = table_re_[k];
            im = sign > 0.0 ? table_im_[k] : -table_im_[k];
            return;
        }
        roots_.root(k, sign, re, im);
    }

    std::int64_t n_;
    std::int64_t elements_;  // length of the complex transform
    SimdPaths paths_;
    // The n-th roots: the plans' twiddles, and e^(-2 pi i k / n), which joins the packed pairs'
    // spectrum into bins.
    UnitRoots roots_;
    // e^(+2 pi i k / n) for k <= n/2, as roots_ gives them (forward_and_inverse only).
    Buffer<double> root_re_, root_im_;
    const double *table_re_ = nullptr, *table_im_ = nullptr;  // root_re_, root_im_ when there
    std::unique_ptr<ComplexPlan> forward_plan_, inverse_plan_;
    Buffer<double> a_re_, a_im_, b_re_, b_im_;
};

}  // namespace ostrel::fft
