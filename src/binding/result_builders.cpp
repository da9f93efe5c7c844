/*
 * Turns kernel output into Python objects that no longer depend on the kernel's buffers. Numeric
 * blocks are copied into newly allocated NumPy arrays, while the store overloads put scalars,
 * text, lists and ready-made objects into a dictionary, the C++ argument type choosing the Python
 * type. The caller must hold the interpreter lock throughout.
 */
#include "binding/result_builders.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ostrel::binding {

py::array_t<double> new_float_array(const std::vector<py::ssize_t> &shape) { return new_result_array<double>(shape); }

py::array_t<double> array_from_series(const double *values, std::int64_t n) {
    py::array_t<double> array = new_float_array({static_cast<py::ssize_t>(n)});
    // An empty series may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(array.mutable_data(), values, static_cast<std::size_t>(n) * sizeof(double));
    return array;
}

py::array_t<double> matrix_from_rows(Span<const double> values, std::int64_t rows, std::int64_t cols) {
    py::array_t<double> array = new_float_array({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
    // Both sides are row-major without gaps, so 3 rows of 4 columns go over as one run of 12
    // doubles.
    if (rows > 0 && cols > 0)
        std::memcpy(array.mutable_data(), values.data, static_cast<std::size_t>(rows * cols) * sizeof(double));
    return array;
}

void store(py::dict &dict, const char *key, std::int32_t value) { dict[key] = py::int_(value); }

void store_count(py::dict &dict, const char *key, std::int64_t value) {
    // Results hold 32-bit integers; a count beyond that range would come out as another number.
    if (value < INT32_MIN || value > INT32_MAX)
        throw std::overflow_error(std::string("The count '") + key + "' does not fit in a 32-bit integer.");
    store(dict, key, static_cast<std::int32_t>(value));
}

void store(py::dict &dict, const char *key, bool value) { dict[key] = py::bool_(value); }

void store(py::dict &dict, const char *key, double value) { dict[key] = py::float_(value); }

void store(py::dict &dict, const char *key, const std::string &utf8_text) {
    dict[key] = py::str(utf8_text);  // strict UTF-8 decoding; a decoding error propagates
}

// Without this overload a string literal would pick the bool one, as pointer to bool is a standard
// conversion and beats building a std::string.
void store(py::dict &dict, const char *key, const char *utf8_text) { store(dict, key, std::string(utf8_text)); }

void store(py::dict &dict, const char *key, const std::vector<double> &values) {
    // A list made with a size starts with unset slots, so the loop must fill each one before
    // Python code sees it.
    py::list list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) list[i] = py::float_(values[i]);
    dict[key] = std::move(list);
}

void store(py::dict &dict, const char *key, const std::vector<std::int32_t> &values) {
    py::list list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) list[i] = py::int_(values[i]);
    dict[key] = std::move(list);
}

void store(py::dict &dict, const char *key, const std::optional<std::int32_t> &value) {
    if (value)
        store(dict, key, *value);
    else
        dict[key] = py::none();
}

// Stores a reference, not a copy, so later changes to the object show through the dictionary.
void store(py::dict &dict, const char *key, const py::object &value) { dict[key] = value; }

}  // namespace ostrel::binding
