// The kernels' NumPy services served by the running interpreter's NumPy. Modules and functions
// are imported and looked up on every call, never cached, so a replaced numpy.linalg.svd or
// numpy.fft.fft is honoured and nothing is kept between calls.
#pragma once

#include "common/numpy_services.hpp"

namespace ostrel::binding {

class PythonNumpyServices final : public NumpyServices {
public:
    SvdFactors reduced_svd(std::int64_t rows, std::int64_t cols,
                           const std::function<void(double *)> &fill) override;
    std::vector<std::complex<double>> fft(const std::vector<double> &samples) override;
    std::vector<std::complex<double>> ifft(const std::vector<std::complex<double>> &spectrum) override;
};

}  // namespace ostrel::binding
