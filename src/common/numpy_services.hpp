// The few NumPy routines the kernels lean on (a reduced SVD and complex FFTs), seen from the
// kernel side. The binding implements this against the running interpreter; a kernel only
// receives a reference, so it stays free of Python headers and can be driven by any stand-in.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace ostrel {

// Factors of A = U diag(s) Vt, copied out of NumPy's answer as row-major blocks.
struct SvdFactors {
    std::int64_t u_rows = 0, u_cols = 0;  // U: u_rows x u_cols
    std::int64_t vt_rows = 0, vt_cols = 0;  // Vt: vt_rows x vt_cols
    std::vector<double> u;
    std::vector<double> singular_values;
    std::vector<double> vt;
};

class NumpyServices {
public:
    virtual ~NumpyServices() = default;

    // Reduced SVD (full_matrices=False) of a rows x cols row-major matrix. `fill` writes the
    // matrix straight into the buffer handed to NumPy, so the kernel never holds a second copy.
    virtual SvdFactors reduced_svd(std::int64_t rows, std::int64_t cols,
                                   const std::function<void(double *)> &fill) = 0;

    // Unscaled forward DFT of a real series (numpy.fft.fft).
    virtual std::vector<std::complex<double>> fft(const std::vector<double> &samples) = 0;

    // Inverse DFT scaled by 1/n (numpy.fft.ifft).
    virtual std::vector<std::complex<double>> ifft(const std::vector<std::complex<double>> &spectrum) = 0;
};

}  // namespace ostrel
