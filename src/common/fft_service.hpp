// The complex FFTs the variational mode decomposition stands on, seen from the kernel side. The
// binding serves them from the running interpreter's NumPy; a kernel only receives a reference,
// so it stays free of Python headers and can be driven by any stand-in.
#pragma once

#include <complex>
#include <vector>

namespace ostrel {

class FftService {
public:
    virtual ~FftService() = default;

    // Unscaled forward DFT of a real series: exactly samples.size() values, zero frequency
    // first, then the positive and then the negative frequencies.
    virtual std::vector<std::complex<double>> forward(const std::vector<double> &samples) = 0;

    // Inverse DFT scaled by 1/n: exactly spectrum.size() values.
    virtual std::vector<std::complex<double>> inverse(const std::vector<std::complex<double>> &spectrum) = 0;
};

}  // namespace ostrel
