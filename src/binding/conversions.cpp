#include "binding/conversions.hpp"

#include <stdexcept>

namespace ostrel::binding {

std::vector<double> series_from_array(const F64Array &array) {
    if (array.ndim() != 1) throw std::invalid_argument("Input series must be a 1D float64 array.");
    const py::ssize_t n = array.shape(0);
    const py::ssize_t stride = array.strides(0);
    const char *base = reinterpret_cast<const char *>(array.data());
    std::vector<double> series(static_cast<std::size_t>(n));
    for (py::ssize_t i = 0; i < n; ++i) series[i] = *reinterpret_cast<const double *>(base + i * stride);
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
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    });
}

}  // namespace ostrel::binding
