// The kernels' SVD and FFT services served by the running interpreter's NumPy. Modules and
// functions are imported and looked up on every call, never cached, so a replaced
// numpy.linalg.svd or numpy.fft.fft is honoured and nothing is kept between calls. The answers
// are checked here, once, against what the services promise (dimensions, sizes), so that a
// replaced function answering otherwise raises a Python error instead of being read out of bounds.
#pragma once

#include "common/fft_service.hpp"
#include "common/svd_service.hpp"

namespace ostrel::binding {

// numpy.linalg.svd(matrix, full_matrices=False).
class NumpySvd final : public SvdService {
public:
    SvdFactors reduced_svd(std::int64_t rows, std::int64_t cols, const std::function<void(double *)> &fill) override;
    [[noreturn]] void not_converged() override;
};

// numpy.fft.fft and numpy.fft.ifft.
class NumpyFft final : public FftService {
public:
    void forward(Span<const double> samples, std::complex<double> *out) override;
    void inverse(Span<const std::complex<double>> spectrum, std::complex<double> *out) override;
};

}  // namespace ostrel::binding
