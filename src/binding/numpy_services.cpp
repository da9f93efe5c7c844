#include "binding/numpy_services.hpp"

#include <cstring>
#include <stdexcept>

#include "binding/conversions.hpp"
#include "binding/result_builders.hpp"
#include "common/memory.hpp"

namespace ostrel::binding {
namespace {

using ContiguousF64 = py::array_t<double, py::array::c_style | py::array::forcecast>;
using ContiguousC128 = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;

py::object numpy_function(const char *module, const char *name) {
    return py::module_::import(module).attr(name);
}

// The unchecked views raise "array has incorrect number of dimensions: ..." for another ndim.
template <int Dims>
std::vector<double> copy_checked(const ContiguousF64 &array) {
    (void)array.unchecked<Dims>();
    const std::size_t count = static_cast<std::size_t>(array.size());
    std::vector<double> values(count);
    if (count) std::memcpy(values.data(), array.data(), count * sizeof(double));
    return values;
}

std::vector<std::complex<double>> complex_answer(const py::object &answer) {
    ContiguousC128 array(answer);  // a failed conversion raises its Python error
    if (array.ndim() != 1) throw std::invalid_argument("Expected a 1D complex array.");
    const std::size_t count = static_cast<std::size_t>(array.shape(0));
    std::vector<std::complex<double>> values(count);
    if (count) std::memcpy(static_cast<void *>(values.data()), array.data(), count * sizeof(std::complex<double>));
    return values;
}

// True when every value is finite. Works on the bit patterns (an all-ones exponent marks an
// infinity or a NaN) so that the loop vectorises without reassociating any floating-point sum.
bool all_finite(const double *values, std::int64_t count) {
    constexpr std::uint64_t exponent = 0x7ff0000000000000ULL;
    std::uint64_t non_finite = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        non_finite |= static_cast<std::uint64_t>((bits & exponent) == exponent);
    }
    return non_finite == 0;
}

}  // namespace

SvdFactors PythonNumpyServices::reduced_svd(std::int64_t rows, std::int64_t cols,
                                            const std::function<void(double *)> &fill) {
    py::object svd = numpy_function("numpy.linalg", "svd");
    py::array_t<double> matrix = new_float_array({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
    fill(matrix.mutable_data());
    // LAPACK's bidiagonal QR step can loop forever on a matrix holding an infinity, on NumPy
    // releases that do not screen their input; such a matrix gets the error those that do raise.
    if (!all_finite(matrix.data(), checked_mul(rows, cols))) {
        py::set_error(numpy_function("numpy.linalg", "LinAlgError"), "SVD did not converge");
        throw py::error_already_set();
    }
    py::object answer = svd(matrix, py::arg("full_matrices") = false);
    matrix = py::array_t<double>();  // NumPy has its own copy by now; drop ours early
    py::tuple items = py::isinstance<py::tuple>(answer) ? py::reinterpret_borrow<py::tuple>(answer)
                                                        : py::reinterpret_steal<py::tuple>(PySequence_Tuple(answer.ptr()));
    if (!items) throw py::error_already_set();

    ContiguousF64 u(items[0]), s(items[1]), vt(items[2]);
    SvdFactors factors;
    factors.u = copy_checked<2>(u);
    factors.singular_values = copy_checked<1>(s);
    factors.vt = copy_checked<2>(vt);
    factors.u_rows = u.shape(0);
    factors.u_cols = u.shape(1);
    factors.vt_rows = vt.shape(0);
    factors.vt_cols = vt.shape(1);
    return factors;
}

std::vector<std::complex<double>> PythonNumpyServices::fft(const std::vector<double> &samples) {
    py::object forward = numpy_function("numpy.fft", "fft");
    return complex_answer(forward(array_from_series(samples)));
}

std::vector<std::complex<double>> PythonNumpyServices::ifft(const std::vector<std::complex<double>> &spectrum) {
    py::object inverse = numpy_function("numpy.fft", "ifft");
    py::array_t<std::complex<double>> argument(static_cast<py::ssize_t>(spectrum.size()));
    if (!spectrum.empty())
        std::memcpy(static_cast<void *>(argument.mutable_data()), spectrum.data(),
                    spectrum.size() * sizeof(std::complex<double>));
    return complex_answer(inverse(argument));
}

}  // namespace ostrel::binding
