// The Gabor kernels of one instruction set, as a table of functions: the frame transforms and the
// nearest-centroid search of the cluster decomposition. The kernels are written once over a lane
// type (lanes.hpp) and compiled three times: plain (one frame at a time, kernel_table.cpp), AVX2
// (four frames, kernel_table_avx2.cpp) and AVX-512 (eight frames, kernel_table_avx512.cpp), each in
// a translation unit of its own so that only that unit holds the wider instructions. All three do
// the same IEEE operations in each lane, so a frame comes out with the same bits whichever table
// transformed it.
//
// Buffers hold frames interleaved (element j of lane l at [j * width + l]), real and imaginary
// parts apart.
//
// A call reaches the lanes through a function pointer, which "go to definition" cannot follow.
// The STFT's path, for example:
//   binding/register_gabor.cpp  stft_entry: the series as a span, the window, then gabor_stft
//   gabor/stft.cpp              gabor_stft plans the working set; stft_frames builds a
//                               FrameAnalysis with frame_kernels(n_fft, paths) and runs it on
//                               `width` frames at a time
//   gabor/frame_fft.cpp         frame_kernels takes widest_kernel_table(paths) (below), narrowed
//                               for long frames; FrameAnalysis::run calls the table's
//                               load_analysis_frames, then the plan's passes, then
//                               split_real_spectrum (even lengths) and store_spectra
//   gabor/fft_plan.cpp          Radix2Plan::run and ComplexPlan::run call radix2_pass or
//                               mixed_radix_pass once per pass (and multiply and its kin around
//                               Bluestein's convolution)
//   gabor/kernel_table*.cpp     each table's entries: make_kernel_table<Lanes> (kernel_set.hpp)
//                               instantiated for PlainLanes, Avx2Lanes or Avx512Lanes
//   gabor/*_kernels.hpp         the kernels themselves, over the lane type's operations
//   gabor/lanes.hpp             what each operation is in one, four or eight lanes
// The inverse STFT (InverseStft, stft.hpp) takes the same steps through FrameSynthesis
// (load_spectra, the passes, merge_real_spectrum, store_real_outputs), then overlap_add and
// normalise; the cluster decomposition runs both and adds nearest_centroids (gabor/cluster.cpp).
#pragma once

#include <complex>
#include <cstdint>

#include "common/simd.hpp"

namespace ostrel::gabor {

// Radix-2 stages fused into one pass over the data: stages with half-lengths half, 2 half, ...
// (up to three), performing exactly the butterflies of the stage-by-stage transform.
struct Radix2Pass {
    std::int64_t n = 0;
    std::int64_t half = 1;
    int stages = 1;
    // First pass of an analysis: the imaginary parts of the input are +0 and are not read, and
    // the products with them are left out. Where the values stay finite this is the same
    // arithmetic; where they do not, the frame's outputs are not finite and it is redone.
    bool real_input = false;
    // Last pass of an analysis: only outputs 0 .. n/2 are computed.
    bool half_spectrum_output = false;
    // Last pass of a synthesis: only the real parts of the outputs are computed.
    bool real_output = false;
    // The twiddles of the stage with half-length h at [h - 1, 2h - 1).
    const double *twiddle_re = nullptr;
    const double *twiddle_im = nullptr;
};

// The largest radix of a mixed-radix pass; lengths with a larger prime factor are transformed by
// Bluestein's algorithm. Up to here a pass of an odd prime radix p, about 2p operations per
// element, costs no more than the convolution (measured: 73 points take half the time of
// Bluestein's 768-point convolution; 127 points about the same).
inline constexpr int largest_mixed_radix = 127;

// One pass of a self-sorting mixed-radix transform: with span = the product of the earlier
// radices and stride = n / (span * radix), input element j + stride * (r + radix * k) times
// twiddle (k, r) goes through a radix-point DFT into output element j + stride * (k + span * s).
struct MixedRadixPass {
    int radix = 2;
    bool inverse = false;
    std::int64_t span = 1;
    std::int64_t stride = 1;
    // e^(-+2 pi i r k / (span * radix)) at [(k - 1) * (radix - 1) + r - 1], for k >= 1, r >= 1.
    const double *twiddle_re = nullptr;
    const double *twiddle_im = nullptr;
    // Odd radices: cos(2 pi t / radix) and -+sin(2 pi t / radix) for t = 0 .. radix - 1.
    const double *root_cos = nullptr;
    const double *root_sin = nullptr;
};

// Element-wise steps around the transforms (Bluestein's chirps, the even-length real transforms).
struct PointwiseStep {
    std::int64_t count = 0;   // elements written
    std::int64_t inputs = 0;  // elements read (the rest of the output is zero-filled)
    const double *table_re = nullptr;
    const double *table_im = nullptr;
    bool real_input = false;  // imaginary parts of the input are zero and not read
};

// How a frame's samples or bins sit in the transform's input buffer.
enum class FrameLayout {
    bit_reversed,  // radix-2: sample j at element bit_reversed[j]
    natural,       // sample j at element j (real part), imaginary parts zero
    packed_pairs,  // sample 2m in the real part of element m, sample 2m + 1 in its imaginary part
};

struct AnalysisLoad {
    const double *series = nullptr;
    std::int64_t series_length = 0;
    const std::int64_t *starts = nullptr;  // first sample of each lane's frame
    int count = 0;                         // lanes holding frames (the others repeat lane 0's)
    std::int64_t win_len = 0;
    const double *window = nullptr;
    std::int64_t n = 0;  // transform length (elements: n, or n / 2 when packed)
    FrameLayout layout = FrameLayout::natural;
    const std::int64_t *bit_reversed = nullptr;
};

struct SpectrumStore {
    std::int64_t bins = 0;
    int count = 0;
    std::complex<float> *const *rows = nullptr;  // one destination row per lane
};

struct SpectrumLoad {
    std::int64_t n = 0;     // transform length
    std::int64_t bins = 0;  // n / 2 + 1
    int count = 0;
    const std::complex<float> *const *rows = nullptr;
    // bit_reversed: full conjugate-symmetric completion at the radix-2 input slots; natural: the
    // same completion in natural order; packed_pairs: bins 0 .. n/2 only, with the imaginary
    // parts of bin 0 and of the Nyquist bin set to zero (they cannot reach a real output).
    FrameLayout layout = FrameLayout::natural;
    const std::int64_t *bit_reversed = nullptr;
};

struct RealOutputs {
    std::int64_t samples = 0;  // first samples of each frame wanted
    int count = 0;
    double scale = 1.0;  // multiplies every sample (1/n for the inverse)
    // natural: sample j is the real part of element j; packed_pairs: sample 2m is the real part
    // and 2m + 1 the imaginary part of element m.
    FrameLayout layout = FrameLayout::natural;
    double *const *rows = nullptr;  // one destination row per lane
};

// Frames added into a running sum, in order: sum[starts[l] + j] += rows[l][j] * window[j] for
// begins[l] <= j < ends[l], frame 0 first (each sample's terms are added in frame order).
struct OverlapAdd {
    int count = 0;
    const double *const *rows = nullptr;
    const std::int64_t *starts = nullptr;
    const std::int64_t *begins = nullptr;
    const std::int64_t *ends = nullptr;
    const double *window = nullptr;
    double *sum = nullptr;
};

// The nearest centroid of every bin of one frame, in standardised feature space: bin f has the
// frequency feature frequency[f] and the amplitude feature amplitude[f] (float32); centroid c has
// time_term[c] (its squared time difference to the frame, float64) and the coordinates
// centroid_frequency[c], centroid_amplitude[c]. The distance is (time_term + d1^2) + d2^2 with
// d1, d2 the float32 differences widened to float64; the nearest is the first centroid whose
// distance is strictly below every earlier one (from +infinity, so NaN never wins), else 0.
struct CentroidSearch {
    std::int64_t bins = 0;
    const float *frequency = nullptr;
    const float *amplitude = nullptr;
    std::int64_t clusters = 0;
    const double *time_term = nullptr;
    const float *centroid_frequency = nullptr;
    const float *centroid_amplitude = nullptr;
};

// The most frames a kernel table transforms side by side.
inline constexpr int max_frame_lanes = 8;

struct KernelTable {
    int width = 1;
    void (*radix2_pass)(const Radix2Pass &pass, double *re, double *im) = nullptr;
    void (*mixed_radix_pass)(const MixedRadixPass &pass, const double *in_re, const double *in_im, double *out_re,
                             double *out_im) = nullptr;
    // out = in * table (complex), inputs beyond step.inputs taken as zero.
    void (*multiply)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                     double *out_im) = nullptr;
    // out = conj(in * table).
    void (*multiply_conjugate)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                               double *out_im) = nullptr;
    // out = table * conj(in).
    void (*conjugate_multiply)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                               double *out_im) = nullptr;
    // The n/2 + 1 bins of a real frame of even length n from the transform of its packed pairs
    // (table: e^(-2 pi i k / n), k < n/2), and the packed pairs' spectrum whose inverse gives
    // the frame back from its bins (table: e^(+2 pi i k / n)).
    void (*split_real_spectrum)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                                double *out_im) = nullptr;
    void (*merge_real_spectrum)(const PointwiseStep &step, const double *in_re, const double *in_im, double *out_re,
                                double *out_im) = nullptr;
    void (*load_analysis_frames)(const AnalysisLoad &load, double *re, double *im) = nullptr;
    // Returns the lanes whose stored bins are not all finite.
    unsigned (*store_spectra)(const SpectrumStore &store, const double *re, const double *im) = nullptr;
    void (*load_spectra)(const SpectrumLoad &load, double *re, double *im) = nullptr;
    // Returns the lanes whose samples are not all finite.
    unsigned (*store_real_outputs)(const RealOutputs &outputs, const double *re, const double *im) = nullptr;
    void (*overlap_add)(const OverlapAdd &frames) = nullptr;
    // out[t] = sum[t] / energy[t] where energy[t] > threshold, else 0.0, for t < length.
    void (*normalise)(const double *sum, const double *energy, double threshold, double *out,
                      std::int64_t length) = nullptr;
    void (*nearest_centroids)(const CentroidSearch &search, std::int32_t *labels) = nullptr;
};

// The table of one frame at a time (always there), and the four- and eight-lane tables when the
// build has them and the processor offers them (nullptr otherwise).
const KernelTable &plain_kernel_table();
const KernelTable *avx2_kernel_table();
const KernelTable *avx512_kernel_table();

// The widest table that `paths` allows and the processor offers.
inline const KernelTable &widest_kernel_table(SimdPaths paths) {
    return widest_table(paths, plain_kernel_table(), {avx512_kernel_table(), avx2_kernel_table()});
}

}  // namespace ostrel::gabor
