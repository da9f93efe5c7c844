#include "binding/conversions.hpp"

#include <stdexcept>

namespace ostrel::binding {

Span<const double> series_view(const F64Array &array) {
    if (array.ndim() != 1) throw std::invalid_argument("Input series must be a 1D float64 array.");
    // The conversion class guarantees a C-contiguous float64 array, so element i is data()[i].
    return Span<const double>(array.data(), array.shape(0));
}

std::vector<double> series_from_array(const F64Array &array) {
    const Span<const double> view = series_view(array);
    return std::vector<double>(view.begin(), view.end());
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
