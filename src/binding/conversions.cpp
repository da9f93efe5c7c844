/*
 * Turns the Python arguments of an entry point into what a kernel reads: a one-dimensional series
 * as a span, and optional numbers in which None means absent. Both ways of reading a series check
 * the dimensionality before touching an element. The returned span points either into the caller's
 * array or into `storage`, so both must outlive it.
 */
#include "binding/conversions.hpp"

#include <cstring>
#include <stdexcept>

namespace ostrel::binding {

namespace {

void require_one_dimension(const F64Array &array) {
    if (array.ndim() != 1) throw std::invalid_argument("Input series must be a 1D float64 array.");
}

}  // namespace

// The conversion class guarantees a C-contiguous float64 array, so element i is element i of
// the buffer.
Span<const double> kernel_series(const F64Array &array, PythonRuns python, std::vector<double> &storage) {
    if (python == PythonRuns::never) {
        require_one_dimension(array);
        return Span<const double>(aligned_elements(array, storage), array.shape(0));
    }
    storage = series_from_array(array);
    return Span<const double>(storage.data(), static_cast<std::int64_t>(storage.size()));
}

std::vector<double> series_from_array(const F64Array &array) {
    require_one_dimension(array);
    std::vector<double> series(static_cast<std::size_t>(array.shape(0)));
    // An empty vector may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!series.empty())
        std::memcpy(series.data(), static_cast<const py::array &>(array).data(), series.size() * sizeof(double));
    return series;
}

std::optional<std::int32_t> read_optional_int(const py::handle &value) {
    if (value.is_none()) return std::nullopt;
    return py::cast<std::int32_t>(value);
}

std::optional<double> read_optional_float(const py::handle &value) {
    if (value.is_none()) return std::nullopt;
    return py::cast<double>(value);
}

Interrupter python_interrupter() {
    return Interrupter([] {
        // A nonzero result means the Python error is already set; error_already_set takes it over
        // and carries it up through the running kernel.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    });
}

}  // namespace ostrel::binding
