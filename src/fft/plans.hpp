// Plans of the transforms: the tables a transform of one length needs, built once per call and
// shared by all of its frames.
//
// Radix2Plan: the frame transforms of power-of-two lengths, the radix-2 arithmetic (bit reversal,
// then stages whose twiddles advance by repeated multiplication from 1 in every block).
// ComplexPlan: any length, in O(n log n) (the frame lengths that are not powers of two, and every
// long transform, the power-of-two halves of RealFft's even lengths included): a self-sorting mixed-radix transform
// when every prime factor of n is small enough, otherwise Bluestein's algorithm, which turns the transform into a
// cyclic convolution of a length M >= 2n - 1 with small factors, done with two mixed-radix transforms of length M.
// Results agree with the exact DFT to rounding, not with any particular order of summation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "fft/blocked_fft.hpp"
#include "fft/complex.hpp"
#include "fft/pass_table.hpp"
#include "fft/unit_roots.hpp"

namespace ostrel::fft {

// Which outputs of a radix-2 transform are read, and whether its input is real.
struct Radix2Use {
    bool real_input = false;            // imaginary parts all +0 (analysis frames)
    bool half_spectrum_output = false;  // only outputs 0 .. n/2 (analysis)
    bool real_output = false;           // only real parts (synthesis)
};

class Radix2Plan {
public:
    Radix2Plan(std::int64_t n, Direction direction, Interrupter &interrupter);
    Radix2Plan(const Radix2Plan &) = delete;
    Radix2Plan &operator=(const Radix2Plan &) = delete;

    // Bytes of the bit-reversal and twiddle tables of length n.
    static std::int64_t table_bytes(std::int64_t n);

    // Where input element j goes: the transform reads its input in bit-reversed order.
    const std::int64_t *bit_reversed() const { return bit_reversed_.data(); }
    // Transforms frames of `kernels.width` lanes in place (unscaled).
    void run(const PassTable &kernels, double *re, double *im, const Radix2Use &use, Interrupter &interrupter) const;

private:
    std::int64_t n_;
    std::vector<std::int64_t> bit_reversed_;
    // The twiddles of the stage with half-length h at [h - 1, 2h - 1).
    Buffer<double> twiddle_re_, twiddle_im_;
    // Stages fused into each pass, first pass first.
    std::vector<int> pass_stages_;
};

// The size of a ComplexPlan of length n, known before it is built.
struct ComplexPlanSize {
    std::int64_t table_bytes = 0;    // twiddles, roots, chirps
    std::int64_t work_elements = 0;  // complex elements each of the two work buffers holds
};

// The order of a mixed-radix plan's passes. A pass's stride is the product of the radices after
// it, and a single long transform can put consecutive elements in vector lanes only in passes
// whose stride is a multiple of the lane width: with the fours last, every pass but the last one
// or two has such a stride. The frame transforms, whose lanes hold frames, keep the fours first.
// A single transform (fours_last) from blocked_from elements on runs blocked instead
// (blocked_fft.hpp): its passes then run on the short columns and rows of the blocked transform.
enum class PassOrder { fours_first, fours_last };

class ComplexPlan {
public:
    // Builds the plan of length n >= 1 in the given direction (unscaled either way). Its twiddles
    // are read from `roots` when n divides its period, else from unit roots of its own. With
    // `outputs` (1 .. n; 0 for n) only the first outputs are computed, which lets Bluestein's
    // convolution be shorter: a real series' half spectrum needs n/2 + 1 of them. `paths` are the
    // SIMD paths run_single takes (and Bluestein's kernel, transformed once here, the same way).
    ComplexPlan(std::int64_t n, Direction direction, SimdPaths paths, Interrupter &interrupter,
                PassOrder order = PassOrder::fours_first, const UnitRoots *roots = nullptr, std::int64_t outputs = 0);
    ComplexPlan(const ComplexPlan &) = delete;
    ComplexPlan &operator=(const ComplexPlan &) = delete;

    static ComplexPlanSize size_of(std::int64_t n, PassOrder order = PassOrder::fours_first, std::int64_t outputs = 0);

    std::int64_t work_elements() const { return work_elements_; }
    // The blocked transform of a single long plan that needs no convolution, else nullptr.
    BlockedFft *blocked() const { return bluestein_length_ == 0 ? blocked_.get() : nullptr; }

    // Transforms frames of `kernels.width` lanes whose n inputs are in buffer a, using buffer b
    // as well (both hold work_elements() elements); `real_input`: the imaginary parts of the
    // input are zero. Returns true when the result is in b, false when it is in a.
    bool run(const PassTable &kernels, double *a_re, double *a_im, double *b_re, double *b_im, bool real_input,
             Interrupter &interrupter) const;

    // One transform whose consecutive elements share the vector lanes: each pass runs with the
    // widest table the plan's `paths` allow whose width divides the pass's stride (the plain table
    // for the last passes), chosen when the plan is built, and Bluestein's element-wise steps run
    // on the plain table. Buffers as for run, aligned to the widest vector. Every lane does the
    // plain arithmetic, so the result has the same bits under every `paths`.
    bool run_single(double *a_re, double *a_im, double *b_re, double *b_im, Interrupter &interrupter) const;

    // The cheapest length >= least whose prime factors are 2, 3, 5 and 7 and which is a multiple
    // of 8 (so that the lanes serve all but the last passes), among those below 2 * least + 8.
    static std::int64_t fast_length(std::int64_t least);

private:
    // Runs the mixed-radix passes from `from`, alternating with `other`; returns the buffer (0 for
    // from, 1 for other) holding the result.
    int run_passes(const PassTable &kernels, double *const re[2], double *const im[2], int from,
                   Interrupter &interrupter) const;
    int run_passes_in_lanes(double *const re[2], double *const im[2], int from, Interrupter &interrupter) const;
    template <class Passes>
    bool run_bluestein(const PassTable &pointwise, double *const re[2], double *const im[2], bool real_input,
                       Passes &&passes) const;

    std::int64_t n_;
    std::int64_t outputs_;
    std::int64_t work_elements_ = 0;
    // The mixed-radix transform: of length n, or of the convolution length when Bluestein.
    std::int64_t passes_length_ = 0;
    std::vector<MixedRadixPass> passes_;
    SimdPaths paths_;
    // The table of each pass of run_single.
    std::vector<const PassTable *> lane_tables_;
    std::unique_ptr<BlockedFft> blocked_;
    Buffer<double> twiddle_re_, twiddle_im_, root_cos_, root_sin_;
    // Bluestein: the chirp e^(-+pi i j^2 / n) for j < n, and the transform of its conjugate
    // (wrapped around the convolution length) divided by that length.
    std::int64_t bluestein_length_ = 0;
    Buffer<double> chirp_re_, chirp_im_, kernel_re_, kernel_im_;
};

}  // namespace ostrel::fft
