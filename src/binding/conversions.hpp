// Reading the arguments a kernel receives from Python: the conversion-class types the function
// signatures use, the 1-D input series, and the optional (None-or-number) parameters.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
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

// The address of an array's elements when it is aligned for T, otherwise that of a copy kept in
// `storage`. A C-contiguous array may still start at any byte (a buffer sliced at an odd offset),
// and reading a T through a misaligned address is undefined: vectorised loops assume alignment.
template <typename T, int Flags>
const T *aligned_elements(const py::array_t<T, Flags> &array, std::vector<T> &storage) {
    const void *data = static_cast<const py::array &>(array).data();
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0) return static_cast<const T *>(data);
    storage.resize(static_cast<std::size_t>(array.size()));
    if (!storage.empty()) std::memcpy(static_cast<void *>(storage.data()), data, storage.size() * sizeof(T));
    return storage.data();
}

// The elements of an array the kernel reads while Python code may run (see PythonRuns below): a
// copy, kept in `storage`, taken now.
template <typename T, int Flags>
const T *copied_elements(const py::array_t<T, Flags> &array, std::vector<T> &storage) {
    const void *data = static_cast<const py::array &>(array).data();
    storage.resize(static_cast<std::size_t>(array.size()));
    if (!storage.empty()) std::memcpy(static_cast<void *>(storage.data()), data, storage.size() * sizeof(T));
    return storage.data();
}

// Copies a 1-D float64 array into a kernel-owned vector, in logical order.
// Raises ValueError "Input series must be a 1D float64 array." for any other dimensionality.
std::vector<double> series_from_array(const F64Array &array);

// Whether Python code can run between the moment a kernel's input is taken and the end of the
// kernel: an interrupt check runs the interpreter's signal handlers, a NumPy service and the
// conversion of an object argument through its dunders are Python code, and any of them may write
// into the caller's array (or let another thread do so).
enum class PythonRuns { never, possibly };

// The one rule for reading a caller's series, after the same check as series_from_array: the
// kernel reads the caller's own (C-contiguous) buffer in place only when no Python code can run
// while it reads (through an aligned copy when the buffer is misaligned); otherwise it reads a
// copy taken now, so that its result is that of the series as it was when the call began.
Span<const double> kernel_series(const F64Array &array, PythonRuns python, std::vector<double> &storage);

// None gives an absent value; anything else is converted like an INT (or FLOAT) argument, and a
// failed conversion raises the binding library's cast error (RuntimeError).
std::optional<std::int32_t> read_optional_int(const py::handle &value);
std::optional<double> read_optional_float(const py::handle &value);

// An interrupt check that raises the pending Python exception (KeyboardInterrupt after Ctrl-C).
Interrupter python_interrupter();

}  // namespace ostrel::binding
