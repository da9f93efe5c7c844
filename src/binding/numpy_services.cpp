#include "binding/numpy_services.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "binding/conversions.hpp"
#include "binding/result_builders.hpp"
#include "common/finite.hpp"
#include "common/memory.hpp"

namespace ostrel::binding {
namespace {

using ContiguousF64 = py::array_t<double, py::array::c_style | py::array::forcecast>;
using ContiguousC128 = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;

py::object numpy_function(const char *module, const char *name) { return py::module_::import(module).attr(name); }

// The unchecked view raises "array has incorrect number of dimensions: ..." for another ndim.
template <int Dims>
void require_dimensions(const ContiguousF64 &array) {
    (void)array.unchecked<Dims>();
}

// The leading `rows` x `cols` block of a row-major array whose rows hold `stride` values.
std::vector<double> leading_block(const ContiguousF64 &array, std::int64_t rows, std::int64_t cols,
                                  std::int64_t stride) {
    std::vector<double> block(static_cast<std::size_t>(checked_mul(rows, cols)));
    // An empty block (rank 0) has no storage to copy into: memcpy may not be handed its null pointer.
    if (block.empty()) return block;
    const double *source = array.data();
    if (cols == stride) {
        std::memcpy(block.data(), source, block.size() * sizeof(double));
        return block;
    }
    for (std::int64_t r = 0; r < rows; ++r)
        std::memcpy(block.data() + r * cols, source + r * stride, static_cast<std::size_t>(cols) * sizeof(double));
    return block;
}

// A 1-D complex answer of exactly `expected` values, copied to `out`.
void complex_answer(const py::object &answer, std::int64_t expected, std::complex<double> *out) {
    ContiguousC128 array(answer);  // a failed conversion raises its Python error
    if (array.ndim() != 1) throw std::invalid_argument("Expected a 1D complex array.");
    if (array.shape(0) != expected) throw std::length_error("Expected a complex array of the transform's length.");
    if (expected)
        std::memcpy(static_cast<void *>(out), array.data(),
                    static_cast<std::size_t>(expected) * sizeof(std::complex<double>));
}

}  // namespace

SvdFactors NumpySvd::reduced_svd(std::int64_t rows, std::int64_t cols, const std::function<void(double *)> &fill) {
    py::object svd = numpy_function("numpy.linalg", "svd");
    py::array_t<double> matrix = new_float_array({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
    fill(matrix.mutable_data());
    // LAPACK's bidiagonal QR step can loop forever on a matrix holding an infinity, on NumPy
    // releases that do not screen their input; such a matrix gets the error those that do raise.
    if (!all_finite(matrix.data(), checked_mul(rows, cols))) not_converged();
    py::object answer = svd(matrix, py::arg("full_matrices") = false);
    matrix = py::array_t<double>();  // NumPy has its own copy by now; drop ours early
    py::tuple items = py::isinstance<py::tuple>(answer)
                          ? py::reinterpret_borrow<py::tuple>(answer)
                          : py::reinterpret_steal<py::tuple>(PySequence_Tuple(answer.ptr()));
    if (!items) throw py::error_already_set();

    ContiguousF64 u(items[0]), s(items[1]), vt(items[2]);
    require_dimensions<2>(u);
    require_dimensions<1>(s);
    require_dimensions<2>(vt);
    const std::int64_t values = s.shape(0);
    // NumPy's reduced SVD always has a column of U and a row of Vt per singular value, over the
    // matrix's full height and width; a replacement that answers with less is refused.
    if (values > 0 && (u.shape(0) < rows || vt.shape(1) < cols))
        throw std::invalid_argument("SVD factors do not match the trajectory matrix.");
    SvdFactors factors;
    factors.rank = std::min<std::int64_t>({values, u.shape(1), vt.shape(0)});
    factors.u = leading_block(u, rows, factors.rank, u.shape(1));
    factors.singular_values = leading_block(s, 1, factors.rank, values);
    factors.vt = leading_block(vt, factors.rank, cols, vt.shape(1));
    return factors;
}

void NumpySvd::not_converged() {
    py::set_error(numpy_function("numpy.linalg", "LinAlgError"), "SVD did not converge");
    throw py::error_already_set();
}

void NumpyFft::forward(Span<const double> samples, std::complex<double> *out) {
    py::object transform = numpy_function("numpy.fft", "fft");
    complex_answer(transform(array_from_series(samples.data, samples.size)), samples.size, out);
}

void NumpyFft::inverse(Span<const std::complex<double>> spectrum, std::complex<double> *out) {
    py::object transform = numpy_function("numpy.fft", "ifft");
    py::array_t<std::complex<double>> argument(static_cast<py::ssize_t>(spectrum.size));
    if (spectrum.size)
        std::memcpy(static_cast<void *>(argument.mutable_data()), spectrum.data,
                    static_cast<std::size_t>(spectrum.size) * sizeof(std::complex<double>));
    complex_answer(transform(argument), spectrum.size, out);
}

}  // namespace ostrel::binding
