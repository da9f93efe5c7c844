// The complex FFTs the variational mode decomposition stands on, seen from the kernel side. The
// binding serves them from the running interpreter's NumPy; a kernel only receives a reference,
// so it stays free of Python headers and can be driven by any stand-in.
#pragma once

#include <complex>

#include "common/buffer.hpp"

namespace ostrel {

class FftService {
public:
    virtual ~FftService() = default;

    // Writes the unscaled forward DFT of a real series to `out`: exactly samples.size values, zero
    // frequency first, then the positive and then the negative frequencies.
    virtual void forward(Span<const double> samples, std::complex<double> *out) = 0;

    // Writes the inverse DFT scaled by 1/n to `out`: exactly spectrum.size values.
    virtual void inverse(Span<const std::complex<double>> spectrum, std::complex<double> *out) = 0;
};

}  // namespace ostrel
