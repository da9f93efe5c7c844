// Singular spectrum analysis: ssa_decompose and mssa_decompose.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>

#include "binding/conversions.hpp"
#include "binding/holdings.hpp"
#include "binding/numpy_services.hpp"
#include "binding/registration.hpp"
#include "binding/result_builders.hpp"
#include "ssa/ssa_decompose.hpp"

namespace ostrel::binding {
namespace {

// The kernels read primary_period and trend_freq_threshold only on the frequency-grouping path,
// so the conversion (and its RuntimeError for an unconvertible value) happens only there.
SsaRequest make_request(int window, int rank, const std::vector<int> &trend_components,
                        const std::vector<int> &season_components, double fs, const py::object &primary_period,
                        double season_freq_tol_ratio, const py::object &trend_freq_threshold,
                        const std::string &speed_mode, int power_iterations, std::uint32_t seed) {
    SsaRequest request;
    request.window = window;
    request.rank = rank;
    // Assigning by range converts element by element, so the request's vectors need not have int
    // as their element type.
    request.grouping.trend_components.assign(trend_components.begin(), trend_components.end());
    request.grouping.season_components.assign(season_components.begin(), season_components.end());
    request.grouping.fs = fs;
    request.grouping.season_freq_tol_ratio = season_freq_tol_ratio;
    // The closure captures the Python object by value and so owns a reference to it, which keeps
    // the object alive as long as the request. Calling the closure does the conversion, so a
    // failed one throws from inside the kernel, and it must run with the interpreter lock held.
    request.grouping.primary_period = [primary_period] { return read_optional_float(primary_period); };
    request.grouping.trend_freq_threshold = [trend_freq_threshold] {
        return read_optional_float(trend_freq_threshold);
    };
    request.speed_mode = speed_mode;
    request.power_iterations = power_iterations;
    request.seed = seed;
    return request;
}

// meta["native_solver"]: the solver that really ran.
const char *solver_name(SsaSolver solver) {
    // There is no default label, so a compiler can warn when an enumerator is added without a name
    // here. The NumPy case breaks out to the final return, which gives the function a value on
    // every path.
    switch (solver) {
        case SsaSolver::lanczos:
            return "thick-restart-lanczos";
        case SsaSolver::power_iteration:
            return "power-iteration";
        case SsaSolver::numpy_svd:
            break;
    }
    return "numpy-svd";
}

// Takes the series, packs the remaining arguments into a request, runs the kernel with NumPy as
// its SVD service, then converts the C++ result into Python objects. Nothing is written into NumPy
// arrays until the kernel has finished.
py::dict ssa_entry(const F64Array &y, int window, int rank, const std::vector<int> &trend_components,
                   const std::vector<int> &season_components, double fs, const py::object &primary_period,
                   double season_freq_tol_ratio, const py::object &trend_freq_threshold, const std::string &speed_mode,
                   int power_iterations, std::uint32_t seed) {
    // The exact solver calls NumPy, the grouping may convert the caller's objects and the interrupt
    // checks run signal handlers: Python code runs during the call, so the kernel reads a copy.
    std::vector<double> storage;
    const Span<const double> series = kernel_series(y, PythonRuns::possibly, storage);
    const SsaRequest request =
        make_request(window, rank, trend_components, season_components, fs, primary_period, season_freq_tol_ratio,
                     trend_freq_threshold, speed_mode, power_iterations, seed);
    NumpySvd svd;
    Interrupter interrupter = python_interrupter();
    // One channel and no returned modes: for 1000 samples the holdings are 4 * 1000 * 8 = 32000
    // bytes for the whole call and nothing per part.
    const SsaResult r =
        ssa_decompose(series, request, ssa_holdings(series.size, 1, false), svd, SimdPaths::allowed, interrupter);

    py::dict meta;
    store(meta, "method", "SSA_NATIVE");
    // Window and rank are reported as the caller gave them, while the component count below comes
    // from the result.
    store(meta, "window", static_cast<std::int32_t>(window));
    store(meta, "rank", static_cast<std::int32_t>(rank));
    store_count(meta, "components", r.n_components);
    store(meta, "singular_values", r.singular_values);
    store(meta, "trend_components", r.grouping.trend);
    store(meta, "season_components", r.grouping.season);
    // The solver name is taken from the result and speed_mode is the caller's string, so the two
    // entries can be compared to see what a requested mode led to.
    store(meta, "native_solver", solver_name(r.solver));
    store(meta, "speed_mode", speed_mode);
    py::dict result;
    store(result, "trend", array_from_series(r.trend));
    store(result, "season", array_from_series(r.season));
    store(result, "residual", array_from_series(r.residual));
    store(result, "meta", meta);
    return result;
}

// Follows ssa_entry with a two-dimensional input, and also returns the separate modes. Trend,
// season and residual take the input's (n, m) shape, and the modes add a leading axis.
py::dict mssa_entry(const F64Array &y, int window, int rank, const std::vector<int> &trend_components,
                    const std::vector<int> &season_components, double fs, const py::object &primary_period,
                    double season_freq_tol_ratio, const py::object &trend_freq_threshold, const std::string &speed_mode,
                    int power_iterations, std::uint32_t seed) {
    // A C-contiguous (N, M) array already holds its samples in the kernel's time-major order. Python
    // code runs during the call, as for ssa_decompose, so the kernel reads a copy.
    std::vector<double> storage;
    ChannelsArgument channels;
    channels.ndim = y.ndim();
    // An array that is not two-dimensional gives zero rows and columns but keeps its real ndim,
    // which is how the kernel can tell it from an empty matrix.
    channels.rows = y.ndim() == 2 ? y.shape(0) : 0;
    channels.cols = y.ndim() == 2 ? y.shape(1) : 0;
    channels.data = copied_elements(y, storage);
    // These sizes are used for the memory figures before the call and for the shapes of the
    // results after it.
    const std::int64_t n = channels.rows, m = channels.cols;
    const SsaRequest request =
        make_request(window, rank, trend_components, season_components, fs, primary_period, season_freq_tol_ratio,
                     trend_freq_threshold, speed_mode, power_iterations, seed);
    NumpySvd svd;
    Interrupter interrupter = python_interrupter();
    // With 500 rows and 3 channels there are 1500 samples: 4 * 1500 * 8 = 48000 bytes are held for
    // the whole call, and returning the modes adds 12000 bytes per part of the kernel's plan.
    const MssaResult r =
        mssa_decompose(channels, request, ssa_holdings(n, m, true), svd, SimdPaths::allowed, interrupter);

    // Taken from the modes the kernel returned, not from the requested rank, so the leading axis
    // matches what is copied below.
    const std::int64_t count = static_cast<std::int64_t>(r.modes.size());
    py::array_t<double> modes =
        new_float_array({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(m)});
    double *out = modes.mutable_data();
    // Mode q starts n * m values after the one before it: with n = 500 and m = 3, mode 2 starts at
    // value 3000. Each mode must hold at least n * m doubles in time-major order, because the copy
    // does not check its size. With no modes the loop copies nothing.
    for (std::int64_t q = 0; q < count; ++q)
        std::memcpy(out + q * n * m, r.modes[q].data(), static_cast<std::size_t>(n * m) * sizeof(double));
    py::dict components;
    store(components, "modes", modes);
    py::dict meta;
    store(meta, "method", "MSSA_NATIVE");
    store(meta, "window", static_cast<std::int32_t>(window));
    // Unlike ssa_entry, this reports the effective rank from the result, which may differ from the
    // `rank` argument.
    store_count(meta, "rank", r.effective_rank);
    store_count(meta, "n_channels", m);
    store(meta, "singular_values", r.singular_values);
    store(meta, "trend_components", r.grouping.trend);
    store(meta, "season_components", r.grouping.season);
    store(meta, "dominant_frequencies", r.dominant_frequencies);
    store(meta, "native_solver", solver_name(r.solver));
    store(meta, "speed_mode", speed_mode);
    py::dict result;
    store(result, "trend", matrix_from_rows(r.trend, n, m));
    store(result, "season", matrix_from_rows(r.season, n, m));
    store(result, "residual", matrix_from_rows(r.residual, n, m));
    store(result, "components", components);
    store(result, "meta", meta);
    return result;
}

// Both entries have the same parameter list, so one set of names and defaults serves the two
// functions. A parameter added to one entry must be added to the other and here, in the same
// position.
template <typename Entry>
void define(py::module_ &module, const char *name, Entry entry) {
    // The empty default lists become empty int vectors through the conversions in pybind11/stl.h.
    // The None defaults reach make_request as objects and become absent values when the kernel
    // asks for them.
    define_function(module, name, entry, py::arg("y"), py::arg("window"), py::arg("rank"),
                    py::arg("trend_components") = py::list(), py::arg("season_components") = py::list(),
                    py::arg("fs") = 1.0, py::arg("primary_period") = py::none(),
                    py::arg("season_freq_tol_ratio") = 0.25, py::arg("trend_freq_threshold") = py::none(),
                    py::arg("speed_mode") = "exact", py::arg("power_iterations") = 12, py::arg("seed") = 42u);
}

}  // namespace

// The entry's address fixes the template's type, so each Python name gets its own instantiation
// with the shared argument list.
void register_ssa_decompose(py::module_ &module) { define(module, "ssa_decompose", &ssa_entry); }

void register_mssa_decompose(py::module_ &module) { define(module, "mssa_decompose", &mssa_entry); }

}  // namespace ostrel::binding
