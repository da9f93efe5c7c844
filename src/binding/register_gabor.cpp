// Gabor time-frequency functions: the STFT, its inverse and the cluster decomposition.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <string>

#include "binding/conversions.hpp"
#include "binding/registration.hpp"
#include "binding/result_builders.hpp"
#include "gabor/cluster.hpp"
#include "gabor/stft.hpp"

namespace ostrel::binding {
namespace {

// `storage` keeps an aligned copy of a window whose buffer starts at a misaligned address.
gabor::WindowArgument window_argument(const F64Array &window, std::vector<double> &storage) {
    // A window that is not 1-D raises nothing here: a (4, 8) array leaves as ndim 2, length 0 and
    // a null pointer, so ndim must be looked at before data. For a 1-D window, data points into
    // the array or into `storage`, and both must outlive the returned struct.
    gabor::WindowArgument w;
    w.ndim = window.ndim();
    w.length = window.ndim() == 1 ? window.shape(0) : 0;
    w.data = w.ndim == 1 ? aligned_elements(window, storage) : nullptr;
    return w;
}

// Series and window both sit in vectors local to this call before the kernel starts, so Python
// code run by an interrupt check cannot change what it reads. The window needs only an aligned
// view first, because window_from returns a vector of its own.
py::array_t<std::complex<float>> stft_entry(const F64Array &x, int win_len, int hop, int n_fft,
                                            const F64Array &window) {
    std::vector<double> series_storage;
    // The interrupt check runs Python signal handlers during the call.
    const Span<const double> series = kernel_series(x, PythonRuns::possibly, series_storage);
    gabor::check_stft_parameters(win_len, hop, n_fft);
    std::vector<double> window_storage;
    const std::vector<double> w = gabor::window_from(window_argument(window, window_storage), win_len);
    py::array_t<std::complex<float>> out;
    Interrupter interrupter = python_interrupter();
    // The output shape comes from the kernel, so `out` starts as an empty array and the callback
    // replaces it. The callback must assign `out` before handing out the pointer: `out` owns the
    // memory the kernel writes to, and it is what the call returns.
    gabor::gabor_stft(
        series, win_len, hop, n_fft, w,
        [&](const gabor::StftShape &shape) {
            out = new_result_array<std::complex<float>>(
                {static_cast<py::ssize_t>(shape.frames), static_cast<py::ssize_t>(shape.bins)});
            return out.mutable_data();
        },
        interrupter, SimdPaths::allowed);
    return out;
}

py::array_t<double> istft_entry(const C64Array &Z, int win_len, int hop, int n_fft, const F64Array &window,
                                int length) {
    // The rank check has to come first: Z.shape(1) below needs a second axis, and pybind11 raises
    // an index error for an axis the array lacks. The spectrum is copied only after these checks,
    // so a refused call does not pay for it.
    gabor::check_istft_rank(Z.ndim());
    gabor::check_istft_parameters(win_len, hop, n_fft, length);
    std::vector<double> window_storage;
    const std::vector<double> w = gabor::window_from(window_argument(window, window_storage), win_len);
    // The kernel is given a bare pointer, the frame count and n_fft, but not Z's column count. The
    // second axis is therefore compared with n_fft here, while the array's shape is still at hand.
    gabor::check_istft_bins(Z.shape(1), n_fft);
    Interrupter interrupter = python_interrupter();
    std::vector<std::complex<float>> spectrum_storage;
    py::array_t<double> out;
    gabor::gabor_istft(
        // The interrupt checks run Python signal handlers while the spectrum is read: a copy.
        copied_elements(Z, spectrum_storage), Z.shape(0), win_len, hop, n_fft, w, length,
        [&](std::int64_t samples) {
            out = new_result_array<double>({static_cast<py::ssize_t>(samples)});
            return out.mutable_data();
        },
        interrupter, SimdPaths::allowed);
    return out;
}

py::dict cluster_entry(const F64Array &x, const F32Array &centroids, const F32Array &mu, const F32Array &sigma,
                       int win_len, int hop, int n_fft, const F64Array &window, bool use_log_amp, int max_clusters,
                       double trend_freq_thr) {
    std::vector<double> series_storage;
    // The interrupt check runs Python signal handlers during the call.
    const Span<const double> series = kernel_series(x, PythonRuns::possibly, series_storage);
    std::vector<float> centroid_storage, mu_storage, sigma_storage;
    gabor::ClusterModelArgument model;
    model.centroid_ndim = centroids.ndim();
    model.centroid_rows = centroids.ndim() >= 1 ? centroids.shape(0) : 0;
    // Rows and columns are filled under different conditions: shape (3, 4) gives 3 and 4, shape
    // (5,) gives 5 and 0, and a 0-d array gives 0 and 0. The rank travels beside them so that
    // check_cluster_model can tell these cases apart.
    model.centroid_cols = centroids.ndim() == 2 ? centroids.shape(1) : 0;
    // The model is read during the bin assignment, whose interrupt checks run Python signal
    // handlers; it is small, so it is always copied.
    model.centroids = copied_elements(centroids, centroid_storage);
    model.mu_ndim = mu.ndim();
    model.mu_length = mu.ndim() == 1 ? mu.shape(0) : 0;
    model.mu = copied_elements(mu, mu_storage);
    model.sigma_ndim = sigma.ndim();
    model.sigma_length = sigma.ndim() == 1 ? sigma.shape(0) : 0;
    model.sigma = copied_elements(sigma, sigma_storage);
    gabor::check_cluster_model(model);
    gabor::check_stft_parameters(win_len, hop, n_fft);
    std::vector<double> window_storage;
    const std::vector<double> w = gabor::window_from(window_argument(window, window_storage), win_len);

    gabor::ClusterOptions options;
    options.win_len = win_len;
    options.hop = hop;
    options.n_fft = n_fft;
    options.use_log_amp = use_log_amp;
    options.max_clusters = max_clusters;
    options.trend_freq_thr = trend_freq_thr;

    py::dict components;
    Interrupter interrupter = python_interrupter();
    // Components arrive through the callback while the decomposition is still running, cluster 3
    // under the key "Cluster_3", whereas trend, season and residual come back together in `r`. The
    // `components` dict must therefore exist before this call.
    gabor::ClusterDecomposition r = gabor::gabor_cluster_decompose(
        series, model, options, w,
        [&](std::int32_t cluster, const std::vector<double> &component) {
            const std::string key = "Cluster_" + std::to_string(cluster);
            store(components, key.c_str(), py::object(array_from_series(component)));
        },
        interrupter, SimdPaths::allowed);

    py::dict meta;
    store(meta, "method", "GABOR_CLUSTER_NATIVE");
    store_count(meta, "n_clusters", r.n_clusters);
    store(meta, "used_clusters", r.used_clusters);
    // A negative limit, such as the default -1, is reported as an absent value; 0 and above are
    // reported as given.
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

// pybind11 pairs each py::arg with a parameter by position, so this list must keep the order of
// stft_entry's parameters. The names are public too, since callers may pass them as keywords.
void register_gabor_stft_rfft(py::module_ &module) {
    define_function(module, "gabor_stft_rfft", &stft_entry, py::arg("x"), py::arg("win_len"), py::arg("hop"),
                    py::arg("n_fft"), py::arg("window"));
}

void register_gabor_istft_rfft(py::module_ &module) {
    define_function(module, "gabor_istft_rfft", &istft_entry, py::arg("Z"), py::arg("win_len"), py::arg("hop"),
                    py::arg("n_fft"), py::arg("window"), py::arg("length"));
}

void register_gabor_cluster_decompose(py::module_ &module) {
    define_function(module, "gabor_cluster_decompose", &cluster_entry, py::arg("x"), py::arg("centroids"),
                    py::arg("mu"), py::arg("sigma"), py::arg("win_len"), py::arg("hop"), py::arg("n_fft"),
                    py::arg("window"), py::arg("use_log_amp"), py::arg("max_clusters") = -1,
                    py::arg("trend_freq_thr") = 0.08);
}

}  // namespace ostrel::binding
