/*
 * Turns groups of real frames into half spectra and back, with several frames side by side in the
 * lanes of a kernel table. FramePlan chooses one of three transforms from the length and owns its
 * tables, and GroupBuffers owns the split real and imaginary work arrays. FrameAnalysis and
 * FrameSynthesis each load a group, run the plan's passes and store the results. The size
 * functions count the same tables and buffers without allocating them, so a caller can plan memory
 * first. A power-of-two frame flagged as not finite is redone alone from its original input.
 */
#include "gabor/frame_fft.hpp"

#include <algorithm>
#include <vector>

#include "common/memory.hpp"
#include "fft/complex_fft.hpp"
#include "fft/unit_roots.hpp"

namespace ostrel::gabor {
namespace {

// A group's buffers beyond this size gain nothing from more lanes (they are streamed from main
// memory either way), so wide lanes give way to narrower ones rather than multiply the memory.
constexpr std::int64_t widest_group_bytes = std::int64_t{64} << 20;

std::int64_t second_buffer_elements(std::int64_t n) {
    // The radix-2 transform works in place.
    return FramePlan::kind_of(n) == FramePlan::Kind::radix2 ? 0 : FramePlan::work_elements(n);
}

// The stage-by-stage transform of one analysis frame, for frames whose lanes came out not finite.
void reference_analysis(const double *series, std::int64_t length, std::int64_t start, const double *window,
                        std::int64_t win_len, std::int64_t n, std::int64_t bins, std::complex<float> *row,
                        Interrupter &interrupter) {
    // The vector starts as zeros, which supplies the zero fill from win_len up to n; win_len must
    // not exceed n.
    std::vector<Complex> frame(static_cast<std::size_t>(n));
    for (std::int64_t j = 0; j < win_len; ++j) {
        // Past the end of the series the zero is still multiplied by the window, so an infinite or
        // NaN window value gives NaN there too. Only the upper end is tested, so start must not be
        // negative.
        const double v = start + j < length ? series[start + j] : 0.0;
        frame[j] = Complex(v * window[j], 0.0);
    }
    const std::vector<Complex> spectrum = fft::complex_fft(std::move(frame), Direction::forward, interrupter);
    for (std::int64_t k = 0; k < bins; ++k)
        row[k] = std::complex<float>(static_cast<float>(spectrum[k].real()), static_cast<float>(spectrum[k].imag()));
}

// The same for a synthesis frame: the conjugate-symmetric completion of the row, transformed back.
void reference_synthesis(const std::complex<float> *row, std::int64_t n, std::int64_t bins, std::int64_t win_len,
                         double *samples, Interrupter &interrupter) {
    std::vector<Complex> spectrum(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < bins; ++k) {
        const Complex z(static_cast<double>(row[k].real()), static_cast<double>(row[k].imag()));
        spectrum[k] = z;
        // Bin 0 and the Nyquist bin of an even length have no mirror partner, so the condition
        // leaves them as supplied. For n = 8, bins 1, 2 and 3 fill 7, 6 and 5, and bin 4 stays
        // alone.
        if (k >= 1 && 2 * k < n) spectrum[n - k] = std::conj(z);
    }
    const std::vector<Complex> frame = fft::complex_fft(std::move(spectrum), Direction::inverse, interrupter);
    // The inverse transform has already applied 1/n, so the real parts are copied without further
    // scaling.
    for (std::int64_t j = 0; j < win_len; ++j) samples[j] = frame[j].real();
}

}  // namespace

// --- FramePlan ----------------------------------------------------------------------------------

FramePlan::Kind FramePlan::kind_of(std::int64_t n) {
    // This test has to come before the parity test, because a power of two such as 8 is also even.
    // Thus 8 gives radix2, 9 gives complex and 12 gives packed_real.
    if (fft::is_power_of_two(n)) return Kind::radix2;
    return n % 2 == 1 ? Kind::complex : Kind::packed_real;
}

// This is the peak while the plan is built, not just what it keeps: the packed_real roots are a
// local of the constructor but exist alongside the finished tables. For n = 12 the split table
// itself takes 6 pairs of doubles, 96 bytes.
std::int64_t FramePlan::table_bytes(std::int64_t n) {
    switch (kind_of(n)) {
        case Kind::radix2:
            return Radix2Plan::table_bytes(n);
        case Kind::complex:
            return ComplexPlan::size_of(n).table_bytes;
        case Kind::packed_real:
        default: {
            // The split's table, and the roots it is read from while the plan is made.
            const std::int64_t split_table_bytes = checked_mul(n / 2, 2 * sizeof(double));
            return checked_add(ComplexPlan::size_of(n / 2).table_bytes,
                               checked_add(split_table_bytes, fft::UnitRoots::bytes(n)));
        }
    }
}

std::int64_t FramePlan::work_elements(std::int64_t n) {
    switch (kind_of(n)) {
        case Kind::radix2:
            return n;
        case Kind::complex:
            return ComplexPlan::size_of(n).work_elements;
        // The complex transform has only n/2 points, but the split writes one value more and the
        // merge reads one more, so the buffers must have room for it. For n = 12 that means at
        // least 7 elements, although the transform has length 6.
        case Kind::packed_real:
        default:
            // The half spectrum has n/2 + 1 bins.
            return std::max<std::int64_t>(n / 2 + 1, ComplexPlan::size_of(n / 2).work_elements);
    }
}

FramePlan::FramePlan(std::int64_t n, Direction direction, Interrupter &interrupter) : kind_(kind_of(n)) {
    // A frame's plan is never blocked, and the only transform it runs while it is built, that of
    // Bluestein's kernel, has the same bits on every table: it takes the one-lane passes, and the
    // frames themselves run on the table their caller chose.
    constexpr SimdPaths building = SimdPaths::plain;
    // Only the plan pointer that matches the kind is set. The accessors radix2() and complex()
    // dereference without a check, so callers must switch on kind() first, as both run methods do.
    switch (kind_) {
        case Kind::radix2:
            radix2_ = std::make_unique<Radix2Plan>(n, direction, interrupter);
            break;
        case Kind::complex:
            complex_ = std::make_unique<ComplexPlan>(n, direction, building, interrupter);
            break;
        case Kind::packed_real: {
            const std::int64_t h = n / 2;
            complex_ = std::make_unique<ComplexPlan>(h, direction, building, interrupter);
            split_re_.resize(static_cast<std::size_t>(h));
            split_im_.resize(static_cast<std::size_t>(h));
            const double sign = direction == Direction::inverse ? 1.0 : -1.0;
            const fft::UnitRoots roots(n, interrupter);
            // The sign has to agree with the direction given to the complex plan: negative
            // exponents for the split after a forward transform, positive ones for the merge
            // before an inverse. For n = 12, forward, k = 3 is a quarter turn, (0, -1) up to
            // rounding.
            for (std::int64_t k = 0; k < h; ++k) roots.root(k, sign, split_re_[k], split_im_[k]);
            interrupter.progress(16 * h);
            break;
        }
    }
}

// For n = 2^20 a radix-2 group needs 16 MiB per lane, so four lanes just meet the limit and eight
// exceed it. Planning and construction should both take their table from here, otherwise the
// planned bytes differ from the buffers allocated.
const FrameTable &frame_kernels(std::int64_t n, SimdPaths paths) {
    return widest_frame_table(
        paths, [n](const FrameTable &table) { return GroupBuffers::bytes(n, table.width) <= widest_group_bytes; });
}

// The imaginary buffers take their size from the real ones, so each real member must be declared
// before its imaginary one. For powers of two the b buffers have no elements, and the radix-2
// branches of both run methods use only a.
GroupBuffers::GroupBuffers(std::int64_t n, int width)
    : a_re(static_cast<std::size_t>(FramePlan::work_elements(n) * width)),
      a_im(a_re.size()),
      b_re(static_cast<std::size_t>(second_buffer_elements(n) * width)),
      b_im(b_re.size()) {}

std::int64_t GroupBuffers::bytes(std::int64_t n, int width) {
    const std::int64_t elements = checked_add(FramePlan::work_elements(n), second_buffer_elements(n));
    constexpr std::int64_t parts = 2;  // real and imaginary
    return checked_mul(checked_mul(elements, width), parts * sizeof(double));
}

// The redo share applies only to powers of two, since run never redoes other kinds. For n_fft =
// 1024 it is 1024 * (16 + 8) = 24576 bytes, enough for one frame, because flagged lanes are redone
// one after another.
std::int64_t frame_transform_bytes(std::int64_t n_fft, SimdPaths paths) {
    const std::int64_t plan_bytes = FramePlan::table_bytes(n_fft);
    const std::int64_t group_bytes = GroupBuffers::bytes(n_fft, frame_kernels(n_fft, paths).width);
    // A power-of-two frame redone by complex_fft: its values and its bit-reversal table.
    const std::int64_t redo_bytes = FramePlan::kind_of(n_fft) == FramePlan::Kind::radix2
                                        ? checked_mul(n_fft, sizeof(Complex) + sizeof(std::int64_t))
                                        : 0;
    return checked_add(plan_bytes, checked_add(group_bytes, redo_bytes));
}

// --- FrameAnalysis ------------------------------------------------------------------------------

FrameAnalysis::FrameAnalysis(std::int64_t n_fft, std::int64_t win_len, const FrameTable &kernels,
                             Interrupter &interrupter)
    : n_(n_fft),
      win_len_(win_len),
      bins_(n_fft / 2 + 1),
      plan_(n_fft, Direction::forward, interrupter),
      kernels_(kernels),
      buffers_(n_fft, kernels_.width) {}

// Loads the group into a, transforms it, and points result_re and result_im at whichever buffer
// holds the spectrum before storing. The work buffers belong to the object and are overwritten on
// each call, so one object must not run two groups at the same time.
void FrameAnalysis::run(const double *series, std::int64_t length, const std::int64_t *starts, int count,
                        const double *window, std::complex<float> *const *rows, Interrupter &interrupter) {
    double *a_re = buffers_.a_re.data(), *a_im = buffers_.a_im.data();
    double *b_re = buffers_.b_re.data(), *b_im = buffers_.b_im.data();
    AnalysisLoad load;
    load.series = series;
    load.series_length = length;
    load.starts = starts;
    load.count = count;
    load.win_len = win_len_;
    load.window = window;
    load.n = n_;
    const double *result_re = a_re, *result_im = a_im;
    switch (plan_.kind()) {
        case FramePlan::Kind::radix2: {
            load.layout = FrameLayout::bit_reversed;
            load.bit_reversed = plan_.radix2().bit_reversed();
            kernels_.load_analysis_frames(load, a_re, a_im);
            fft::Radix2Use use;
            use.real_input = true;
            // The store below reads only bins 0 to n/2, so the remaining outputs need not be
            // valid.
            use.half_spectrum_output = true;
            plan_.radix2().run(*kernels_.passes, a_re, a_im, use, interrupter);
            break;
        }
        case FramePlan::Kind::complex: {
            load.layout = FrameLayout::natural;
            kernels_.load_analysis_frames(load, a_re, a_im);
            // The result may end in either buffer, and the returned flag says which. This is the
            // one call that passes true: the frame loaded here is purely real, while packed pairs
            // and spectra carry imaginary parts.
            const bool in_b = plan_.complex().run(*kernels_.passes, a_re, a_im, b_re, b_im, true, interrupter);
            result_re = in_b ? b_re : a_re;
            result_im = in_b ? b_im : a_im;
            break;
        }
        case FramePlan::Kind::packed_real: {
            const std::int64_t h = n_ / 2;
            // Two real samples share one complex element, so the transform length is halved while
            // win_len still counts samples.
            load.n = h;
            load.layout = FrameLayout::packed_pairs;
            kernels_.load_analysis_frames(load, a_re, a_im);
            const bool in_b = plan_.complex().run(*kernels_.passes, a_re, a_im, b_re, b_im, false, interrupter);
            fft::PointwiseStep split;
            split.inputs = h;
            split.count = h + 1;
            split.table_re = plan_.split_re();
            split.table_im = plan_.split_im();
            // The split writes to the buffer that the transform left free. It turns h values into
            // h + 1 bins, for example 6 into 7 when n = 12, reading the transform's result while
            // it writes.
            double *spectrum_re = in_b ? a_re : b_re, *spectrum_im = in_b ? a_im : b_im;
            kernels_.passes->split_real_spectrum(split, in_b ? b_re : a_re, in_b ? b_im : a_im, spectrum_re,
                                                 spectrum_im);
            result_re = spectrum_re;
            result_im = spectrum_im;
            break;
        }
    }
    SpectrumStore store;
    store.bins = bins_;
    store.count = count;
    store.rows = rows;
    const unsigned not_finite = kernels_.store_spectra(store, result_re, result_im);
    // The charge covers the full lane width, even when count is smaller.
    interrupter.progress(n_ * kernels_.width * 4);
    if (plan_.kind() != FramePlan::Kind::radix2) return;
    for (int lane = 0; lane < count; ++lane)
        if (not_finite & (1u << lane)) {
            // The input is read again from the series because the in-place passes have overwritten
            // a. The redone spectrum replaces the whole row, and the other lanes keep their
            // results.
            reference_analysis(series, length, starts[lane], window, win_len_, n_, bins_, rows[lane], interrupter);
        }
}

// --- FrameSynthesis -----------------------------------------------------------------------------

FrameSynthesis::FrameSynthesis(std::int64_t n_fft, std::int64_t win_len, const FrameTable &kernels,
                               Interrupter &interrupter)
    : n_(n_fft),
      win_len_(win_len),
      bins_(n_fft / 2 + 1),
      plan_(n_fft, Direction::inverse, interrupter),
      kernels_(kernels),
      buffers_(n_fft, kernels_.width) {}

// The reverse path of FrameAnalysis::run: spectra are loaded into a, transformed, then scaled and
// stored as win_len real samples per row. The input rows must stay unchanged until the call ends,
// since a redone frame reads them again.
void FrameSynthesis::run(const std::complex<float> *const *rows, int count, double *const *samples,
                         Interrupter &interrupter) {
    double *a_re = buffers_.a_re.data(), *a_im = buffers_.a_im.data();
    double *b_re = buffers_.b_re.data(), *b_im = buffers_.b_im.data();
    SpectrumLoad load;
    load.n = n_;
    load.bins = bins_;
    load.count = count;
    load.rows = rows;
    RealOutputs outputs;
    outputs.samples = win_len_;
    outputs.count = count;
    outputs.scale = 1.0 / static_cast<double>(n_);  // one reciprocal, then products
    outputs.layout = FrameLayout::natural;
    outputs.rows = samples;
    const double *result_re = a_re, *result_im = a_im;
    switch (plan_.kind()) {
        case FramePlan::Kind::radix2: {
            load.layout = FrameLayout::bit_reversed;
            load.bit_reversed = plan_.radix2().bit_reversed();
            kernels_.load_spectra(load, a_re, a_im);
            fft::Radix2Use use;
            use.real_output = true;
            plan_.radix2().run(*kernels_.passes, a_re, a_im, use, interrupter);
            break;
        }
        case FramePlan::Kind::complex: {
            load.layout = FrameLayout::natural;
            kernels_.load_spectra(load, a_re, a_im);
            const bool in_b = plan_.complex().run(*kernels_.passes, a_re, a_im, b_re, b_im, false, interrupter);
            result_re = in_b ? b_re : a_re;
            result_im = in_b ? b_im : a_im;
            break;
        }
        case FramePlan::Kind::packed_real: {
            load.layout = FrameLayout::packed_pairs;
            kernels_.load_spectra(load, a_re, a_im);
            // The counterpart of the split in the analysis, with inputs and outputs exchanged: for
            // n = 12, 7 bins go in and 6 complex values come out.
            fft::PointwiseStep merge;
            merge.count = n_ / 2;
            merge.inputs = n_ / 2 + 1;
            merge.table_re = plan_.split_re();
            merge.table_im = plan_.split_im();
            kernels_.passes->merge_real_spectrum(merge, a_re, a_im, b_re, b_im);
            // The merged spectrum is in b; the transform takes a as its second buffer.
            const bool in_a = plan_.complex().run(*kernels_.passes, b_re, b_im, a_re, a_im, false, interrupter);
            // The flag refers to the second buffer passed, which is a here, so the selection runs
            // the other way round from the odd-length branch.
            result_re = in_a ? a_re : b_re;
            result_im = in_a ? a_im : b_im;
            // Each complex output holds two neighbouring real samples, so the store has to unpack
            // pairs instead of taking real parts only.
            outputs.layout = FrameLayout::packed_pairs;
            // The merge returns the pairs' transform itself, whose inverse carries 1/h.
            outputs.scale = 1.0 / static_cast<double>(n_ / 2);
            break;
        }
    }
    const unsigned not_finite = kernels_.store_real_outputs(outputs, result_re, result_im);
    interrupter.progress(n_ * kernels_.width * 4);
    if (plan_.kind() != FramePlan::Kind::radix2) return;
    for (int lane = 0; lane < count; ++lane)
        if (not_finite & (1u << lane)) {
            // This overwrites the lane's samples with values that already carry 1/n, so
            // outputs.scale must not be applied to them again.
            reference_synthesis(rows[lane], n_, bins_, win_len_, samples[lane], interrupter);
        }
}

}  // namespace ostrel::gabor
