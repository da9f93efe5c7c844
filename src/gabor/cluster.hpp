// Decomposition of a series by a pre-trained clustering of its time-frequency bins: every bin of
// the Gabor spectrum goes to the nearest centroid in standardised (time, frequency, amplitude)
// space, and each cluster's bins are resynthesised into one component.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"
#include "common/memory.hpp"
#include "common/simd.hpp"
#include "gabor/stft.hpp"

namespace ostrel::gabor {

// The model arrays as the binding received them (float32, C-contiguous).
struct ClusterModelArgument {
    std::int64_t centroid_ndim = 2;
    std::int64_t centroid_rows = 0;
    std::int64_t centroid_cols = 3;
    const float *centroids = nullptr;
    std::int64_t mu_ndim = 1;
    std::int64_t mu_length = 3;
    const float *mu = nullptr;
    std::int64_t sigma_ndim = 1;
    std::int64_t sigma_length = 3;
    const float *sigma = nullptr;
};

struct ClusterOptions {
    std::int32_t win_len = 0;
    std::int32_t hop = 0;
    std::int32_t n_fft = 0;
    bool use_log_amp = false;
    std::int32_t max_clusters = -1;
    double trend_freq_thr = 0.08;
};

struct ClusterDecomposition {
    Samples trend, season, residual;
    std::vector<std::int32_t> used_clusters;
    std::int64_t n_clusters = 0;
};

// Receives each resynthesised component in ascending cluster order, while the next one is built.
using ComponentSink = std::function<void(std::int32_t cluster, Span<const double> component)>;

// What the kernel holds on n samples with `clusters` centroids once `components` clusters are to
// be resynthesised: the spectrum and its labels, the per-cluster vectors, the decomposition's
// per-sample vectors, and the analysis and the synthesis with their transforms; the caller's parts
// are the components. The call checks it twice: with no component before anything is allocated,
// then with the non-empty selected clusters once the labels are known.
KernelPlan cluster_planned_bytes(std::int64_t n, std::int64_t clusters, const ClusterOptions &options, SimdPaths paths,
                                 std::int64_t components);

// Checks the model, the STFT parameters and the window, in that order, and plans its working set
// with what `caller` holds (std::bad_alloc, MemoryError in Python, before any page is touched),
// and the components' once the number of non-empty selected clusters is known.
ClusterDecomposition gabor_cluster_decompose(Span<const double> x, const ClusterModelArgument &model,
                                             const ClusterOptions &options, const WindowArgument &window,
                                             const ComponentSink &emit, const CallerHoldings &caller,
                                             Interrupter &interrupter, SimdPaths paths);

}  // namespace ostrel::gabor
