// One long complex transform, blocked for the caches: a length n = n1 * n2 is transformed as n2
// columns of length n1 (element n1' of column n2' is input n2 * n1' + n2'), each column's
// outputs k1 multiplied by the twiddle e^(-+2 pi i n2' k1 / n), then n1 rows of length n2,
// whose output k2 of row k1 is the transform's output k1 + n1 * k2 (the four-step algorithm).
// The columns are read straight from the input, the packed pairs of a real series included, and
// the rows stored straight into the output, the samples of a real series included.
// Every column and row is a short transform (a ComplexPlan) that runs in the cache on a group of
// them side by side in vector lanes, so the whole transform streams its data through memory
// twice, where the self-sorting passes of one long plan stream it once per pass.
//
// The lanes hold consecutive columns, and then consecutive rows, of the one transform: the same
// plain arithmetic in each, so the result has the same bits whichever table ran it. A group of
// columns that the lane width does not fill, and the rows of a block it does not fill, take the
// same operations one lane at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"
#include "fft/complex.hpp"
#include "fft/pass_table.hpp"
#include "fft/unit_roots.hpp"

namespace ostrel::fft {

class ComplexPlan;

class BlockedFft {
public:
    // The transform of length n (unscaled), whose factors must all be small (pass_radices);
    // `roots` is used for the twiddles when its period is a multiple of n; `paths` is passed to the
    // column and row plans.
    BlockedFft(std::int64_t n, Direction direction, const UnitRoots *roots, SimdPaths paths, Interrupter &interrupter);
    ~BlockedFft();
    BlockedFft(const BlockedFft &) = delete;
    BlockedFft &operator=(const BlockedFft &) = delete;

    // Bytes a BlockedFft of length n holds (tables and the buffers of its groups and its middle
    // step), known before it is built.
    static std::int64_t bytes(std::int64_t n);

    // The transform of in (natural order) into out (natural order); in and out may be the same.
    // The groups run on the widest table `paths` allows.
    void run(const double *in_re, const double *in_im, double *out_re, double *out_im, SimdPaths paths,
             Interrupter &interrupter);
    // The same with the input the packed pairs of real samples, element m = x[2m] + i x[2m+1], the
    // samples from `count` on taken as zero.
    void run_from_pairs(const double *x, std::int64_t count, double *out_re, double *out_im, SimdPaths paths,
                        Interrupter &interrupter);
    // The same with the output written as packed pairs of real samples, each times `scale`:
    // x[2m] and x[2m+1] from element m, for the first `count` samples.
    void run_to_pairs(const double *in_re, const double *in_im, double scale, double *x, std::int64_t count,
                      SimdPaths paths, Interrupter &interrupter);

private:
    // The two steps, with `gather(table, g, lanes, re, im)` loading the group of columns from g
    // and `store(table, r, lanes, re, im)` storing the block of rows from r.
    template <class Gather, class Store>
    void run_with(Gather &&gather, Store &&store, SimdPaths paths, Interrupter &interrupter);
    auto natural_gather(const double *in_re, const double *in_im) const;
    auto natural_store(double *out_re, double *out_im) const;

    std::int64_t n_, n1_, n2_, block_elements_;
    std::unique_ptr<ComplexPlan> columns_, rows_;
    // The twiddle of column n2' and row k1, e^(-+2 pi i n2' k1 / n), is the product of the coarse
    // root of its group of max_lanes columns, at [(n2' / max_lanes) * n1 + k1], and the fine root
    // of its lane, at [k1 * max_lanes + n2' % max_lanes]: n / max_lanes + max_lanes * n1 roots in
    // place of n, which keeps planning cheap (the period search plans for every call).
    Buffer<double> coarse_re_, coarse_im_, fine_re_, fine_im_;
    // The middle step's data, in the rows' layout, and one group's two work buffers.
    Buffer<double> middle_re_, middle_im_, group_re_[2], group_im_[2];
};

}  // namespace ostrel::fft
