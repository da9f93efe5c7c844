// Reading the arguments a kernel receives from Python: the conversion-class types the function
// signatures use, the 1-D input series, and the optional (None-or-number) parameters.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/buffer.hpp"
#include "common/interrupt.hpp"

namespace ostrel::binding {

namespace py = pybind11;

// Conversion classes of array parameters: forced-cast, C-contiguous base ndarrays.
using F64Array = py::array_t<double, py::array::c_style | py::array::forcecast>;
using F32Array = py::array_t<float, py::array::c_style | py::array::forcecast>;
using C64Array = py::array_t<std::complex<float>, py::array::c_style | py::array::forcecast>;

// Copies a 1-D float64 array into a kernel-owned vector, in logical order.
// Raises ValueError "Input series must be a 1D float64 array." for any other dimensionality.
std::vector<double> series_from_array(const F64Array &array);

// The same check, then a view of the array's own (C-contiguous) buffer instead of a copy. Only
// for kernels that run no Python code while they read it, so nothing can change it under them.
Span<const double> series_view(const F64Array &array);

// None gives an absent value; anything else is converted like an INT (or FLOAT) argument, and a
// failed conversion raises the binding library's cast error (RuntimeError).
std::optional<std::int32_t> read_optional_int(const py::handle &value);
std::optional<double> read_optional_float(const py::handle &value);

// An interrupt check that raises the pending Python exception (KeyboardInterrupt after Ctrl-C).
Interrupter python_interrupter();

}  // namespace ostrel::binding
