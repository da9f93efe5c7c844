// Variational mode decomposition.
#include <pybind11/pybind11.h>

#include <algorithm>

#include "binding/conversions.hpp"
#include "binding/holdings.hpp"
#include "binding/numpy_services.hpp"
#include "binding/registration.hpp"
#include "binding/result_builders.hpp"
#include "vmd/vmd.hpp"

namespace ostrel::binding {
namespace {

// Copies the scalars into VmdParams unchecked, since the kernel validates them, then turns its
// result into nested dictionaries.
py::dict vmd_entry(const F64Array &y, double alpha, double tau, int K, int DC, int init, double tol, int max_iter,
                   std::uint32_t seed) {
    // NumPy's FFT and the interrupt check run Python code during the call.
    std::vector<double> storage;
    // The returned span may point into storage, so storage must live until the decomposition is
    // done.
    const Span<const double> series = kernel_series(y, PythonRuns::possibly, storage);
    VmdParams params;
    params.alpha = alpha;
    params.tau = tau;
    params.K = K;
    params.DC = DC;
    params.init = init;
    params.tol = tol;
    params.max_iter = max_iter;
    params.seed = seed;
    NumpyFft fft;
    Interrupter interrupter = python_interrupter();
    // The holdings tell the kernel what this entry point keeps besides the kernel's own buffers,
    // so its one memory check covers both.
    const VmdResult r =
        vmd_decompose(series, params, vmd_holdings(series.size, vmd_mode_length(series.size)), fft, interrupter);

    py::dict components;
    // The mode matrix is built twice, here and for the top-level key, so writing into one array
    // leaves the other unchanged.
    store(components, "modes", matrix_from_rows(r.modes, r.mode_count, r.mode_length));
    py::dict meta;
    store(meta, "method", "VMD_NATIVE");
    store_count(meta, "iterations", r.iterations);
    store(meta, "omega", r.omega);
    // With 3 modes this is a (1, 3) array, while meta holds the same values as a list. The copy
    // below needs r.omega to hold exactly r.mode_count values.
    py::array_t<double> omega = new_float_array({1, static_cast<py::ssize_t>(r.mode_count)});
    std::copy(r.omega.begin(), r.omega.end(), omega.mutable_data());
    py::dict result;
    store(result, "modes", matrix_from_rows(r.modes, r.mode_count, r.mode_length));
    store(result, "omega", omega);
    store(result, "components", components);
    store(result, "meta", meta);
    return result;
}

}  // namespace

void register_vmd_decompose(py::module_ &module) {
    define_function(module, "vmd_decompose", &vmd_entry, py::arg("y"), py::arg("alpha"), py::arg("tau"), py::arg("K"),
                    py::arg("DC"), py::arg("init"), py::arg("tol"), py::arg("max_iter") = 500, py::arg("seed") = 42);
}

}  // namespace ostrel::binding
