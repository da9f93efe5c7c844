// Building results: fresh C-contiguous float64 arrays that own their data, and the stores into
// result dictionaries with the Python types the results promise.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/result_memory.hpp"
#include "common/buffer.hpp"
#include "common/memory.hpp"

namespace ostrel::binding {

namespace py = pybind11;

// A new C-contiguous array of the given shape, contents to be written in full. Large ones get
// huge-page memory, mapped in with one request before they are written.
template <class T>
py::array_t<T> new_result_array(const std::vector<py::ssize_t> &shape) {
    std::int64_t bytes = sizeof(T);
    for (const py::ssize_t extent : shape) bytes = checked_mul(bytes, static_cast<std::int64_t>(extent));
    py::array_t<T> array;
    {
        LargeResultAllocation large(bytes);
        array = py::array_t<T>(shape);
    }
    prefault_for_writing(array.mutable_data(), bytes);
    return array;
}

// A new C-contiguous float64 array of the given shape, contents to be written in full.
py::array_t<double> new_float_array(const std::vector<py::ssize_t> &shape);

// A new (n,) array holding a copy of the n values at `values`.
py::array_t<double> array_from_series(const double *values, std::int64_t n);

template <class Vector>
py::array_t<double> array_from_series(const Vector &values) {
    return array_from_series(values.data(), static_cast<std::int64_t>(values.size()));
}

// A new (rows, cols) array whose element [r, c] is values[r * cols + c].
py::array_t<double> matrix_from_rows(Span<const double> values, std::int64_t rows, std::int64_t cols);

// dict[key] = value, with the value converted to the result's Python type. Every integer a result
// holds is a 32-bit value: a count outside that range raises OverflowError rather than wrap.
void store(py::dict &dict, const char *key, std::int32_t value);
void store_count(py::dict &dict, const char *key, std::int64_t value);
void store(py::dict &dict, const char *key, bool value);
void store(py::dict &dict, const char *key, double value);
void store(py::dict &dict, const char *key, const std::string &utf8_text);
void store(py::dict &dict, const char *key, const char *utf8_text);
void store(py::dict &dict, const char *key, const std::vector<double> &values);         // list of float
void store(py::dict &dict, const char *key, const std::vector<std::int32_t> &values);   // list of int
void store(py::dict &dict, const char *key, const std::optional<std::int32_t> &value);  // int or None
void store(py::dict &dict, const char *key, const py::object &value);                   // array, dict or None as is

}  // namespace ostrel::binding
