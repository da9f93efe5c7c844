/*
 * Transforms real series by way of complex plans: an even length n goes as n/2 complex elements,
 * each holding two neighbouring samples, an odd length as n elements with zero imaginary parts.
 * The constructor builds the plans and the work buffers, which both directions then share, so
 * every transform overwrites what the one before left there. Forward loads the samples into buffer
 * a, runs the plan and turns the result into bins 0 .. n/2. Inverse rebuilds the plan's input from
 * those bins, runs the other plan and applies the scale that the plans leave out.
 */
#include "fft/real_fft.hpp"

#include <algorithm>
#include <cmath>

#include "common/memory.hpp"

namespace ostrel::fft {

namespace {

std::int64_t transform_elements(std::int64_t n) { return n % 2 == 0 ? n / 2 : n; }

// The outputs the forward transform needs: all of the packed pairs' transform for an even length,
// the half spectrum of an odd one (its convolution, when Bluestein's, may then be shorter).
std::int64_t forward_outputs(std::int64_t n) { return n % 2 == 0 ? 0 : n / 2 + 1; }

}  // namespace

// Mirrors what the constructor allocates, so the two must change together. It counts buffer b even
// where the constructor leaves it empty, which makes the sum an upper bound for such lengths.
std::int64_t RealFft::bytes(std::int64_t n, Use use) {
    const std::int64_t elements = transform_elements(n);
    const ComplexPlanSize forward = ComplexPlan::size_of(elements, PassOrder::fours_last, forward_outputs(n));
    const ComplexPlanSize inverse = ComplexPlan::size_of(elements, PassOrder::fours_last);
    const bool both = use == Use::forward_and_inverse;
    const std::int64_t tables = checked_add(forward.table_bytes, both ? inverse.table_bytes : 0);
    // The larger of the two plans and not their sum, because they take turns in the same four
    // arrays (real and imaginary parts of a and b).
    const std::int64_t elements_held = std::max(forward.work_elements, both ? inverse.work_elements : 0);
    const std::int64_t work = checked_mul(checked_mul(4, elements_held), sizeof(double));
    const std::int64_t root_table = both ? checked_mul(n / 2 + 1, 2 * sizeof(double)) : 0;
    return checked_add(checked_add(tables, work), checked_add(UnitRoots::bytes(n), root_table));
}

// Rounds the half up so that the doubled result is never below least: 1001 asks for a half of at
// least 501, hence a length of at least 1002. Raising least to 2 keeps the half at 1 or more.
std::int64_t RealFft::fast_length(std::int64_t least) {
    // An even length runs as a transform of half its length, which must be fast itself.
    return 2 * ComplexPlan::fast_length((std::max<std::int64_t>(least, 2) + 1) / 2);
}

RealFft::RealFft(std::int64_t n, Use use, SimdPaths paths, Interrupter &interrupter)
    : n_(n), elements_(transform_elements(n)), paths_(paths), roots_(n, interrupter) {
    // Built in the body because the plans read their twiddles from roots_, which the initializer
    // list has to finish first.
    forward_plan_ = std::make_unique<ComplexPlan>(elements_, Direction::forward, paths_, interrupter,
                                                  PassOrder::fours_last, &roots_, forward_outputs(n));
    // Without this use inverse_plan_ stays null, and inverse and inverse_pairs dereference it
    // unchecked: they need an object built for both directions.
    if (use == Use::forward_and_inverse)
        inverse_plan_ = std::make_unique<ComplexPlan>(elements_, Direction::inverse, paths_, interrupter,
                                                      PassOrder::fours_last, &roots_);
    if (use == Use::forward_and_inverse) {
        root_re_.resize(static_cast<std::size_t>(n / 2 + 1));
        root_im_.resize(root_re_.size());
        for (std::int64_t k = 0; k <= n / 2; ++k) roots_.root(k, 1.0, root_re_[k], root_im_[k]);
        // Taken after the resize, which may move the storage; the vectors must keep their size
        // from here on.
        table_re_ = root_re_.data();
        table_im_ = root_im_.data();
        interrupter.progress(8 * n);
    }
    const std::size_t work = static_cast<std::size_t>(
        std::max(forward_plan_->work_elements(), inverse_plan_ ? inverse_plan_->work_elements() : 0));
    a_re_.resize(work);
    a_im_.resize(work);
    // A blocked transform of packed pairs reads the samples and writes the pairs (and back)
    // without a second buffer.
    if (!(packed() && forward_plan_->blocked())) {
        b_re_.resize(work);
        b_im_.resize(work);
    }
}

// The returned pointers lead into the work buffers and hold the result until the next transform on
// this object.
RealFft::Pairs RealFft::forward_pairs(const double *x, std::int64_t count, Interrupter &interrupter) {
    count = std::min(count, n_);
    if (BlockedFft *blocked = forward_plan_->blocked()) {
        // The pairs packed as the columns are gathered.
        blocked->run_from_pairs(x, count, a_re_.data(), a_im_.data(), paths_, interrupter);
        return Pairs{a_re_.data(), a_im_.data()};
    }
    double *re = a_re_.data(), *im = a_im_.data();
    const std::int64_t half = n_ / 2, pairs = count / 2;
    for (std::int64_t m = 0; m < pairs; ++m) {
        re[m] = x[2 * m];
        im[m] = x[2 * m + 1];
    }
    std::fill(re + pairs, re + half, 0.0);
    std::fill(im + pairs, im + half, 0.0);
    // Must follow the fills, which would erase it. With n = 8 and count = 5, pairs 0 and 1 are
    // full, elements 2 and 3 are zeroed, then x[4] becomes the real part of element 2.
    if (count % 2 == 1) re[pairs] = x[count - 1];
    const bool in_b = forward_plan_->run_single(a_re_.data(), a_im_.data(), b_re_.data(), b_im_.data(), interrupter);
    return in_b ? Pairs{b_re_.data(), b_im_.data()} : Pairs{a_re_.data(), a_im_.data()};
}

// Expects the spectrum of the pairs in buffer a already, as inverse leaves it, and uses that
// buffer up.
void RealFft::inverse_pairs(double *x, std::int64_t count, Interrupter &interrupter) {
    count = std::min(count, n_);
    if (BlockedFft *blocked = inverse_plan_->blocked()) {
        // The samples unpacked as the rows are stored.
        blocked->run_to_pairs(a_re_.data(), a_im_.data(), 1.0 / static_cast<double>(elements_), x, count, paths_,
                              interrupter);
        return;
    }
    const bool in_b = inverse_plan_->run_single(a_re_.data(), a_im_.data(), b_re_.data(), b_im_.data(), interrupter);
    const double *z_re = in_b ? b_re_.data() : a_re_.data(), *z_im = in_b ? b_im_.data() : a_im_.data();
    const double scale = 1.0 / static_cast<double>(elements_);
    for (std::int64_t m = 0; m < count / 2; ++m) {
        x[2 * m] = z_re[m] * scale;
        x[2 * m + 1] = z_im[m] * scale;
    }
    // An odd count ends in the middle of a pair: its real part is the last sample and its
    // imaginary part is dropped.
    if (count % 2 == 1) x[count - 1] = z_re[count / 2] * scale;
}

void RealFft::forward(const double *x, std::int64_t count, double *out_re, double *out_im, Interrupter &interrupter) {
    count = std::min(count, n_);
    if (packed()) {
        const Pairs z = forward_pairs(x, count, interrupter);
        for (std::int64_t k = 0; k <= n_ / 2; ++k) bin_from_pairs(z.re, z.im, k, out_re[k], out_im[k]);
        interrupter.progress(4 * n_);
        return;
    }
    double *re = a_re_.data(), *im = a_im_.data();
    std::copy(x, x + count, re);
    // A series shorter than n is padded with zeros; the imaginary parts are cleared as well, since
    // an earlier call has left its values there.
    std::fill(re + count, re + n_, 0.0);
    std::fill(im, im + n_, 0.0);
    const bool in_b = forward_plan_->run_single(a_re_.data(), a_im_.data(), b_re_.data(), b_im_.data(), interrupter);
    const double *z_re = in_b ? b_re_.data() : a_re_.data(), *z_im = in_b ? b_im_.data() : a_im_.data();
    std::copy(z_re, z_re + bins(), out_re);
    std::copy(z_im, z_im + bins(), out_im);
}

void RealFft::inverse(const double *in_re, const double *in_im, double *x, std::int64_t count,
                      Interrupter &interrupter) {
    count = std::min(count, n_);
    const std::int64_t top = n_ / 2;
    // The imaginary parts a real series cannot have are read as zero.
    auto bin_im = [&](std::int64_t k) { return k == 0 || (packed() && k == top) ? 0.0 : in_im[k]; };
    double *re = a_re_.data(), *im = a_im_.data();
    if (packed()) {
        // Pair k needs bins k and n/2 - k, so the loop stops before n/2 and still reads that bin,
        // at k = 0. For n = 8, pair 0 takes bins 0 and 4, pair 1 bins 1 and 3.
        for (std::int64_t k = 0; k < top; ++k)
            pair_from_bins(in_re[k], bin_im(k), in_re[top - k], bin_im(top - k), k, re[k], im[k]);
        interrupter.progress(4 * n_);
        inverse_pairs(x, count, interrupter);
        return;
    }
    for (std::int64_t k = 0; k <= top; ++k) {
        re[k] = in_re[k];
        im[k] = bin_im(k);
        // Fills the upper half with conjugates, as the spectrum of a real series requires: for n =
        // 5, bins 1 and 2 also go to 4 and 3. Bin 0 has no mirror, and its index would be n, past
        // the last element.
        if (k > 0) {
            re[n_ - k] = in_re[k];
            im[n_ - k] = -bin_im(k);
        }
    }
    interrupter.progress(4 * n_);
    const bool in_b = inverse_plan_->run_single(a_re_.data(), a_im_.data(), b_re_.data(), b_im_.data(), interrupter);
    // The conjugate symmetry built above makes the result real up to rounding, so the imaginary
    // parts are ignored.
    const double *z_re = in_b ? b_re_.data() : a_re_.data();
    const double scale = 1.0 / static_cast<double>(elements_);
    for (std::int64_t t = 0; t < count; ++t) x[t] = z_re[t] * scale;
}

}  // namespace ostrel::fft
