#include "gabor/cluster.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "common/memory.hpp"
#include "gabor/stft.hpp"

namespace ostrel::gabor {
namespace {

// Feature scales: a (near-)zero sigma leaves its feature unscaled instead of dividing by zero.
void effective_scales(const float *sigma, float *scale) {
    for (int k = 0; k < 3; ++k) scale[k] = std::fabs(sigma[k]) > 1e-12f ? sigma[k] : 1.0f;
}

// Clusters to resynthesise: all of them, or the `max_clusters` of largest energy. NaN energies
// sort last so that the order stays a strict weak ordering.
std::vector<char> select_clusters(const std::vector<double> &energy, std::int32_t max_clusters) {
    const std::int64_t count = static_cast<std::int64_t>(energy.size());
    std::vector<char> selected(energy.size(), 0);
    if (max_clusters < 0 || max_clusters >= count) {
        std::fill(selected.begin(), selected.end(), 1);
        return selected;
    }
    std::vector<std::int64_t> order(energy.size());
    std::iota(order.begin(), order.end(), std::int64_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
        if (std::isnan(energy[a])) return false;
        if (std::isnan(energy[b])) return true;
        return energy[a] > energy[b];
    });
    for (std::int32_t i = 0; i < max_clusters; ++i) selected[order[i]] = 1;
    return selected;
}

// Labels of the T x F bins of `spectrum` (row-major) and the raw-amplitude energy of every
// cluster. The features of a frame's bins are formed one by one (the amplitude and its log with
// the C library), the nearest centroids found by `kernels` a block of bins at a time, and the
// energies added in bin order.
void assign_bins(const std::complex<float> *spectrum, std::int64_t frames, std::int64_t bins,
                 const ClusterModelArgument &model, bool use_log_amp, const FrameTable &kernels, std::int32_t *labels,
                 double *energy, Interrupter &interrupter) {
    const std::int64_t clusters = model.centroid_rows;
    const float *mu = model.mu;
    float scale[3];
    effective_scales(model.sigma, scale);
    std::vector<float> c0(clusters), c1(clusters), c2(clusters);
    for (std::int64_t c = 0; c < clusters; ++c) {
        c0[c] = model.centroids[c * 3];
        c1[c] = model.centroids[c * 3 + 1];
        c2[c] = model.centroids[c * 3 + 2];
    }
    // The frequency feature depends on the column only.
    std::vector<float> z1(static_cast<std::size_t>(bins)), z2(static_cast<std::size_t>(bins)),
        amplitude(static_cast<std::size_t>(bins));
    for (std::int64_t f = 0; f < bins; ++f) {
        const float phi = bins < 2 ? 0.0f : static_cast<float>(f) / static_cast<float>(bins - 1);
        z1[f] = (phi - mu[1]) / scale[1];
    }
    // Squares of float32 differences widened to float64 are exact, so the time term can be
    // formed once per frame; 0 + d0^2 is d0^2, the sum then adds frequency and amplitude.
    std::vector<double> time_term(static_cast<std::size_t>(clusters));
    CentroidSearch search;
    search.bins = bins;
    search.frequency = z1.data();
    search.amplitude = z2.data();
    search.clusters = clusters;
    search.time_term = time_term.data();
    search.centroid_frequency = c1.data();
    search.centroid_amplitude = c2.data();
    for (std::int64_t t = 0; t < frames; ++t) {
        const float tau = frames == 1 ? 0.0f : static_cast<float>(t) / static_cast<float>(frames - 1);
        const float z0 = (tau - mu[0]) / scale[0];
        for (std::int64_t c = 0; c < clusters; ++c) {
            const double d0 = static_cast<double>(z0 - c0[c]);
            time_term[c] = d0 * d0;
        }
        for (std::int64_t f = 0; f < bins; ++f) {
            const std::complex<float> z = spectrum[t * bins + f];
            amplitude[f] = std::hypot(z.real(), z.imag());
            const float a = use_log_amp ? std::log1p(amplitude[f]) : amplitude[f];
            z2[f] = (a - mu[2]) / scale[2];
        }
        std::int32_t *frame_labels = labels + t * bins;
        kernels.nearest_centroids(search, frame_labels);
        for (std::int64_t f = 0; f < bins; ++f)
            energy[frame_labels[f]] += static_cast<double>(amplitude[f]) * static_cast<double>(amplitude[f]);
        interrupter.progress(bins * (4 * clusters + 16));
    }
}

// Bytes of the working vectors kept per cluster: the centroid's three coordinates (float32), its
// time term (float64) during the assignment, its energy, and its selection (the sort order and two
// flags).
constexpr std::int64_t bytes_per_cluster =
    3 * sizeof(float) + sizeof(double) + sizeof(double) + sizeof(std::int64_t) + 2 * sizeof(char);

// The kernel's working set: the spectrum and its labels, the per-cluster vectors, the
// decomposition's per-sample vectors, and the analysis and the synthesis with their transforms.
std::int64_t cluster_working_set(std::int64_t n, std::int64_t clusters, const ClusterOptions &options,
                                 SimdPaths paths) {
    const StftShape shape = stft_shape(n, options.win_len, options.hop, options.n_fft);
    const std::int64_t cells = checked_mul(shape.frames, shape.bins);
    const std::int64_t spectrum_bytes = checked_mul(cells, sizeof(std::complex<float>));
    const std::int64_t label_bytes = checked_mul(cells, sizeof(std::int32_t));
    const std::int64_t cluster_bytes = checked_mul(clusters, bytes_per_cluster);
    // Trend, season, their total, the residual and the component being resynthesised.
    constexpr std::int64_t decomposition_vectors = 5;
    const std::int64_t decomposition_bytes = checked_mul(n, decomposition_vectors * sizeof(double));
    // The frequency and amplitude features and the amplitude of one frame's bins.
    const std::int64_t feature_bytes = checked_mul(shape.bins, 3 * sizeof(float));
    const std::int64_t analysis_bytes = frame_transform_bytes(options.n_fft, paths);
    const std::int64_t synthesis_bytes =
        checked_add(synthesis_sample_bytes(n, true), synthesis_transform_bytes(options.win_len, options.n_fft, paths));
    std::int64_t bytes = 0;
    for (const std::int64_t term : {spectrum_bytes, label_bytes, cluster_bytes, decomposition_bytes, feature_bytes,
                                    analysis_bytes, synthesis_bytes})
        bytes = checked_add(bytes, term);
    return bytes;
}

// Shape checks of the model, in the order callers see their messages.
void check_cluster_model(const ClusterModelArgument &model) {
    if (model.centroid_ndim != 2 || model.centroid_cols != 3)
        throw std::invalid_argument("Gabor centroids must have shape (n_clusters, 3).");
    if (model.mu_ndim != 1 || model.sigma_ndim != 1 || model.mu_length != 3 || model.sigma_length != 3)
        throw std::invalid_argument("Gabor mu and sigma must have shape (3,).");
    if (model.centroid_rows < 1) throw std::invalid_argument("Gabor model must contain at least one centroid.");
}

}  // namespace

KernelPlan cluster_planned_bytes(std::int64_t n, std::int64_t clusters, const ClusterOptions &options, SimdPaths paths,
                                 std::int64_t components) {
    return {cluster_working_set(n, clusters, options, paths), components};
}

ClusterDecomposition gabor_cluster_decompose(Span<const double> x, const ClusterModelArgument &model,
                                             const ClusterOptions &options, const WindowArgument &window_argument,
                                             const ComponentSink &emit, const CallerHoldings &caller,
                                             Interrupter &interrupter, SimdPaths paths) {
    check_cluster_model(model);
    check_stft_parameters(options.win_len, options.hop, options.n_fft);
    const std::vector<double> window = window_from(window_argument, options.win_len);
    const std::int64_t n = x.size;
    const std::int64_t clusters = model.centroid_rows;
    require_working_set(cluster_planned_bytes(n, clusters, options, paths, 0), caller);
    const StftShape shape = stft_shape(n, options.win_len, options.hop, options.n_fft);
    const std::int64_t cells = shape.frames * shape.bins;

    Buffer<std::complex<float>> spectrum(static_cast<std::size_t>(cells));
    stft_frames(x, options.win_len, options.hop, options.n_fft, window, spectrum.data(), interrupter, paths);

    Buffer<std::int32_t> labels(static_cast<std::size_t>(cells));
    std::vector<double> energy(static_cast<std::size_t>(clusters), 0.0);
    assign_bins(spectrum.data(), shape.frames, shape.bins, model, options.use_log_amp, widest_frame_table(paths),
                labels.data(), energy.data(), interrupter);
    const std::vector<char> selected = select_clusters(energy, options.max_clusters);

    // Each resynthesised cluster becomes a component of n samples held to the end of the call:
    // their number is known only now, so their memory is checked now, before the first one.
    std::vector<char> present(static_cast<std::size_t>(clusters), 0);
    for (const std::int32_t label : labels) present[label] = 1;
    {
        std::int64_t components = 0;
        for (std::int64_t c = 0; c < clusters; ++c) components += selected[c] && present[c];
        require_working_set(cluster_planned_bytes(n, clusters, options, paths, components), caller);
    }

    float scale[3];
    effective_scales(model.sigma, scale);

    ClusterDecomposition out;
    out.n_clusters = clusters;
    out.trend.assign(static_cast<std::size_t>(n), 0.0);
    out.season.assign(static_cast<std::size_t>(n), 0.0);
    Samples total(static_cast<std::size_t>(n), 0.0);

    // Every cluster's resynthesis divides by the same window energy.
    InverseStft inverse(options.win_len, options.hop, options.n_fft, window, shape.frames, n, paths, interrupter);
    Samples component(static_cast<std::size_t>(n));
    const std::int64_t bins = shape.bins;

    for (std::int64_t c = 0; c < clusters; ++c) {
        if (!selected[c] || !present[c]) continue;
        const std::int32_t label = static_cast<std::int32_t>(c);
        // The masked rows of this cluster are built from the spectrum and the labels a group of
        // frames at a time, so no mask matrix is ever held; a frame without a bin of the cluster
        // is a zero row.
        inverse.run(
            [&](std::int64_t t, std::complex<float> *row) -> const std::complex<float> * {
                const std::complex<float> *bins_of_frame = spectrum.data() + t * bins;
                const std::int32_t *labels_of_frame = labels.data() + t * bins;
                bool any = false;
                for (std::int64_t f = 0; f < bins; ++f) {
                    const bool mine = labels_of_frame[f] == label;
                    row[f] = mine ? bins_of_frame[f] : std::complex<float>(0.0f, 0.0f);
                    any = any || mine;
                }
                return any ? row : nullptr;
            },
            component.data(), interrupter);
        interrupter.progress(cells);

        // The centroid's frequency back on the feature scale, with a single rounding.
        const double centre = static_cast<double>(std::fma(model.centroids[c * 3 + 1], scale[1], model.mu[1]));
        Samples &part = options.trend_freq_thr >= centre ? out.trend : out.season;
        for (std::int64_t i = 0; i < n; ++i) {
            part[i] += component[i];
            total[i] += component[i];
        }
        emit(label, component);
        out.used_clusters.push_back(label);
    }

    out.residual.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) out.residual[i] = x[i] - total[i];
    return out;
}

}  // namespace ostrel::gabor
