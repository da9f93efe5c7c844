/*
 * Splits a transform of length n into cache-sized column and row transforms and moves the data
 * between them. The constructor fixes the split, builds both plans and tabulates the twiddles;
 * each public run method then supplies a gather and a store callback to run_with, which does the
 * work in two phases. The first fills the middle buffer group by group with twiddled column
 * results, and the second transforms that buffer block by block and hands it to the store. The
 * middle and group buffers belong to the object and are overwritten by every run, so two runs on
 * one object must not overlap in time.
 */
#include "fft/blocked_fft.hpp"

#include <algorithm>
#include <cmath>

#include "common/memory.hpp"
#include "fft/length_search.hpp"
#include "fft/plans.hpp"

namespace ostrel::fft {
namespace {

// The columns' length n1 of a blocked transform of length n: a divisor near sqrt(n), preferably
// with both n1 and n / n1 multiples of the widest lanes, so that every group and block is full.
std::int64_t column_length(std::int64_t n) {
    std::int64_t best = 1;
    double best_score = 1e300;
    auto consider = [&](std::int64_t d) {
        const std::int64_t other = n / d;
        // The score is the distance from a square split in powers of two, plus 1 for each factor
        // that is not a multiple of max_lanes. If max_lanes is 8, n = 144 scores 2 for 12 by 12
        // but about 1.83 for 9 by 16, so the less square split with one full side wins.
        const double score = std::fabs(std::log2(static_cast<double>(d) / static_cast<double>(other))) +
                             (d % max_lanes ? 1.0 : 0.0) + (other % max_lanes ? 1.0 : 0.0);
        if (score < best_score) {
            best_score = score;
            best = d;
        }
    };
    // Testing d up to sqrt(n) and scoring n / d beside it visits every divisor. A prime n leaves
    // only the split into 1 and n.
    for (std::int64_t d = 1; d * d <= n; ++d)
        if (n % d == 0) {
            consider(d);
            consider(n / d);
        }
    return best;
}

std::int64_t round_up(std::int64_t n, std::int64_t unit) { return (n + unit - 1) / unit * unit; }

// The elements of one block of rows' lanes in the middle buffer: n2, and one more cache line's
// worth when n2 is a multiple of 64, so that the blocks a group of columns writes into do not
// all start in the same cache sets.
std::int64_t block_elements(std::int64_t n2) { return n2 % 64 == 0 ? n2 + 1 : n2; }

}  // namespace

// Repeats the constructor's sizes without allocating, so a change to a buffer there must be made
// here too. The private root table is counted even though the constructor skips it when the
// caller's roots fit, which makes that part an upper bound.
std::int64_t BlockedFft::bytes(std::int64_t n) {
    const std::int64_t n1 = column_length(n), n2 = n / n1;
    const ComplexPlanSize columns = ComplexPlan::size_of(n1), rows = ComplexPlan::size_of(n2);
    const std::int64_t twiddles =
        checked_mul(checked_mul(checked_add(round_up(n2, max_lanes) / max_lanes, max_lanes), n1), 2 * sizeof(double));
    // n1 is rounded up because the last block of rows takes up all its lanes even when fewer rows
    // remain.
    const std::int64_t middle =
        checked_mul(checked_mul(round_up(n1, max_lanes), block_elements(n2)), 2 * sizeof(double));
    // Columns and rows share the same work buffers, hence the larger of the two needs; the factor
    // 4 below is two buffers, each with a real and an imaginary part.
    const std::int64_t group = std::max(columns.work_elements, rows.work_elements);
    const std::int64_t groups = checked_mul(checked_mul(group, max_lanes), 4 * sizeof(double));
    return checked_add(checked_add(columns.table_bytes, rows.table_bytes),
                       checked_add(checked_add(twiddles, middle), checked_add(groups, UnitRoots::bytes(n))));
}

// Defined here because the header only forward-declares ComplexPlan, and the unique_ptr members
// need the complete type to delete it.
BlockedFft::~BlockedFft() = default;

// The initializers build on one another (n1_ from n, n2_ from n1_, block_elements_ from n2_), so
// the members must stay declared in that order. The caller's roots are read only during
// construction and no pointer to them is kept.
BlockedFft::BlockedFft(std::int64_t n, Direction direction, const UnitRoots *roots, SimdPaths paths,
                       Interrupter &interrupter)
    : n_(n), n1_(column_length(n)), n2_(n / n1_), block_elements_(block_elements(n2_)) {
    columns_ = std::make_unique<ComplexPlan>(n1_, direction, paths, interrupter);
    rows_ = std::make_unique<ComplexPlan>(n2_, direction, paths, interrupter);
    std::unique_ptr<UnitRoots> own_roots;
    // Only a table whose period is a multiple of n holds every n-th root exactly at an index;
    // otherwise a table of period n is built and dropped when the constructor ends.
    if (!roots || roots->period() % n != 0) {
        own_roots = std::make_unique<UnitRoots>(n, interrupter);
        roots = own_roots.get();
    }
    const double sign = direction == Direction::inverse ? 1.0 : -1.0;
    const std::int64_t step = roots->period() / n, table = roots->period();
    // Root q * k1 of n for k1 < n1, stepped by additions.
    auto roots_of = [&](std::int64_t q, double *re, double *im, std::int64_t stride) {
        // Reducing q first keeps advance below the table's period, so a single subtraction is
        // enough to wrap the index. With n = 12, period 24 and q = 5, the advance is 10 and the
        // indices run 0, 10, 20, 6; the last is root 3 of 12, which is 15 modulo 12.
        const std::int64_t advance = (q % n) * step;
        std::int64_t at = 0;
        for (std::int64_t k1 = 0; k1 < n1_; ++k1) {
            roots->root(at, sign, re[k1 * stride], im[k1 * stride]);
            at += advance;
            if (at >= table) at -= table;
        }
    };
    const std::int64_t groups = round_up(n2_, max_lanes) / max_lanes;
    coarse_re_.resize(static_cast<std::size_t>(groups * n1_));
    coarse_im_.resize(coarse_re_.size());
    for (std::int64_t g = 0; g < groups; ++g) {
        roots_of(g * max_lanes, coarse_re_.data() + g * n1_, coarse_im_.data() + g * n1_, 1);
        interrupter.progress(16 * n1_);
    }
    fine_re_.resize(static_cast<std::size_t>(max_lanes * n1_));
    fine_im_.resize(fine_re_.size());
    // Written with stride max_lanes so that the fine roots of neighbouring columns lie side by
    // side for one row, ready for a single vector load.
    for (std::int64_t l = 0; l < max_lanes; ++l) roots_of(l, fine_re_.data() + l, fine_im_.data() + l, max_lanes);
    middle_re_.resize(static_cast<std::size_t>(round_up(n1_, max_lanes) * block_elements_));
    middle_im_.resize(middle_re_.size());
    // Sized for max_lanes rather than for one table's width, since the table is chosen anew on
    // each run.
    const std::size_t group =
        static_cast<std::size_t>(std::max(columns_->work_elements(), rows_->work_elements()) * max_lanes);
    for (int b = 0; b < 2; ++b) {
        group_re_[b].resize(group);
        group_im_[b].resize(group);
    }
}

template <class Gather, class Store>
void BlockedFft::run_with(Gather &&gather, Store &&store, SimdPaths paths, Interrupter &interrupter) {
    // The width w must divide max_lanes: a group of columns then never straddles two coarse
    // groups, and the coarse and fine lookups below hold for all its lanes.
    const PassTable &table = widest_pass_table(paths);
    const std::int64_t w = table.width, n1 = n1_, n2 = n2_;
    double *a_re = group_re_[0].data(), *a_im = group_im_[0].data();
    double *b_re = group_re_[1].data(), *b_im = group_im_[1].data();
    double *mid_re = middle_re_.data(), *mid_im = middle_im_.data();
    const std::int64_t block_stride = block_elements_ * w;

    // The columns: a group of w consecutive ones side by side in the lanes.
    for (std::int64_t g = 0; g < n2; g += w) {
        const std::int64_t lanes = std::min(w, n2 - g);
        gather(table, g, lanes, a_re, a_im);
        // The plan may finish in either buffer, and its return value says which one holds the
        // result.
        const bool in_b = columns_->run(table, a_re, a_im, b_re, b_im, false, interrupter);
        const double *r_re = in_b ? b_re : a_re, *r_im = in_b ? b_im : a_im;
        // With w = 4 and max_lanes = 8, the group at g = 20 takes coarse row 2 (column 16) and
        // fine offset 4, so lane l gets the twiddle of column 16 + 4 + l.
        const double *c_re = coarse_re_.data() + (g / max_lanes) * n1, *c_im = coarse_im_.data() + (g / max_lanes) * n1;
        const double *f_re = fine_re_.data() + g % max_lanes, *f_im = fine_im_.data() + g % max_lanes;
        std::int64_t done = 0;
        if (lanes == w) {
            TwiddleTranspose step;
            step.full_rows = n1 / w * w;
            step.block_stride = block_stride;
            step.first_column = g;
            step.coarse_re = c_re;
            step.coarse_im = c_im;
            step.fine_re = f_re;
            step.fine_im = f_im;
            step.fine_stride = max_lanes;
            step.out_re = mid_re;
            step.out_im = mid_im;
            table.twiddle_transpose(step, r_re, r_im);
            done = step.full_rows;
        }
        // What the vector move leaves: the rows of a last, partial block, or every row of a
        // partial group; the same products one lane at a time.
        for (std::int64_t k1 = done; k1 < n1; ++k1)
            for (std::int64_t l = 0; l < lanes; ++l) {
                // The operations keep the order of the vector kernel, so that an element gets the
                // same bits whichever path handles it.
                const double xr = r_re[k1 * w + l], xi = r_im[k1 * w + l];
                const double cr = c_re[k1], ci = c_im[k1];
                const double fr = f_re[k1 * max_lanes + l], fi = f_im[k1 * max_lanes + l];
                const double wr = cr * fr - ci * fi, wi = cr * fi + ci * fr;
                // Block k1 / w, then column, then lane. With w = 4 and a block stride of 64, row 6
                // of column 5 goes to 64 + 20 + 2 = 86, exactly where the vector transpose would
                // put it.
                const std::int64_t to = (k1 / w) * block_stride + (g + l) * w + k1 % w;
                mid_re[to] = xr * wr - xi * wi;
                mid_im[to] = xr * wi + xi * wr;
            }
        interrupter.progress(n1 * w * 8);
    }

    // The rows: a block of w consecutive ones side by side in the lanes, transformed where the
    // columns' step left them.
    for (std::int64_t r = 0; r < n1; r += w) {
        const std::int64_t lanes = std::min(w, n1 - r);
        double *block_re = mid_re + (r / w) * block_stride, *block_im = mid_im + (r / w) * block_stride;
        bool in_b;
        // In-place work is possible only when the plan needs no more than the n2 elements of the
        // block; a larger need would run over into blocks not yet transformed.
        if (rows_->work_elements() == n2) {  // transformed in place, beside the next blocks
            in_b = rows_->run(table, block_re, block_im, b_re, b_im, false, interrupter);
        } else {
            // The copy includes the padding element, if there is one; it fits because the work
            // size here exceeds n2.
            std::copy(block_re, block_re + block_stride, a_re);
            std::copy(block_im, block_im + block_stride, a_im);
            in_b = rows_->run(table, a_re, a_im, b_re, b_im, false, interrupter);
            if (!in_b) {
                block_re = a_re;
                block_im = a_im;
            }
        }
        const double *r_re = in_b ? b_re : block_re, *r_im = in_b ? b_im : block_im;
        // In a partial last block the plan also processes the unused lanes; passing lanes tells
        // the store to ignore them.
        store(table, r, lanes, r_re, r_im);
        interrupter.progress(n2 * w * 4);
    }
}

// Stores a block of rows into out in natural order.
auto BlockedFft::natural_store(double *out_re, double *out_im) const {
    // The return type is deduced, so this definition must stay above the run methods that call it.
    return [this, out_re, out_im](const PassTable &table, std::int64_t r, std::int64_t lanes, const double *re,
                                  const double *im) {
        const std::int64_t w = table.width, n1 = n1_, n2 = n2_;
        if (lanes == w) {
            RowStore step;
            step.count = n2;
            step.out_stride = n1;
            step.first_row = r;
            step.out_re = out_re;
            step.out_im = out_im;
            table.store_rows(step, re, im);
            return;
        }
        // A partial block writes only its own lanes. With n1 = 9 and w = 4, a full vector at r = 8
        // would also overwrite the first three outputs of the next k2.
        for (std::int64_t k2 = 0; k2 < n2; ++k2)
            for (std::int64_t l = 0; l < lanes; ++l) {
                out_re[k2 * n1 + r + l] = re[k2 * w + l];
                out_im[k2 * n1 + r + l] = im[k2 * w + l];
            }
    };
}

// Loads a group of columns from split arrays in natural order.
auto BlockedFft::natural_gather(const double *in_re, const double *in_im) const {
    return [this, in_re, in_im](const PassTable &table, std::int64_t g, std::int64_t lanes, double *re, double *im) {
        const std::int64_t w = table.width, n1 = n1_, n2 = n2_;
        if (lanes == w) {
            ColumnGather step;
            step.count = n1;
            step.in_stride = n2;
            step.first = g;
            step.in_re = in_re;
            step.in_im = in_im;
            table.gather_columns(step, re, im);
            return;
        }
        // The lanes past n2 are zeroed instead of read, since their positions belong to the next
        // input row or, on the last row, lie past the end.
        for (std::int64_t j = 0; j < n1; ++j)
            for (std::int64_t l = 0; l < w; ++l) {
                re[j * w + l] = l < lanes ? in_re[j * n2 + g + l] : 0.0;
                im[j * w + l] = l < lanes ? in_im[j * n2 + g + l] : 0.0;
            }
    };
}

// The output may overlay the input because the column phase has read all of the input before the
// row phase stores anything.
void BlockedFft::run(const double *in_re, const double *in_im, double *out_re, double *out_im, SimdPaths paths,
                     Interrupter &interrupter) {
    run_with(natural_gather(in_re, in_im), natural_store(out_re, out_im), paths, interrupter);
}

void BlockedFft::run_from_pairs(const double *x, std::int64_t count, double *out_re, double *out_im, SimdPaths paths,
                                Interrupter &interrupter) {
    const std::int64_t n1 = n1_, n2 = n2_;
    auto gather = [&](const PassTable &table, std::int64_t g, std::int64_t lanes, double *re, double *im) {
        const std::int64_t w = table.width;
        for (std::int64_t j = 0; j < n1; ++j) {
            const std::int64_t first = 2 * (j * n2 + g);  // sample of lane 0's real part
            const double *from = x + first;
            double *to_re = re + j * w, *to_im = im + j * w;
            if (lanes == w && first + 2 * w <= count) {
                // The rows from here on whose samples are all there, in the lanes.
                const std::int64_t reach = (count - 2 * g - 2 * w) / (2 * n2) + 1;
                // Counts the rows with 2 * (j * n2 + g) + 2 * w <= count. For n2 = 16, w = 4, g =
                // 8 and count = 100 that is 76 / 32 + 1 = 3: row 2 ends at sample 88, while row 3
                // would start at 112. The test above keeps the dividend non-negative.
                ColumnGather step;
                step.count = std::min(n1, reach) - j;
                step.in_stride = n2;
                // Counted in complex elements, which the kernel doubles into sample positions; it
                // reads only in_re, so in_im is left unset.
                step.first = j * n2 + g;
                step.in_re = x;
                table.gather_pairs(step, to_re, to_im);
                // One less than the rows handled, because the loop adds the last one itself.
                j += step.count - 1;
                continue;
            }
            for (std::int64_t l = 0; l < w; ++l) {
                const std::int64_t t = first + 2 * l;
                // Real and imaginary parts are tested separately for an odd count: with count = 5,
                // element 2 becomes x[4] + 0i.
                to_re[l] = l < lanes && t < count ? from[2 * l] : 0.0;
                to_im[l] = l < lanes && t + 1 < count ? from[2 * l + 1] : 0.0;
            }
        }
    };
    run_with(gather, natural_store(out_re, out_im), paths, interrupter);
}

void BlockedFft::run_to_pairs(const double *in_re, const double *in_im, double scale, double *x, std::int64_t count,
                              SimdPaths paths, Interrupter &interrupter) {
    const std::int64_t n1 = n1_, n2 = n2_;
    auto store = [&](const PassTable &table, std::int64_t r, std::int64_t lanes, const double *re, const double *im) {
        const std::int64_t w = table.width;
        for (std::int64_t k2 = 0; k2 < n2; ++k2) {
            const std::int64_t first = 2 * (k2 * n1 + r);
            double *to = x + first;
            const double *from_re = re + k2 * w, *from_im = im + k2 * w;
            if (lanes == w && first + 2 * w <= count) {
                // The rows from here on whose samples are all wanted, from the lanes.
                const std::int64_t reach = (count - 2 * r - 2 * w) / (2 * n1) + 1;
                RowStore step;
                step.count = std::min(n2, reach) - k2;
                step.out_stride = n1;
                step.first_row = k2 * n1 + r;
                step.out_re = x;
                table.store_pairs(step, scale, from_re, from_im);
                k2 += step.count - 1;
                continue;
            }
            // A partial block whose samples are all wanted skips the per-sample tests.
            if (first + 2 * lanes <= count) {
                for (std::int64_t l = 0; l < lanes; ++l) {
                    to[2 * l] = from_re[l] * scale;
                    to[2 * l + 1] = from_im[l] * scale;
                }
                continue;
            }
            for (std::int64_t l = 0; l < lanes; ++l) {
                const std::int64_t t = first + 2 * l;
                // Samples from count on are left untouched, not zeroed; with count = 7, element 3
                // writes x[6] but not x[7].
                if (t < count) to[2 * l] = from_re[l] * scale;
                if (t + 1 < count) to[2 * l + 1] = from_im[l] * scale;
            }
        }
    };
    run_with(natural_gather(in_re, in_im), store, paths, interrupter);
}

}  // namespace ostrel::fft
