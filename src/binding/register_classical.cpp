// Moving-average baseline and seasonal-trend dispersion decompositions. Both write straight into
// the result arrays, and read the caller's series in place whenever the buffer rule allows it
// (kernel_series): MA runs no Python code once started, nor does STD for a given period, whose
// decomposition is one pass with no interrupt check. STD's period search checks for interrupts,
// which runs Python signal handlers, and an object period's __index__ is Python code run after the
// series was taken: in those calls the kernel reads a copy.
#include <pybind11/pybind11.h>

#include <vector>

#include "binding/conversions.hpp"
#include "binding/holdings.hpp"
#include "binding/registration.hpp"
#include "binding/result_builders.hpp"
#include "classical/ma_baseline.hpp"
#include "classical/std_decompose.hpp"

namespace ostrel::binding {
namespace {

Span<double> writable(py::array_t<double> &array) { return Span<double>(array.mutable_data(), array.size()); }

// None and int (subclasses included) convert without calling back into Python; floats are refused
// before any dunder runs.
bool conversion_runs_python(const py::handle &value) {
    return !value.is_none() && !PyLong_Check(value.ptr()) && !PyFloat_Check(value.ptr());
}

py::dict ma_baseline_entry(const F64Array &y, int trend_window, const py::object &season_period) {
    std::vector<double> storage;
    const PythonRuns python = conversion_runs_python(season_period) ? PythonRuns::possibly : PythonRuns::never;
    const Span<const double> series = kernel_series(y, python, storage);
    const std::optional<std::int32_t> period = read_optional_int(season_period);
    py::array_t<double> trend, season, residual;
    const MaBaselineSummary r = ma_baseline_decompose(
        series, trend_window, period,
        [&](std::int64_t n) {
            trend = new_float_array({n});
            season = new_float_array({n});
            residual = new_float_array({n});
            return MaBaselineOutputs{writable(trend), writable(season), writable(residual)};
        },
        ma_baseline_holdings(series.size));

    py::dict params;
    store(params, "trend_window", r.effective_window);
    store(params, "season_period", r.season_period);
    py::dict meta;
    store(meta, "method", "MA_BASELINE_NATIVE");
    store(meta, "params", params);
    py::dict result;
    store(result, "trend", trend);
    store(result, "season", season);
    store(result, "residual", residual);
    store(result, "meta", meta);
    return result;
}

py::dict std_entry(const F64Array &y, const py::object &period, const std::string &variant, int max_period_search,
                   double eps) {
    const bool searches_period = period.is_none();
    std::vector<double> storage;
    const PythonRuns python =
        searches_period || conversion_runs_python(period) ? PythonRuns::possibly : PythonRuns::never;
    const Span<const double> series = kernel_series(y, python, storage);
    py::array_t<double> trend, season, residual, dispersion, shape;
    Interrupter interrupter = searches_period ? python_interrupter() : Interrupter();
    const StdSummary r = std_decompose(
        series, [&period] { return read_optional_int(period); }, variant, max_period_search, eps,
        [&](std::int64_t n) {
            for (py::array_t<double> *array : {&trend, &season, &residual, &dispersion, &shape})
                *array = new_float_array({n});
            return StdOutputs{writable(trend), writable(season), writable(residual), writable(dispersion),
                              writable(shape)};
        },
        std_holdings(series.size), SimdPaths::allowed, interrupter);

    py::dict components;
    if (r.average_seasonal_shape)
        store(components, "average_seasonal_shape", array_from_series(*r.average_seasonal_shape));
    store(components, "dispersion", dispersion);
    store(components, "seasonal_shape", shape);
    py::dict meta;
    store(meta, "method", r.method);
    store(meta, "period", r.period);
    store_count(meta, "n_cycles", r.n_cycles);
    store(meta, "incomplete_cycle", r.incomplete_cycle);
    py::dict result;
    store(result, "trend", trend);
    store(result, "season", season);
    store(result, "residual", residual);
    store(result, "components", components);
    store(result, "meta", meta);
    return result;
}

}  // namespace

void register_std_decompose(py::module_ &module) {
    define_function(module, "std_decompose", &std_entry, py::arg("y"), py::arg("period") = py::none(),
                    py::arg("variant") = "STD", py::arg("max_period_search") = 128, py::arg("eps") = 1e-12);
}

void register_ma_baseline_decompose(py::module_ &module) {
    define_function(module, "ma_baseline_decompose", &ma_baseline_entry, py::arg("y"), py::arg("trend_window"),
                    py::arg("season_period") = py::none());
}

}  // namespace ostrel::binding
