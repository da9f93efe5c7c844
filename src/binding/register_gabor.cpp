// Gabor time-frequency functions: the STFT, its inverse and the cluster decomposition.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <string>

#include "binding/conversions.hpp"
#include "binding/holdings.hpp"
#include "binding/registration.hpp"
#include "binding/result_builders.hpp"
#include "gabor/cluster.hpp"
#include "gabor/stft.hpp"

namespace ostrel::binding {
namespace {

// `storage` keeps an aligned copy of a window whose buffer starts at a misaligned address.
gabor::WindowArgument window_argument(const F64Array &window, std::vector<double> &storage) {
    gabor::WindowArgument w;
    w.ndim = window.ndim();
    // A window that is not one-dimensional keeps its real ndim but gets length 0 and a null
    // pointer: a (4, 256) array arrives as ndim 2, length 0. Only ndim tells it apart from an
    // empty one-dimensional window.
    w.length = window.ndim() == 1 ? window.shape(0) : 0;
    w.data = w.ndim == 1 ? aligned_elements(window, storage) : nullptr;
    return w;
}

// `storage` keeps a copy of a spectrum argument, which the interrupt checks (running Python signal
// handlers) could otherwise see changed while it is read.
gabor::SpectrumArgument spectrum_argument(const C64Array &spectrum, std::vector<std::complex<float>> &storage) {
    gabor::SpectrumArgument z;
    z.ndim = spectrum.ndim();
    // A (100, 129) spectrum gives 100 frames and 129 bins. Any other dimensionality gives zero for
    // both, with ndim left to show why.
    z.frames = z.ndim == 2 ? spectrum.shape(0) : 0;
    z.bins = z.ndim == 2 ? spectrum.shape(1) : 0;
    // Copies all elements whatever the dimensionality, so the size of `storage` afterwards is the
    // cell count that istft_entry passes to its memory figures.
    z.data = copied_elements(spectrum, storage);
    return z;
}

// The kernel works out the output shape itself and asks for the buffer through the callback, so
// the spectrum is written straight into the NumPy array that is returned.
py::array_t<std::complex<float>> stft_entry(const F64Array &x, int win_len, int hop, int n_fft,
                                            const F64Array &window) {
    // Declared before the kernel call because the series span, and the window pointer when its
    // buffer is misaligned, refer to these vectors until the kernel ends.
    std::vector<double> series_storage, window_storage;
    // The interrupt check runs Python signal handlers during the call.
    const Span<const double> series = kernel_series(x, PythonRuns::possibly, series_storage);
    py::array_t<std::complex<float>> out;
    Interrupter interrupter = python_interrupter();
    gabor::gabor_stft(
        series, win_len, hop, n_fft, window_argument(window, window_storage),
        [&](const gabor::StftShape &shape) {
            // The array is assigned to the outer `out`, which keeps the buffer alive after the
            // callback returns; an array local to the lambda would leave the kernel with a
            // dangling pointer.
            out = new_result_array<std::complex<float>>(
                {static_cast<py::ssize_t>(shape.frames), static_cast<py::ssize_t>(shape.bins)});
            return out.mutable_data();
        },
        stft_holdings(series.size), interrupter, SimdPaths::allowed);
    return out;
}

// Mirrors stft_entry: the spectrum is copied first, then the kernel reports the number of samples
// through the callback and fills the array made there.
py::array_t<double> istft_entry(const C64Array &Z, int win_len, int hop, int n_fft, const F64Array &window,
                                int length) {
    std::vector<std::complex<float>> spectrum_storage;
    const gabor::SpectrumArgument spectrum = spectrum_argument(Z, spectrum_storage);
    std::vector<double> window_storage;
    Interrupter interrupter = python_interrupter();
    py::array_t<double> out;
    // The holdings argument reads the size of spectrum_storage, so spectrum_argument must have run
    // before this call. For 100 frames of 129 bins it is 12900 cells, counted as 103200 bytes.
    gabor::gabor_istft(
        spectrum, win_len, hop, n_fft, window_argument(window, window_storage), length,
        [&](std::int64_t samples) {
            out = new_result_array<double>({static_cast<py::ssize_t>(samples)});
            return out.mutable_data();
        },
        istft_holdings(static_cast<std::int64_t>(spectrum_storage.size())), interrupter, SimdPaths::allowed);
    return out;
}

// Gathers the cluster model and the options into two structs, runs the kernel and builds the
// result dictionary. Components arrive one at a time through the callback, while trend, season and
// residual come back in the kernel's result.
py::dict cluster_entry(const F64Array &x, const F32Array &centroids, const F32Array &mu, const F32Array &sigma,
                       int win_len, int hop, int n_fft, const F64Array &window, bool use_log_amp, int max_clusters,
                       double trend_freq_thr) {
    std::vector<double> series_storage;
    // The interrupt check runs Python signal handlers during the call.
    const Span<const double> series = kernel_series(x, PythonRuns::possibly, series_storage);
    std::vector<float> centroid_storage, mu_storage, sigma_storage;
    gabor::ClusterModelArgument model;
    model.centroid_ndim = centroids.ndim();
    // Rows are read from one dimension upwards but columns only from exactly two: centroids of
    // shape (5, 3) give 5 and 3, and shape (5,) gives 5 and 0.
    model.centroid_rows = centroids.ndim() >= 1 ? centroids.shape(0) : 0;
    model.centroid_cols = centroids.ndim() == 2 ? centroids.shape(1) : 0;
    // The model is read during the bin assignment, whose interrupt checks run Python signal
    // handlers; it is small, so it is always copied.
    model.centroids = copied_elements(centroids, centroid_storage);
    model.mu_ndim = mu.ndim();
    // As for the window, a wrong dimensionality shows as length 0 beside the real ndim, here and
    // for sigma; the data pointer is still set.
    model.mu_length = mu.ndim() == 1 ? mu.shape(0) : 0;
    model.mu = copied_elements(mu, mu_storage);
    model.sigma_ndim = sigma.ndim();
    model.sigma_length = sigma.ndim() == 1 ? sigma.shape(0) : 0;
    model.sigma = copied_elements(sigma, sigma_storage);
    std::vector<double> window_storage;

    gabor::ClusterOptions options;
    options.win_len = win_len;
    options.hop = hop;
    options.n_fft = n_fft;
    options.use_log_amp = use_log_amp;
    options.max_clusters = max_clusters;
    options.trend_freq_thr = trend_freq_thr;

    // Must exist before the kernel starts, since the callback below adds entries to it during the
    // run.
    py::dict components;
    Interrupter interrupter = python_interrupter();
    gabor::ClusterDecomposition r = gabor::gabor_cluster_decompose(
        series, model, options, window_argument(window, window_storage),
        [&](std::int32_t cluster, Span<const double> component) {
            // The key carries the number the kernel passes, so cluster 3 is stored as "Cluster_3".
            const std::string key = "Cluster_" + std::to_string(cluster);
            store(components, key.c_str(), py::object(array_from_series(component.data, component.size)));
        },
        cluster_holdings(series.size), interrupter, SimdPaths::allowed);

    py::dict meta;
    store(meta, "method", "GABOR_CLUSTER_NATIVE");
    store_count(meta, "n_clusters", r.n_clusters);
    store(meta, "used_clusters", r.used_clusters);
    // A negative limit, such as the default -1, is stored as an absent value; zero and above are
    // stored as given. The kernel itself receives the raw number through the options.
    store(meta, "max_clusters",
          max_clusters < 0 ? std::optional<std::int32_t>() : std::optional<std::int32_t>(max_clusters));
    py::dict result;
    store(result, "trend", array_from_series(r.trend));
    store(result, "season", array_from_series(r.season));
    store(result, "residual", array_from_series(r.residual));
    store(result, "components", components);
    store(result, "meta", meta);
    return result;
}

}  // namespace

void register_gabor_stft_rfft(py::module_ &module) {
    // pybind11 matches these names to the parameters of stft_entry by position, so the two orders
    // must change together.
    define_function(module, "gabor_stft_rfft", &stft_entry, py::arg("x"), py::arg("win_len"), py::arg("hop"),
                    py::arg("n_fft"), py::arg("window"));
}

void register_gabor_istft_rfft(py::module_ &module) {
    define_function(module, "gabor_istft_rfft", &istft_entry, py::arg("Z"), py::arg("win_len"), py::arg("hop"),
                    py::arg("n_fft"), py::arg("window"), py::arg("length"));
}

void register_gabor_cluster_decompose(py::module_ &module) {
    // The two parameters with defaults come last, in the order cluster_entry declares them.
    // Leaving out max_clusters passes -1, which the meta dictionary reports as absent.
    define_function(module, "gabor_cluster_decompose", &cluster_entry, py::arg("x"), py::arg("centroids"),
                    py::arg("mu"), py::arg("sigma"), py::arg("win_len"), py::arg("hop"), py::arg("n_fft"),
                    py::arg("window"), py::arg("use_log_amp"), py::arg("max_clusters") = -1,
                    py::arg("trend_freq_thr") = 0.08);
}

}  // namespace ostrel::binding
