#include "fft/plans.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "common/memory.hpp"
#include "fft/length_search.hpp"

namespace ostrel::fft {
namespace {

// Twiddle entries and root entries of the passes over the given radices.
void table_entries(const std::vector<int> &radices, std::int64_t &twiddles, std::int64_t &roots) {
    twiddles = roots = 0;
    std::int64_t span = 1;
    for (const int p : radices) {
        twiddles = checked_add(twiddles, checked_mul(span - 1, p - 1));
        if (p % 2 == 1) roots += p;
        span = checked_mul(span, p);
    }
}

}  // namespace

// --- Radix2Plan ---------------------------------------------------------------------------------

std::int64_t Radix2Plan::table_bytes(std::int64_t n) {
    const std::int64_t bit_reverse_bytes = checked_mul(n, sizeof(std::int64_t));
    const std::int64_t twiddle_bytes = checked_mul(n, 2 * sizeof(double));
    return checked_add(bit_reverse_bytes, twiddle_bytes);
}

Radix2Plan::Radix2Plan(std::int64_t n, Direction direction, Interrupter &interrupter)
    : n_(n), bit_reversed_(bit_reversed_order(n)) {
    interrupter.progress(2 * n);
    twiddle_re_.assign(static_cast<std::size_t>(std::max<std::int64_t>(n - 1, 0)), 0.0);
    twiddle_im_.assign(twiddle_re_.size(), 0.0);
    int stages = 0;
    for (std::int64_t len = 2; len <= n; len <<= 1) {
        ++stages;
        // The same recurrence as the stage-by-stage transform: start at 1, multiply by w_len.
        const Complex w_len = stage_twiddle_step(len, direction);
        const std::int64_t half = len / 2;
        Complex w(1.0, 0.0);
        for (std::int64_t k = 0; k < half; ++k) {
            twiddle_re_[half - 1 + k] = w.real();
            twiddle_im_[half - 1 + k] = w.imag();
            w = complex_product(w, w_len);
        }
        interrupter.progress(4 * half);
    }
    // Three stages per pass, the shorter passes first: 1 stage alone, else 4 = 2 + 2, 5 = 2 + 3.
    int planned = 0;
    if (stages == 1)
        pass_stages_ = {1};
    else if (stages % 3 == 1)
        pass_stages_ = {2, 2};
    else if (stages % 3 == 2)
        pass_stages_ = {2};
    for (const int s : pass_stages_) planned += s;
    for (; planned < stages; planned += 3) pass_stages_.push_back(3);
}

void Radix2Plan::run(const PassTable &kernels, double *re, double *im, const Radix2Use &use,
                     Interrupter &interrupter) const {
    Radix2Pass pass;
    pass.n = n_;
    pass.twiddle_re = twiddle_re_.data();
    pass.twiddle_im = twiddle_im_.data();
    pass.half = 1;
    const std::size_t passes = pass_stages_.size();
    for (std::size_t i = 0; i < passes; ++i) {
        pass.stages = pass_stages_[i];
        pass.real_input = use.real_input && i == 0;
        pass.half_spectrum_output = use.half_spectrum_output && i + 1 == passes;
        pass.real_output = use.real_output && i + 1 == passes;
        kernels.radix2_pass(pass, re, im);
        pass.half <<= pass.stages;
        interrupter.progress(n_ * kernels.width * 5 * pass.stages);
    }
}

// --- ComplexPlan --------------------------------------------------------------------------------

namespace {

bool runs_blocked(std::int64_t passes_length, PassOrder order) {
    return order == PassOrder::fours_last && passes_length >= blocked_from;
}

}  // namespace

ComplexPlanSize ComplexPlan::size_of(std::int64_t n, PassOrder order, std::int64_t outputs) {
    ComplexPlanSize size;
    const std::int64_t m = convolution_length(n, outputs > 0 ? outputs : n);
    const std::int64_t passes_length = m > 0 ? m : n;
    if (runs_blocked(passes_length, order)) {
        size.table_bytes = BlockedFft::bytes(passes_length);
    } else {
        bool ok = false;
        std::int64_t twiddles = 0, roots = 0;
        table_entries(pass_radices(passes_length, ok), twiddles, roots);
        size.table_bytes = checked_mul(checked_add(twiddles, roots), 2 * sizeof(double));
    }
    size.work_elements = passes_length;
    // The roots the twiddles are read from, when no caller's table serves (freed once read), and
    // Bluestein's roots of period 2n, which its chirp is read from.
    size.table_bytes = checked_add(size.table_bytes, UnitRoots::bytes(passes_length));
    if (m > 0) size.table_bytes = checked_add(size.table_bytes, UnitRoots::bytes(checked_mul(2, n)));
    if (m > 0) {
        // The chirp (n), the kernel's transform (m), and the two buffers that transform is built in.
        const std::int64_t chirp_bytes = checked_mul(n, 2 * sizeof(double));
        const std::int64_t kernel_bytes = checked_mul(m, 2 * sizeof(double));
        const std::int64_t kernel_work_bytes = checked_mul(m, 4 * sizeof(double));
        size.table_bytes =
            checked_add(size.table_bytes, checked_add(chirp_bytes, checked_add(kernel_bytes, kernel_work_bytes)));
    }
    return size;
}

std::int64_t ComplexPlan::fast_length(std::int64_t least) {
    least = std::max<std::int64_t>(least, 8);
    return cheapest_length(least, checked_add(checked_mul(2, least), 8), 8);
}

ComplexPlan::ComplexPlan(std::int64_t n, Direction direction, SimdPaths paths, Interrupter &interrupter,
                         PassOrder order, const UnitRoots *shared_roots, std::int64_t outputs)
    : n_(n), outputs_(outputs > 0 ? outputs : n), paths_(paths) {
    bluestein_length_ = convolution_length(n, outputs_);
    passes_length_ = bluestein_length_ > 0 ? bluestein_length_ : n;
    work_elements_ = passes_length_;
    // Bluestein's convolution runs forward transforms only (its inverse is the conjugate of a
    // forward one); the plain mixed-radix transform runs in the plan's direction.
    const bool inverse = bluestein_length_ == 0 && direction == Direction::inverse;
    const double sign = inverse ? 1.0 : -1.0;
    // Every twiddle and root comes from one table of the unit roots (unit_roots.hpp): the caller's
    // when its period is a multiple of the passes' length, else one made here for the passes.
    if (runs_blocked(passes_length_, order))
        blocked_ = std::make_unique<BlockedFft>(passes_length_, inverse ? Direction::inverse : Direction::forward,
                                                shared_roots, paths, interrupter);
    std::unique_ptr<UnitRoots> own_roots;
    if (!blocked_ && (!shared_roots || shared_roots->period() % passes_length_ != 0)) {
        own_roots = std::make_unique<UnitRoots>(passes_length_, interrupter);
        shared_roots = own_roots.get();
    }

    bool ok = false;
    std::vector<int> radices = pass_radices(passes_length_, ok);
    if (blocked_) radices.clear();
    if (order == PassOrder::fours_last) std::reverse(radices.begin(), radices.end());
    std::int64_t twiddles = 0, roots = 0;
    table_entries(radices, twiddles, roots);
    twiddle_re_.resize(static_cast<std::size_t>(twiddles));
    twiddle_im_.resize(static_cast<std::size_t>(twiddles));
    root_cos_.resize(static_cast<std::size_t>(roots));
    root_sin_.resize(static_cast<std::size_t>(roots));
    std::int64_t span = 1, twiddle_at = 0, root_at = 0;
    for (const int p : radices) {
        MixedRadixPass pass;
        pass.radix = p;
        pass.inverse = inverse;
        pass.span = span;
        pass.stride = passes_length_ / (span * p);
        pass.twiddle_re = twiddle_re_.data() + twiddle_at;
        pass.twiddle_im = twiddle_im_.data() + twiddle_at;
        const std::int64_t period = span * p;
        {
            // Twiddle (k, r) is root r*k of the period, root r*k*step of the table: stepped by
            // additions, with no division per entry.
            const std::int64_t table = shared_roots->period(), step = table / period;
            for (std::int64_t k = 1; k < span; ++k) {
                const std::int64_t advance = k * step;  // below table / p
                std::int64_t at = 0;
                for (int r = 1; r < p; ++r, ++twiddle_at) {
                    at += advance;
                    if (at >= table) at -= table;
                    shared_roots->root(at, sign, twiddle_re_[twiddle_at], twiddle_im_[twiddle_at]);
                }
                if ((k & 1023) == 0) interrupter.progress(4 * 1024 * p);
            }
        }
        if (p % 2 == 1) {
            pass.root_cos = root_cos_.data() + root_at;
            pass.root_sin = root_sin_.data() + root_at;
            for (int t = 0; t < p; ++t, ++root_at)
                shared_roots->root(t * (shared_roots->period() / p), sign, root_cos_[root_at], root_sin_[root_at]);
        }
        passes_.push_back(pass);
        span *= p;
    }

    own_roots.reset();
    // Each pass's table for a single transform in the lanes, chosen once: element j + stride * e
    // of the transform is lane j % width of element j / width + stride' * e in the kernels'
    // interleaved view, with stride' = stride / width, the same twiddle for every lane as the
    // kernels assume, so a table serves the passes whose stride its width divides.
    lane_tables_.reserve(passes_.size());
    for (const MixedRadixPass &pass : passes_)
        lane_tables_.push_back(
            &widest_pass_table(paths, [&pass](const PassTable &table) { return pass.stride % table.width == 0; }));
    if (bluestein_length_ > 0) {
        const std::int64_t m = bluestein_length_;
        const UnitRoots chirp_roots(2 * n, interrupter);
        const double chirp_sign = direction == Direction::inverse ? 1.0 : -1.0;
        chirp_re_.resize(static_cast<std::size_t>(n));
        chirp_im_.resize(static_cast<std::size_t>(n));
        // e^(sign pi i j^2 / n) repeats with period 2n in j^2, so only j^2 mod 2n is needed: it is
        // carried from one j to the next ((j + 1)^2 = j^2 + 2j + 1), exactly and without products
        // that could overflow.
        std::int64_t q = 0;  // j^2 mod 2n
        for (std::int64_t j = 0; j < n; ++j) {
            if (j > 0) {
                q += 2 * j - 1;  // (j - 1)^2 to j^2; both terms are below 2n, so one subtraction folds it
                if (q >= 2 * n) q -= 2 * n;
            }
            chirp_roots.root(q, chirp_sign, chirp_re_[j], chirp_im_[j]);
            if ((j & 1023) == 1023) interrupter.progress(16 * 1024);
        }
        // The convolution kernel conj(chirp) at lags -(n-1) .. outputs-1 (those that reach the
        // outputs wanted), wrapped around m, transformed once and divided by m.
        Buffer<double> work_re(static_cast<std::size_t>(2 * m), 0.0), work_im(static_cast<std::size_t>(2 * m), 0.0);
        double *const re[2] = {work_re.data(), work_re.data() + m};
        double *const im[2] = {work_im.data(), work_im.data() + m};
        for (std::int64_t j = 0; j < n; ++j) {
            if (j < outputs_) {
                re[0][j] = chirp_re_[j];
                im[0][j] = -chirp_im_[j];
            }
            if (j > 0) {
                re[0][m - j] = chirp_re_[j];
                im[0][m - j] = -chirp_im_[j];
            }
        }
        const int at = run_passes_in_lanes(re, im, 0, interrupter);
        kernel_re_.resize(static_cast<std::size_t>(m));
        kernel_im_.resize(static_cast<std::size_t>(m));
        const double scale = 1.0 / static_cast<double>(m);
        for (std::int64_t j = 0; j < m; ++j) {
            kernel_re_[j] = re[at][j] * scale;
            kernel_im_[j] = im[at][j] * scale;
        }
    }
}

int ComplexPlan::run_passes(const PassTable &kernels, double *const re[2], double *const im[2], int from,
                            Interrupter &interrupter) const {
    int at = from;
    for (const MixedRadixPass &pass : passes_) {
        kernels.mixed_radix_pass(pass, re[at], im[at], re[1 - at], im[1 - at]);
        at = 1 - at;
        interrupter.progress(passes_length_ * kernels.width * static_cast<std::int64_t>(pass_cost(pass.radix)));
    }
    return at;
}

int ComplexPlan::run_passes_in_lanes(double *const re[2], double *const im[2], int from,
                                     Interrupter &interrupter) const {
    if (blocked_) {
        blocked_->run(re[from], im[from], re[1 - from], im[1 - from], paths_, interrupter);
        return 1 - from;
    }
    int at = from;
    for (std::size_t p = 0; p < passes_.size(); ++p) {
        const PassTable &kernels = *lane_tables_[p];
        MixedRadixPass lanes = passes_[p];
        lanes.stride /= kernels.width;
        kernels.mixed_radix_pass(lanes, re[at], im[at], re[1 - at], im[1 - at]);
        at = 1 - at;
        interrupter.progress(passes_length_ * static_cast<std::int64_t>(pass_cost(passes_[p].radix)));
    }
    return at;
}

// Bluestein's convolution around the passes: the chirp in, the forward passes, the kernel's
// transform, the passes again (as the conjugate of a forward transform), the chirp out. The
// element-wise steps run on `pointwise`; `passes(re, im, from)` runs the passes and says where
// their result is.
template <class Passes>
bool ComplexPlan::run_bluestein(const PassTable &pointwise, double *const re[2], double *const im[2], bool real_input,
                                Passes &&passes) const {
    PointwiseStep step;
    step.count = bluestein_length_;
    step.inputs = n_;
    step.table_re = chirp_re_.data();
    step.table_im = chirp_im_.data();
    step.real_input = real_input;
    pointwise.multiply(step, re[0], im[0], re[1], im[1]);
    int at = passes(re, im, 1);

    step.inputs = step.count;
    step.table_re = kernel_re_.data();
    step.table_im = kernel_im_.data();
    step.real_input = false;
    pointwise.multiply_conjugate(step, re[at], im[at], re[at], im[at]);
    at = passes(re, im, at);

    step.count = step.inputs = outputs_;
    step.table_re = chirp_re_.data();
    step.table_im = chirp_im_.data();
    pointwise.conjugate_multiply(step, re[at], im[at], re[at], im[at]);
    return at == 1;
}

bool ComplexPlan::run_single(double *a_re, double *a_im, double *b_re, double *b_im, Interrupter &interrupter) const {
    double *const re[2] = {a_re, b_re};
    double *const im[2] = {a_im, b_im};
    auto passes = [&](double *const *r, double *const *i, int from) {
        return run_passes_in_lanes(r, i, from, interrupter);
    };
    if (bluestein_length_ == 0) return passes(re, im, 0) == 1;
    return run_bluestein(plain_pass_table(), re, im, false, passes);
}

bool ComplexPlan::run(const PassTable &kernels, double *a_re, double *a_im, double *b_re, double *b_im, bool real_input,
                      Interrupter &interrupter) const {
    double *const re[2] = {a_re, b_re};
    double *const im[2] = {a_im, b_im};
    auto passes = [&](double *const *r, double *const *i, int from) {
        return run_passes(kernels, r, i, from, interrupter);
    };
    if (bluestein_length_ == 0) return passes(re, im, 0) == 1;
    return run_bluestein(kernels, re, im, real_input, passes);
}

}  // namespace ostrel::fft
