// The transforms of the Gabor kernels' frames: real windowed frames to half spectra (analysis)
// and half spectra back to real samples (synthesis), a group of frames at a time.
//
// Power-of-two lengths run the radix-2 arithmetic of complex_fft bit for bit: its stages fused into
// passes of up to three, several frames side by side in vector lanes, the products with the
// known-zero imaginary parts of an analysis frame's first two stages left out, and only the
// outputs that are read computed in the last pass. The lanes skip the NaN recovery of complex
// products; a recovery can only be needed once a value is infinite or NaN, and such a value
// always reaches the outputs that are read as a non-finite number, so any frame whose outputs
// are not all finite is transformed again by complex_fft, the stage-by-stage transform.
//
// Other lengths run in O(n log n) (fft/plans.hpp): an even length n as a complex transform of n/2
// packed pairs of samples, an odd one as a complex transform of length n. Their results agree
// with the exact DFT to rounding; they are the same bits in every lane width.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"
#include "fft/plans.hpp"
#include "gabor/frame_table.hpp"

namespace ostrel::gabor {

using fft::Complex;
using fft::ComplexPlan;
using fft::Direction;
using fft::Radix2Plan;

// The tables of the frame transforms of one length and direction.
class FramePlan {
public:
    enum class Kind {
        radix2,       // powers of two
        complex,      // odd lengths: a complex transform of length n
        packed_real,  // other even lengths: a complex transform of length n / 2
    };

    FramePlan(std::int64_t n, Direction direction, Interrupter &interrupter);

    static Kind kind_of(std::int64_t n);
    // Bytes of the plan's tables, and the elements each of a group's two work buffers holds.
    static std::int64_t table_bytes(std::int64_t n);
    static std::int64_t work_elements(std::int64_t n);

    Kind kind() const { return kind_; }
    const Radix2Plan &radix2() const { return *radix2_; }
    const ComplexPlan &complex() const { return *complex_; }
    // e^(-+2 pi i k / n) for k < n / 2 (packed_real only).
    const double *split_re() const { return split_re_.data(); }
    const double *split_im() const { return split_im_.data(); }

private:
    Kind kind_;
    std::unique_ptr<Radix2Plan> radix2_;
    std::unique_ptr<ComplexPlan> complex_;
    Buffer<double> split_re_, split_im_;
};

// The lanes of a frame group for transforms of length n under `paths`: the widest the processor
// offers, narrowed for lengths whose group buffers would exceed a fixed size (past it, buffers are
// streamed from main memory at any width, so more lanes would only multiply the memory).
const FrameTable &frame_kernels(std::int64_t n, SimdPaths paths);

// The two work buffers of a group of `width` frames of length n (real and imaginary parts apart;
// the radix-2 transform, which works in place, has no second one).
struct GroupBuffers {
    GroupBuffers(std::int64_t n, int width);
    static std::int64_t bytes(std::int64_t n, int width);
    Buffer<double> a_re, a_im, b_re, b_im;
};

// Bytes held by a FrameAnalysis or a FrameSynthesis of length n_fft with the kernels
// frame_kernels(n_fft, paths): its plan, one group's buffers, and what a frame redone by
// complex_fft takes.
std::int64_t frame_transform_bytes(std::int64_t n_fft, SimdPaths paths);

class FrameAnalysis {
public:
    FrameAnalysis(std::int64_t n_fft, std::int64_t win_len, const FrameTable &kernels, Interrupter &interrupter);

    int capacity() const { return kernels_.width; }
    std::int64_t bins() const { return bins_; }

    // The half spectra (bins 0 .. n_fft/2, complex64) of `count` <= capacity() frames: frame l is
    // series[starts[l] + j] * window[j] for j < win_len (0.0 * window[j] past the series' end),
    // zero-filled to n_fft, and goes to rows[l].
    void run(const double *series, std::int64_t length, const std::int64_t *starts, int count, const double *window,
             std::complex<float> *const *rows, Interrupter &interrupter);

private:
    std::int64_t n_, win_len_, bins_;
    FramePlan plan_;
    const FrameTable &kernels_;
    GroupBuffers buffers_;
};

class FrameSynthesis {
public:
    FrameSynthesis(std::int64_t n_fft, std::int64_t win_len, const FrameTable &kernels, Interrupter &interrupter);

    int capacity() const { return kernels_.width; }
    const FrameTable &kernels() const { return kernels_; }

    // Samples 0 .. win_len - 1 of the inverse transforms (with their factor 1/n_fft) of `count`
    // <= capacity() half spectra: row l holds bins 0 .. n_fft/2, completed by conjugate symmetry
    // (the Nyquist bin of an even length stays as supplied); only real parts are produced, into
    // samples[l].
    void run(const std::complex<float> *const *rows, int count, double *const *samples, Interrupter &interrupter);

private:
    std::int64_t n_, win_len_, bins_;
    FramePlan plan_;
    const FrameTable &kernels_;
    GroupBuffers buffers_;
};

}  // namespace ostrel::gabor
