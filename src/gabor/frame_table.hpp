// The frame kernels of the Gabor functions for one instruction set, as a table of functions:
// moving windowed frames into the transform buffers and spectra out of them, the synthesis side's
// loads and stores, the overlap-add and its normalisation, and the nearest-centroid search of the
// cluster decomposition. Like the FFT's pass table (fft/pass_table.hpp), the kernels are written
// once over a lane type (fft/lanes.hpp) and compiled three times: plain (one frame at a time,
// frame_table.cpp), AVX2 (four frames, frame_table_avx2.cpp) and AVX-512 (eight frames,
// frame_table_avx512.cpp). Each frame table names the pass table of its own width, so that the
// frames a table loads are transformed by passes of the same lanes: the two are always chosen
// together.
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
//   gabor/frame_fft.cpp         frame_kernels takes widest_frame_table(paths, fits) (below), the
//                               widest whose group buffers fit; FrameAnalysis::run calls the frame table's
//                               load_analysis_frames, then the plan's passes on its pass table,
//                               then split_real_spectrum (even lengths) and store_spectra
//   fft/plans.cpp               Radix2Plan::run and ComplexPlan::run call radix2_pass or
//                               mixed_radix_pass once per pass (and multiply and its kin around
//                               Bluestein's convolution)
//   fft/pass_table*.cpp         each pass table's entries: make_pass_table<Lanes> (pass_set.hpp)
//   gabor/frame_table*.cpp      each frame table's entries: make_frame_table<Lanes> (frame_set.hpp),
//                               both instantiated for PlainLanes, Avx2Lanes or Avx512Lanes
//   fft/*_kernels.hpp           the passes themselves, over the lane type's operations
//   gabor/*_kernels.hpp         the frame kernels, the same way
//   fft/lanes.hpp               what each operation is in one, four or eight lanes
// The inverse STFT (InverseStft, stft.hpp) takes the same steps through FrameSynthesis
// (load_spectra, the passes, merge_real_spectrum, store_real_outputs), then overlap_add and
// normalise; the cluster decomposition runs both and adds nearest_centroids (gabor/cluster.cpp).
#pragma once

#include <complex>
#include <cstdint>

#include "common/simd.hpp"
#include "fft/pass_table.hpp"

namespace ostrel::gabor {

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

// The most frames a frame table moves side by side.
inline constexpr int max_frame_lanes = fft::max_lanes;

struct FrameTable {
    int width = 1;
    // The FFT passes of the same width.
    const fft::PassTable *passes = nullptr;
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
const FrameTable &plain_frame_table();
const FrameTable *avx2_frame_table();
const FrameTable *avx512_frame_table();

// The widest table that `paths` allows, the processor offers and that `fits` (common/simd.hpp).
template <class Fits = AnyTable>
const FrameTable &widest_frame_table(SimdPaths paths, Fits fits = {}) {
    return widest_table(paths, plain_frame_table(), {avx512_frame_table(), avx2_frame_table()}, fits);
}

}  // namespace ostrel::gabor
