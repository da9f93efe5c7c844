// Transforms many frames of one length with exactly the arithmetic of `complex_fft`.
//
// The radix-2 twiddle sequence of a stage is the same in every block of every frame, so it is
// computed once here by the same recurrence (start at 1, multiply by w_len) and read from a table;
// the direct path's sines and cosines depend only on the output and input index, so they are
// tabled too when the table is of reasonable size. Frames may also be transformed four at a time
// in AVX2 lanes, each lane running the plain path's operations in the plain order (separate
// products, no fused multiply-add). Lanes skip the NaN recovery of complex products; a recovery
// can only be needed once a value is infinite or NaN, and such a value always reaches the outputs
// as a non-finite number, so any frame whose outputs are not all finite is transformed again on
// the plain path. Results are therefore bit for bit those of the plain path.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/simd.hpp"
#include "gabor/fft.hpp"

namespace ostrel::gabor {

// What a caller feeds a frame transform and reads back from it.
struct FrameUse {
    // Inputs at or beyond this index are always zero (the zero-filled end of an analysis frame),
    // so the direct path may leave their zero products out of its sums: adding a zero never
    // changes a sum that started at +0.
    std::int64_t inputs_used = 0;
    // Only this prefix of the outputs is read; the direct path computes nothing else.
    std::int64_t outputs_needed = 0;
    // Only the real parts of those outputs are read.
    bool real_part_only = false;
};

class FrameFft {
public:
    FrameFft(std::int64_t n, Direction direction, const FrameUse &use);

    // Bytes the plan of length n and one batch of frames hold, for the up-front working-set check.
    static std::int64_t planned_bytes(std::int64_t n, const FrameUse &use);

    std::int64_t size() const { return n_; }
    bool radix2() const { return radix2_; }
    std::int64_t outputs_needed() const { return outputs_; }
    // Where input element j is written: the radix-2 path reads its input in bit-reversed order.
    std::int64_t slot(std::int64_t j) const { return radix2_ ? bit_reverse_[j] : j; }
    // Rough multiply-add count of one frame, for the interrupt checks.
    std::int64_t work_per_frame() const { return work_; }
    bool lanes_available() const;

    // One frame, element j at in_re/in_im[slot(j)]. Radix-2 leaves output k in in_re/in_im[k];
    // the direct path writes out_re/out_im[k] for k < outputs_needed (out_im untouched if real_only).
    void transform(double *in_re, double *in_im, double *out_re, double *out_im, Interrupter &interrupter) const;
    // Four frames interleaved: element j of lane l at [slot(j) * 4 + l], outputs at [k * 4 + l].
    // Returns a bit mask of the lanes with a non-finite output (to be redone on the plain path).
    unsigned transform_lanes(double *in_re, double *in_im, double *out_re, double *out_im) const;

private:
    void direct_plain(const double *in_re, const double *in_im, double *out_re, double *out_im,
                      Interrupter &interrupter) const;

    std::int64_t n_;
    Direction direction_;
    bool radix2_;
    std::int64_t inputs_;
    std::int64_t outputs_;
    bool real_only_;
    std::int64_t work_;
    std::vector<std::int64_t> bit_reverse_;
    // Radix-2: the twiddles of the stage with half-length h at [h - 1, 2h - 1).
    Buffer<double> twiddle_re_, twiddle_im_;
    // Direct: cos and sin of output row i and input j at [i * inputs + j], when tabled.
    Buffer<double> table_cos_, table_sin_;
    bool tabled_ = false;
};

// Work buffers for up to four frames and the driver that picks the lanes or the plain path.
class FrameBatch {
public:
    // The four-lane path is taken when `paths` allows it and the processor and the plan offer it.
    FrameBatch(const FrameFft &plan, SimdPaths paths);

    // Bytes the buffers of one batch hold, for the plan of FrameFft::planned_bytes.
    static std::int64_t planned_bytes(std::int64_t n, const FrameUse &use);

    int capacity() const { return lanes_ ? 4 : 1; }

    // Transforms frames 0 .. count - 1 of the batch. fill(frame, put) must call put(j, re, im) for
    // the non-zero inputs of that frame (all others are zero); it may be called twice for a frame
    // whose lanes result has to be redone on the plain path.
    template <class Fill>
    void run(int count, Fill &&fill, Interrupter &interrupter) {
        if (!lanes_) {
            clear_plain();
            fill(0, [&](std::int64_t j, double re, double im) {
                const std::int64_t s = plan_.slot(j);
                plain_re_[s] = re;
                plain_im_[s] = im;
            });
            plan_.transform(plain_re_.data(), plain_im_.data(), plain_out_re_.data(), plain_out_im_.data(),
                            interrupter);
            interrupter.progress(plan_.work_per_frame());
            return;
        }
        std::fill(in_re_.begin(), in_re_.end(), 0.0);
        std::fill(in_im_.begin(), in_im_.end(), 0.0);
        for (int lane = 0; lane < count; ++lane) {
            fill(lane, [&](std::int64_t j, double re, double im) {
                const std::int64_t s = plan_.slot(j) * 4 + lane;
                in_re_[s] = re;
                in_im_[s] = im;
            });
        }
        unsigned redo = plan_.transform_lanes(in_re_.data(), in_im_.data(), out_re_.data(), out_im_.data());
        interrupter.progress(plan_.work_per_frame() * count);
        for (int lane = 0; lane < count; ++lane) {
            if (!(redo & (1u << lane))) continue;
            clear_plain();
            fill(lane, [&](std::int64_t j, double re, double im) {
                const std::int64_t s = plan_.slot(j);
                plain_re_[s] = re;
                plain_im_[s] = im;
            });
            plan_.transform(plain_re_.data(), plain_im_.data(), plain_out_re_.data(), plain_out_im_.data(),
                            interrupter);
            const double *res_re = plan_.radix2() ? plain_re_.data() : plain_out_re_.data();
            const double *res_im = plan_.radix2() ? plain_im_.data() : plain_out_im_.data();
            double *dst_re = plan_.radix2() ? in_re_.data() : out_re_.data();
            double *dst_im = plan_.radix2() ? in_im_.data() : out_im_.data();
            for (std::int64_t k = 0; k < plan_.outputs_needed(); ++k) {
                dst_re[k * 4 + lane] = res_re[k];
                dst_im[k * 4 + lane] = res_im[k];
            }
        }
    }

    // Output k of frame `frame` after run().
    double re(int frame, std::int64_t k) const { return result_re_[k * stride_ + frame]; }
    double im(int frame, std::int64_t k) const { return result_im_[k * stride_ + frame]; }
    // The results of one frame as strided rows (element k at [k * stride()]).
    const double *result_re(int frame) const { return result_re_ + frame; }
    const double *result_im(int frame) const { return result_im_ + frame; }
    int stride() const { return stride_; }

private:
    void clear_plain();

    const FrameFft &plan_;
    bool lanes_;
    Buffer<double> in_re_, in_im_, out_re_, out_im_;
    Buffer<double> plain_re_, plain_im_, plain_out_re_, plain_out_im_;
    const double *result_re_ = nullptr;
    const double *result_im_ = nullptr;
    int stride_ = 1;
};

}  // namespace ostrel::gabor
